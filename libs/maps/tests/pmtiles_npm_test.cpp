// Our reader and writer against the pmtiles npm package: archives our writer
// makes read the same through that package, and the real archives read the
// same through our reader as through it, tile for tile.

#include <cmath>

#include <gtest/gtest.h>

#include "maps/pmtiles.hpp"
#include "maps/pmtiles_writer.hpp"
#include "test_support.hpp"

namespace {

using namespace maps::pmtiles;
using maps_test::TempDir;
using maps_test::Zxy;

// Every tile of every zoom of the archive whose box meets the archive's
// bounds, with a ring of one tile around it (tiles that must be absent).
std::vector<Zxy> tiles_around(const Pmtiles& p) {
    std::vector<Zxy> out;
    for (int z = p.min_zoom(); z <= p.max_zoom(); ++z) {
        const double n = std::ldexp(1.0, z);
        auto col = [&](double lon) { return std::floor((lon + 180) / 360 * n); };
        auto row = [&](double lat) {
            double r = lat * M_PI / 180;
            return std::floor((1 - std::asinh(std::tan(r)) / M_PI) / 2 * n);
        };
        auto clamp = [&](double v) { return static_cast<unsigned>(std::clamp(v, 0.0, n - 1)); };
        unsigned x0 = clamp(col(p.min_lon()) - 1), x1 = clamp(col(p.max_lon()) + 1);
        unsigned y0 = clamp(row(p.max_lat()) - 1), y1 = clamp(row(p.min_lat()) + 1);
        for (unsigned x = x0; x <= x1; ++x) {
            for (unsigned y = y0; y <= y1; ++y) {
                out.emplace_back(z, x, y);
            }
        }
    }
    return out;
}

// Compares our reader with the reference over the tiles; returns how many
// tiles both found.
int compare_with_reference(const std::filesystem::path& archive, const std::vector<Zxy>& tiles,
                           const TempDir& scratch) {
    auto p = Pmtiles::open(archive);
    EXPECT_TRUE(p) << archive;
    if (!p) {
        return 0;
    }
    auto reference = maps_test::reference_tiles(archive, tiles, scratch.path());
    EXPECT_EQ(reference.size(), tiles.size()) << archive;
    int found = 0;
    for (const auto& zxy : tiles) {
        auto [z, x, y] = zxy;
        auto ours = (*p)->tile(static_cast<std::uint8_t>(z), x, y);
        if (!ours) {
            ADD_FAILURE() << display_text(ours.error());
            continue;
        }
        std::string digest = ours->has_value() ? maps_test::sha256_hex(**ours) : "none";
        EXPECT_EQ(digest, reference[zxy]) << archive.filename() << " " << z << "/" << x << "/" << y;
        found += ours->has_value() ? 1 : 0;
    }
    return found;
}

TEST(PmtilesReference, RealArchivesReadTheSameTileForTile) {
    TempDir scratch;
    const std::filesystem::path data = std::filesystem::path(TRELVANIS_SHARED_DATA) / "pmtiles";
    struct Case {
        const char* file;
        int min_found;
    };
    for (auto c :
         {Case{"protomaps-schema-2023-01_firenze_ODbL.pmtiles", 100},
          Case{"fixtures/test_fixture_1.pmtiles", 1}, Case{"fixtures/test_fixture_2.pmtiles", 1}}) {
        auto p = Pmtiles::open(data / c.file);
        ASSERT_TRUE(p) << display_text(p.error());
        auto tiles = tiles_around(**p);
        EXPECT_GE(compare_with_reference(data / c.file, tiles, scratch), c.min_found) << c.file;
    }
}

#ifdef TRELVANIS_OVERVIEW_ARCHIVE
// The overview map the build makes with our writer: every tile of zoom 0 to 7
// reads the same through both readers.
TEST(PmtilesReference, TheBuiltOverviewReadsTheSameTileForTile) {
    TempDir scratch;
    const std::filesystem::path overview = TRELVANIS_OVERVIEW_ARCHIVE;
    auto p = Pmtiles::open(overview);
    ASSERT_TRUE(p) << display_text(p.error());
    EXPECT_EQ((*p)->min_zoom(), 0);
    EXPECT_EQ((*p)->max_zoom(), 7);
    auto tiles = tiles_around(**p);
    EXPECT_EQ(tiles.size(), 21845u);
    EXPECT_GT(compare_with_reference(overview, tiles, scratch), 20000);
}
#endif

#ifdef TRELVANIS_MONACO_ARCHIVE
// The detail map tilemaker makes from the Monaco extract, packed by our
// writer: zoom 8 to 14, whole by our own check, and tile for tile the same
// through both readers.
TEST(PmtilesReference, TheBuiltMonacoMapIsWholeAndReadsTheSame) {
    TempDir scratch;
    const std::filesystem::path monaco = TRELVANIS_MONACO_ARCHIVE;
    auto p = Pmtiles::open(monaco);
    ASSERT_TRUE(p) << display_text(p.error());
    EXPECT_EQ((*p)->min_zoom(), 8);
    EXPECT_EQ((*p)->max_zoom(), 14);
    auto checked = (*p)->verify(true);
    EXPECT_TRUE(checked) << (checked ? "" : display_text(checked.error()));
    auto tiles = tiles_around(**p);
    EXPECT_GE(compare_with_reference(monaco, tiles, scratch), 15);
}
#endif

TEST(PmtilesReference, TheTextFileFixtureIsRefused) {
    auto p = Pmtiles::open(std::filesystem::path(TRELVANIS_SHARED_DATA) /
                           "pmtiles/fixtures/invalid.pmtiles");
    ASSERT_FALSE(p);
    EXPECT_EQ(p.error().kind, PmtilesError::Kind::NotPmtiles);
}

TEST(PmtilesReference, ArchivesOfOurWriterReadTheSame) {
    TempDir dir;
    struct Case {
        const char* name;
        Compression internal, tile;
        std::size_t leaf_entries;
    };
    const Case cases[] = {
        {"gzip-root-only", Compression::Gzip, Compression::Gzip, 0},
        {"plain-leaves", Compression::None, Compression::None, 7},
        {"gzip-leaves", Compression::Gzip, Compression::Gzip, 50},
    };
    for (const auto& c : cases) {
        WriterOptions o;
        o.internal_compression = c.internal;
        o.tile_compression = c.tile;
        o.leaf_entries = c.leaf_entries;
        Writer w(o);
        std::vector<Zxy> tiles;
        for (int z = 0; z <= 6; ++z) {
            unsigned n = 1u << z;
            for (unsigned x = 0; x < n; ++x) {
                for (unsigned y = 0; y < n; ++y) {
                    tiles.emplace_back(z, x, y);
                    // holes, and runs of equal tiles along the curve
                    if ((x * 7 + y * 3) % 11 == 0) {
                        continue;
                    }
                    w.add_tile(static_cast<std::uint8_t>(z), x, y,
                               (x + y) % 5 == 0
                                   ? std::string("ocean")
                                   : fmt::format("{}/{}/{} {}", z, x, y, std::string(x % 13, '#')));
                }
            }
        }
        const auto path = dir / (std::string(c.name) + ".pmtiles");
        ASSERT_TRUE(w.write(path));
        EXPECT_GT(compare_with_reference(path, tiles, dir), 3000) << c.name;
    }
}

TEST(PmtilesReference, LargeArchiveMovesTheRootIntoLeaves) {
    TempDir dir;
    Writer w;
    std::vector<Zxy> sample;
    for (unsigned x = 0; x < 256; ++x) {
        for (unsigned y = 0; y < 256; ++y) {
            if ((x * 31 + y) % 97 == 0) {
                sample.emplace_back(8, x, y);
            }
            // irregular gaps and sizes, so the directory does not compress away
            std::uint32_t h = (x * 2654435761u) ^ (y * 40503u + 12345u);
            h ^= h >> 13;
            if (h % 3 == 0) {
                continue;
            }
            w.add_tile(8, x, y, fmt::format("{}:{}{}", x, y, std::string(h % 200, 'x')));
        }
    }
    const auto path = dir / "big.pmtiles";
    ASSERT_TRUE(w.write(path));
    auto p = Pmtiles::open(path);
    ASSERT_TRUE(p);
    ASSERT_FALSE((*p)->root().empty());
    EXPECT_EQ((*p)->root().front().run_length, 0u);  // a leaf pointer
    EXPECT_GT(compare_with_reference(path, sample, dir), 300);
}

}  // namespace
