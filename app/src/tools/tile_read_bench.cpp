// Reads a list of tiles straight from their archives with the PMTiles reader,
// the reference for the tile rate of the page's pmt requests (map.bench.mjs).
// Usage: tile-read-bench OVERVIEW DETAIL|- LIST [ROUNDS]
// LIST holds one "source z x y" line per tile, source being overview or
// detail. Prints one JSON line: tiles read, seconds, tiles per second.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "maps/pmtiles.hpp"

namespace {

struct Wanted {
    bool detail = false;
    unsigned z = 0, x = 0, y = 0;
};

std::shared_ptr<const maps::pmtiles::Pmtiles> open_or_exit(const std::string& path) {
    auto opened = maps::pmtiles::Pmtiles::open(path);
    if (!opened) {
        std::fprintf(stderr, "%s\n", maps::pmtiles::display_text(opened.error()).c_str());
        std::exit(1);
    }
    return *opened;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: tile-read-bench OVERVIEW DETAIL|- LIST [ROUNDS]\n");
        return 2;
    }
    auto overview = open_or_exit(argv[1]);
    std::shared_ptr<const maps::pmtiles::Pmtiles> detail;
    if (std::string(argv[2]) != "-")
        detail = open_or_exit(argv[2]);
    const int rounds = argc > 4 ? std::max(1, std::atoi(argv[4])) : 5;

    std::vector<Wanted> list;
    std::ifstream in(argv[3]);
    std::string source;
    Wanted w;
    while (in >> source >> w.z >> w.x >> w.y) {
        w.detail = source == "detail";
        list.push_back(w);
    }

    std::size_t read = 0, bytes = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int r = 0; r < rounds; ++r) {
        for (const Wanted& t : list) {
            const auto& archive = t.detail ? detail : overview;
            if (!archive)
                continue;
            auto tile = archive->tile(static_cast<std::uint8_t>(t.z), t.x, t.y);
            if (!tile) {
                std::fprintf(stderr, "%s\n", maps::pmtiles::display_text(tile.error()).c_str());
                return 1;
            }
            if (*tile)
                bytes += (*tile)->size();
            ++read;
        }
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("{\"tiles\":%zu,\"bytes\":%zu,\"seconds\":%.6f,\"tiles_per_second\":%.1f}\n", read,
                bytes, seconds, seconds > 0 ? static_cast<double>(read) / seconds : 0.0);
    return 0;
}
