// The kind of a tile's contents, and the first tiles of an archive.

#include <gtest/gtest.h>

#include "maps/pmtiles.hpp"
#include "maps/pmtiles_writer.hpp"
#include "maps/tile_kind.hpp"
#include "test_support.hpp"

namespace {

using namespace maps::pmtiles;
using namespace std::string_literals;

// One layer named `name` with no features, as a tile's only content.
std::string one_layer(const std::string& name) {
    const std::string layer = "\x78\x02\x0a"s + static_cast<char>(name.size()) + name;
    return "\x1a"s + static_cast<char>(layer.size()) + layer;
}

TEST(TileKind, ImagesByTheirSignatureAndVectorTilesByTheirMessage) {
    const struct {
        const char* what;
        std::string bytes;
        TileKind kind;
    } cases[] = {
        {"no bytes: a tile without layers", "", TileKind::Vector},
        {"one layer", one_layer("water"), TileKind::Vector},
        {"two layers and an extension field", one_layer("a") + one_layer("b") + "\x80\x01\x05"s,
         TileKind::Vector},
        {"PNG", "\x89PNG\r\n\x1a\n\0\0\0\rIHDR"s, TileKind::Png},
        {"JPEG", "\xff\xd8\xff\xe0\0\x10JFIF"s, TileKind::Jpeg},
        {"WebP", "RIFF\x24\0\0\0WEBPVP8 "s, TileKind::Webp},
        {"AVIF",
         "\0\0\0\x1c"
         "ftypavif\0\0\0\0"s,
         TileKind::Avif},
        {"gzip data", "\x1f\x8b\x08\0\0\0\0\0"s, TileKind::Unknown},
        {"text", "this is no tile", TileKind::Unknown},
        {"a layer cut short", one_layer("water").substr(0, 5), TileKind::Unknown},
        {"a layer without a name", "\x1a\x02\x78\x02"s, TileKind::Unknown},
        {"a top-level field a tile does not have", "\x08\x01"s, TileKind::Unknown},
        {"field number 0", "\x02\x00"s, TileKind::Unknown},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tile_kind(c.bytes), c.kind) << c.what;
}

TEST(TileKind, TheTilesOfARealArchiveAreVectorTiles) {
    auto archive = Pmtiles::open(std::filesystem::path(TRELVANIS_SHARED_DATA) / "pmtiles" /
                                 "protomaps-schema-2023-01_firenze_ODbL.pmtiles");
    ASSERT_TRUE(archive);
    auto tiles = first_tiles(**archive, 20);
    ASSERT_TRUE(tiles);
    ASSERT_EQ(tiles->size(), 20u);
    for (const auto& t : *tiles)
        EXPECT_EQ(tile_kind(t), TileKind::Vector);
}

TEST(FirstTiles, InTileIdOrderThroughTheLeavesAndARunOnce) {
    maps_test::TempDir dir;
    WriterOptions o;
    o.leaf_entries = 2;
    Writer w(o);
    // Ids 0, 1 and 2 to 4 (one run of the same bytes), then 5.
    w.add_tile(0, 0, 0, "z0");
    w.add_tile(1, 0, 0, "z1a");
    w.add_tile(1, 0, 1, "same");
    w.add_tile(1, 1, 1, "same");
    w.add_tile(1, 1, 0, "same");
    w.add_tile(2, 0, 0, "z2");
    ASSERT_TRUE(w.write(dir / "a.pmtiles"));
    auto archive = Pmtiles::open(dir / "a.pmtiles");
    ASSERT_TRUE(archive);
    ASSERT_EQ((*archive)->root().front().run_length, 0u) << "the root points to leaves";
    const struct {
        std::size_t count;
        std::vector<std::string> tiles;
    } cases[] = {
        {0, {}},
        {2, {"z0", "z1a"}},
        {4, {"z0", "z1a", "same", "z2"}},
        {10, {"z0", "z1a", "same", "z2"}},
    };
    for (const auto& c : cases) {
        auto tiles = first_tiles(**archive, c.count);
        ASSERT_TRUE(tiles);
        EXPECT_EQ(*tiles, c.tiles) << c.count;
    }
}

}  // namespace
