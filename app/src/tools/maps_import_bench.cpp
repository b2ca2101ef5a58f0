// The whole-archive check that an import runs before a region is replaced,
// on the largest archive this machine builds quickly (1 GiB of gzip tiles by
// default, in leaf directories as a real region has them). The reference is
// the copy into the maps folder in the same run; every step is printed with
// its time and its share of that copy, each the best of three warm runs.
//
//   maps-import-bench [MiB of tile data]

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "commands/offline_maps/import.hpp"
#include "maps/pmtiles.hpp"
#include "maps/pmtiles_writer.hpp"
#include "support/digest.hpp"
#include "support/files.hpp"

namespace {

namespace fs = std::filesystem;
using namespace maps::pmtiles;

// Tile bodies that compress about as vector tiles do (about 2:1): runs of
// small varint-like bytes among a few repeated keys.
std::string tile_body(std::mt19937& rng, std::size_t size) {
    static const char* keys[] = {"name", "kind", "pmap:kind", "min_zoom", "height", "ref"};
    std::string out;
    out.reserve(size);
    while (out.size() < size) {
        out += keys[rng() % 6];
        for (int i = 0, n = static_cast<int>(rng() % 24); i < n; ++i) {
            out += static_cast<char>(rng() % 96);
        }
    }
    out.resize(size);
    return out;
}

// Writes the archive without holding more than its tile data in memory.
std::uint64_t build_archive(const fs::path& path, std::uint64_t tile_bytes) {
    std::mt19937 rng(7);
    std::string tile_data;
    tile_data.reserve(tile_bytes + (1 << 20));
    Directory entries;
    std::uint64_t raw = 0;
    for (std::uint64_t id = 0; tile_data.size() < tile_bytes; ++id) {
        const std::string body = tile_body(rng, 2000 + rng() % 14000);
        raw += body.size();
        const std::string stored = compress(body, Compression::Gzip);
        entries.push_back(
            Entry{id, tile_data.size(), static_cast<std::uint32_t>(stored.size()), 1});
        tile_data += stored;
    }
    RawArchive a;
    a.header.tile_entries = a.header.tile_contents = a.header.addressed_tiles = entries.size();
    a.header.max_zoom = 14;
    Directory root;
    for (std::size_t i = 0; i < entries.size(); i += 4096) {
        Directory leaf(
            entries.begin() + static_cast<std::ptrdiff_t>(i),
            entries.begin() + static_cast<std::ptrdiff_t>(std::min(entries.size(), i + 4096)));
        const std::string stored = compress(encode_directory(leaf), Compression::Gzip);
        root.push_back(Entry{leaf.front().tile_id, a.leaves.size(),
                             static_cast<std::uint32_t>(stored.size()), 0});
        a.leaves += stored;
    }
    a.root = compress(encode_directory(root), Compression::Gzip);
    a.metadata = compress("{}", Compression::Gzip);
    // The sections before the tile data, with the tile data's length filled in.
    std::string head = assemble(a);
    for (int i = 0; i < 8; ++i) {
        head[64 + i] = static_cast<char>((tile_data.size() >> (8 * i)) & 0xFF);
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(head.data(), static_cast<std::streamsize>(head.size()));
    out.write(tile_data.data(), static_cast<std::streamsize>(tile_data.size()));
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
    }
    std::printf("archive: %zu tiles, %.0f MiB (tiles %.2f:1 compressed), %zu leaf directories\n",
                entries.size(), static_cast<double>(head.size() + tile_data.size()) / (1 << 20),
                static_cast<double>(raw) / static_cast<double>(tile_data.size()), root.size());
    return head.size() + tile_data.size();
}

double best_of_three(const std::function<void()>& step) {
    double best = 1e300;
    for (int i = 0; i < 3; ++i) {
        const auto start = std::chrono::steady_clock::now();
        step();
        best = std::min(
            best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

void must(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "%s failed\n", what);
        std::exit(1);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
    std::string tmpl = (fs::temp_directory_path() / "maps-import-bench-XXXXXX").string();
    const fs::path dir = ::mkdtemp(tmpl.data());
    const fs::path source = dir / "region.pmtiles", part = dir / "region.part",
                   target = dir / "installed.pmtiles";
    const std::uint64_t size = build_archive(source, mib << 20);
    const std::string digest = support::sha256_file_hex(source).value();
    auto archive = Pmtiles::open(source);
    must(bool(archive), "open");

    const double copy =
        best_of_three([&] { must(bool(support::copy_file(source, part)), "copy"); });
    const double hash =
        best_of_three([&] { must(bool(support::sha256_file_hex(part)), "digest"); });
    const double structure =
        best_of_three([&] { must(bool((*archive)->verify(false)), "structure check"); });
    const double whole =
        best_of_three([&] { must(bool((*archive)->verify(true)), "whole check"); });
    const double with_digest = best_of_three([&] {
        must(bool(commands::offline_maps::import_map_file_task(source, part, target, digest)),
             "import with digest");
    });
    const double without = best_of_three([&] {
        must(bool(commands::offline_maps::import_map_file_task(source, part, target, std::nullopt)),
             "import");
    });

    auto row = [&](const char* what, double seconds) {
        std::printf("%-44s %8.3f s  %6.0f MiB/s  %5.2f x copy\n", what, seconds,
                    static_cast<double>(size) / (1 << 20) / seconds, seconds / copy);
    };
    row("copy into the maps folder (reference)", copy);
    row("digest of the copy", hash);
    row("check: sections, leaves, entries", structure);
    row("check: the same and every tile inflated", whole);
    row("import with a digest (copy, digest, check)", with_digest);
    row("import without a digest (copy, whole check)", without);
    std::printf(
        "added by the check: %.3f s with a digest (%.1f %% of that import), %.3f s without (%.1f "
        "%%)\n",
        structure, 100 * structure / with_digest, whole, 100 * whole / without);
    std::error_code ec;
    fs::remove_all(dir, ec);
    return 0;
}
