#include "maps/vector_tile.hpp"

#include <cstdint>

namespace maps {

namespace {

// Protocol-buffers reading, just enough to walk a message's fields.
struct Reader {
    std::string_view data;
    std::size_t pos = 0;

    bool varint(std::uint64_t& value) {
        value = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            if (pos == data.size()) {
                return false;
            }
            const auto byte = static_cast<unsigned char>(data[pos++]);
            value |= std::uint64_t{byte & 0x7fu} << shift;
            if ((byte & 0x80u) == 0) {
                return true;
            }
        }
        return false;
    }
    bool skip(std::uint64_t n) {
        if (n > data.size() - pos) {
            return false;
        }
        pos += static_cast<std::size_t>(n);
        return true;
    }
    // One field: its number, and for a length-delimited one its bytes; the
    // other wire types are skipped. False on a wire type the format has not.
    bool field(std::uint64_t& number, std::string_view* delimited) {
        std::uint64_t key = 0;
        if (!varint(key)) {
            return false;
        }
        number = key >> 3;
        std::uint64_t n = 0;
        switch (key & 7) {
            case 0:
                return varint(n);
            case 1:
                return skip(8);
            case 5:
                return skip(4);
            case 2:
                if (!varint(n) || n > data.size() - pos) {
                    return false;
                }
                if (delimited) {
                    *delimited = data.substr(pos, static_cast<std::size_t>(n));
                }
                pos += static_cast<std::size_t>(n);
                return true;
            default:
                return false;
        }
    }
};

constexpr std::uint64_t tile_layers = 3;
constexpr std::uint64_t layer_name = 1;

bool is_layer(std::string_view bytes) {
    Reader r{bytes};
    bool named = false;
    while (r.pos < bytes.size()) {
        std::uint64_t number = 0;
        std::string_view value;
        if (!r.field(number, &value)) {
            return false;
        }
        named = named || (number == layer_name && !value.empty());
    }
    return named;
}

}  // namespace

bool is_vector_tile(std::string_view bytes) {
    Reader r{bytes};
    int layers = 0;
    while (r.pos < bytes.size()) {
        std::uint64_t number = 0;
        std::string_view value;
        const std::size_t start = r.pos;
        if (!r.field(number, &value)) {
            return false;
        }
        if (number == tile_layers) {
            // A layer is length-delimited: its key byte is exactly 0x1a.
            if (bytes[start] != '\x1a' || !is_layer(value)) {
                return false;
            }
            ++layers;
        }
    }
    return layers > 0;
}

}  // namespace maps
