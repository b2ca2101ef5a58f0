#include "maps/tile_kind.hpp"

#include <cstdint>
#include <optional>

namespace maps::pmtiles {

namespace {

// A protocol-buffer reader over bytes that may be anything: every read checks
// the end.
class Wire {
  public:
    explicit Wire(std::string_view bytes) : rest_(bytes) {}
    bool done() const { return rest_.empty(); }

    std::optional<std::uint64_t> varint() {
        std::uint64_t v = 0;
        for (int shift = 0; shift < 64 && !rest_.empty(); shift += 7) {
            const auto b = static_cast<unsigned char>(rest_.front());
            rest_.remove_prefix(1);
            v |= std::uint64_t{b & 0x7fu} << shift;
            if (!(b & 0x80))
                return v;
        }
        return std::nullopt;
    }

    // One field: its number and wire type, and for wire type 2 its bytes.
    struct Field {
        std::uint64_t number = 0;
        unsigned type = 0;
        std::string_view bytes;
    };
    std::optional<Field> field() {
        auto key = varint();
        if (!key)
            return std::nullopt;
        Field f{*key >> 3, static_cast<unsigned>(*key & 7), {}};
        if (f.number == 0 || f.number > (std::uint64_t{1} << 29) - 1)
            return std::nullopt;
        switch (f.type) {
            case 0:
                if (!varint())
                    return std::nullopt;
                return f;
            case 1:
                return skip(8) ? std::optional<Field>(f) : std::nullopt;
            case 5:
                return skip(4) ? std::optional<Field>(f) : std::nullopt;
            case 2: {
                auto n = varint();
                if (!n || *n > rest_.size())
                    return std::nullopt;
                f.bytes = rest_.substr(0, static_cast<std::size_t>(*n));
                rest_.remove_prefix(static_cast<std::size_t>(*n));
                return f;
            }
            default:  // groups, which vector tiles never use, and no type at all
                return std::nullopt;
        }
    }

  private:
    bool skip(std::size_t n) {
        if (n > rest_.size())
            return false;
        rest_.remove_prefix(n);
        return true;
    }
    std::string_view rest_;
};

// The Mapbox vector tile schema: field numbers 16 to 8191 are its extensions.
bool extension(std::uint64_t number) {
    return number >= 16 && number <= 8191;
}

bool vector_layer(std::string_view bytes) {
    Wire w(bytes);
    bool named = false;
    while (!w.done()) {
        auto f = w.field();
        if (!f)
            return false;
        if (f->number == 1) {
            if (f->type != 2)
                return false;
            named = true;
        }
    }
    return named;
}

bool vector_tile(std::string_view bytes) {
    Wire w(bytes);
    while (!w.done()) {
        auto f = w.field();
        if (!f)
            return false;
        if (f->number == 3) {
            if (f->type != 2 || !vector_layer(f->bytes))
                return false;
        } else if (!extension(f->number)) {
            return false;
        }
    }
    return true;
}

bool starts_with(std::string_view bytes, std::string_view prefix, std::size_t at = 0) {
    return bytes.size() >= at + prefix.size() && bytes.substr(at, prefix.size()) == prefix;
}

}  // namespace

TileKind tile_kind(std::string_view bytes) {
    using namespace std::string_view_literals;
    if (starts_with(bytes, "\x89PNG\r\n\x1a\n"sv))
        return TileKind::Png;
    if (starts_with(bytes, "\xff\xd8\xff"sv))
        return TileKind::Jpeg;
    if (starts_with(bytes, "RIFF"sv) && starts_with(bytes, "WEBP"sv, 8))
        return TileKind::Webp;
    if (starts_with(bytes, "ftypavif"sv, 4) || starts_with(bytes, "ftypavis"sv, 4))
        return TileKind::Avif;
    return vector_tile(bytes) ? TileKind::Vector : TileKind::Unknown;
}

Pmtiles::Result<std::vector<std::string>> first_tiles(const Pmtiles& archive, std::size_t count) {
    std::vector<std::string> tiles;
    // Depth first through the leaves, in entry order, which is tile-id order.
    auto walk = [&](auto& self, const Directory& dir, int depth) -> Pmtiles::Result<void> {
        for (const Entry& e : dir) {
            if (tiles.size() >= count)
                return {};
            if (e.run_length > 0) {
                auto data = archive.entry_tile(e);
                if (!data)
                    return support::fail(std::move(data).error());
                tiles.push_back(std::move(*data));
                continue;
            }
            if (e.offset > UINT64_MAX - archive.leaf_offset() ||
                e.length > Pmtiles::max_directory_bytes)
                return support::fail(PmtilesError{PmtilesError::Kind::Corrupt, archive.path(), {}});
            if (depth + 1 >= Pmtiles::max_directories_per_lookup)
                return support::fail(PmtilesError{PmtilesError::Kind::Corrupt, archive.path(), {}});
            auto leaf = archive.read_directory(archive.leaf_offset() + e.offset, e.length);
            if (!leaf)
                return support::fail(std::move(leaf).error());
            if (auto walked = self(self, *leaf, depth + 1); !walked)
                return walked;
        }
        return {};
    };
    if (auto walked = walk(walk, archive.root(), 0); !walked)
        return support::fail(std::move(walked).error());
    return tiles;
}

}  // namespace maps::pmtiles
