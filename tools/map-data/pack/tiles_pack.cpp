// Packs a stream of vector tiles into a PMTiles archive with the project's
// writer: the map-data tools tile in JavaScript and pack here, so every
// archive the program ships or serves comes from the same writer it is tested
// against.
//
//   tiles_pack --tiles STREAM --output ARCHIVE --metadata JSON [--bounds W,S,E,N]
//
// STREAM: records of z (1 byte), x, y and length (4 bytes each,
// little-endian), then the tile's bytes, decompressed.

#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>

#include "maps/pmtiles_writer.hpp"

namespace {

std::uint32_t le32(const unsigned char* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

bool parse_bounds(const std::string& text, std::array<double, 4>& out) {
    std::istringstream in(text);
    char comma = 0;
    in >> out[0] >> comma >> out[1] >> comma >> out[2] >> comma >> out[3];
    return !in.fail();
}

}  // namespace

int main(int argc, char** argv) {
    std::map<std::string, std::string> args;
    for (int i = 1; i + 1 < argc; i += 2) {
        args[argv[i]] = argv[i + 1];
    }
    if (!args.count("--tiles") || !args.count("--output") || !args.count("--metadata")) {
        std::cerr << "usage: tiles_pack --tiles STREAM --output ARCHIVE --metadata JSON "
                     "[--bounds W,S,E,N]\n";
        return 2;
    }
    maps::pmtiles::WriterOptions options;
    options.metadata = args["--metadata"];
    if (args.count("--bounds")) {
        std::array<double, 4> b{};
        if (!parse_bounds(args["--bounds"], b)) {
            std::cerr << "bad --bounds: " << args["--bounds"] << "\n";
            return 2;
        }
        options.bounds = b;
    }
    maps::pmtiles::Writer writer(options);
    std::ifstream in(args["--tiles"], std::ios::binary);
    if (!in) {
        std::cerr << "cannot read " << args["--tiles"] << "\n";
        return 1;
    }
    std::size_t count = 0;
    for (;;) {
        unsigned char head[13];
        in.read(reinterpret_cast<char*>(head), sizeof head);
        if (in.gcount() == 0) {
            break;
        }
        if (in.gcount() != sizeof head) {
            std::cerr << "the tile stream ends inside a record\n";
            return 1;
        }
        std::string bytes(le32(head + 9), '\0');
        in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (static_cast<std::size_t>(in.gcount()) != bytes.size()) {
            std::cerr << "the tile stream ends inside a tile\n";
            return 1;
        }
        writer.add_tile(head[0], le32(head + 1), le32(head + 5), std::move(bytes));
        ++count;
    }
    if (count == 0) {
        std::cerr << "the tile stream holds no tile\n";
        return 1;
    }
    if (auto written = writer.write(args["--output"]); !written) {
        std::cerr << "cannot write " << args["--output"] << ": " << written.error() << "\n";
        return 1;
    }
    return 0;
}
