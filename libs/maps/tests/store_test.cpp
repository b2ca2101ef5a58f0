// The region store: which files become regions, their order, and which
// archive answers a tile.

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "maps/pmtiles_writer.hpp"
#include "maps/store.hpp"
#include "test_support.hpp"

namespace {

using namespace maps::pmtiles;
using maps::store::MapStore;
using maps::store::Source;
using maps_test::TempDir;
namespace fs = std::filesystem;

// Describes one archive for a test: its header bounds as west, south, east, north, the z/x/y tiles
// it holds, and a label written into each tile's payload.
struct Region {
    std::array<double, 4> bounds{-180, -85, 180, 85};
    std::vector<std::tuple<std::uint8_t, std::uint32_t, std::uint32_t>> tiles;
    std::string label;
};

// Each tile's payload is the label followed by its z/x/y, so a test can tell from the answer which
// archive served it; ASSERT_TRUE here leaves only this helper on failure.
void write_region(const fs::path& path, const Region& r) {
    WriterOptions o;
    o.bounds = r.bounds;
    Writer w(o);
    for (auto [z, x, y] : r.tiles) {
        w.add_tile(z, x, y, fmt::format("{} {}/{}/{}", r.label, z, x, y));
    }
    ASSERT_TRUE(w.write(path));
}

// Flattens a lookup into one string: an error becomes "error: " plus its text, a found tile
// becomes its payload, and an absent tile becomes "none", so a single equality checks all three
// outcomes.
std::string tile_of(const MapStore& s, Source src, std::uint8_t z, std::uint32_t x,
                    std::uint32_t y) {
    auto t = s.tile(src, z, x, y);
    if (!t) {
        return "error: " + display_text(t.error());
    }
    return t->has_value() ? **t : "none";
}

// Region ids in the order installed() returns them.
std::vector<std::string> ids(const MapStore& s) {
    std::vector<std::string> out;
    for (const auto& r : s.installed()) {
        out.push_back(r.id);
    }
    return out;
}

// Only top-level regular files ending in lowercase ".pmtiles" with a readable archive and a
// non-empty stem are listed; "B" sorts before "a" because uppercase letters come first in byte
// order.
TEST(MapStore, ListsValidArchivesInByteOrderOfTheirIds) {
    TempDir dir;
    Region r{{30, 50, 40, 60}, {{5, 19, 9}, {6, 38, 18}}, "r"};
    write_region(dir / "a.pmtiles", r);
    write_region(dir / "B.pmtiles", r);
    write_region(dir / "c.PMTILES", r);
    write_region(dir / ".pmtiles", r);
    maps_test::write_bytes(dir / "notes.txt", "text");
    maps_test::write_bytes(dir / "damaged.pmtiles", "PMTiles\x03 but nothing more");
    fs::create_directory(dir / "sub");
    write_region(dir / "sub" / "d.pmtiles", r);
    fs::create_directory(dir / "folder.pmtiles");
    auto store = MapStore::open(std::nullopt, dir.path());
    // Rejected here: c.PMTILES, the bare ".pmtiles", the truncated file, the nested sub/d.pmtiles
    // and the directory named folder.pmtiles.
    EXPECT_EQ(ids(*store), (std::vector<std::string>{"B", "a"}));
    auto installed = store->installed();
    ASSERT_EQ(installed.size(), 2u);
    // installed[1] is "a"; its max_zoom is 6 because the highest tile written is 6/38/18.
    EXPECT_EQ(installed[1].size, fs::file_size(dir / "a.pmtiles"));
    EXPECT_EQ(installed[1].bounds, (std::array<double, 4>{30, 50, 40, 60}));
    EXPECT_EQ(installed[1].max_zoom, 6);
    EXPECT_FALSE(store->has_overview());
}

// Both archives cover the whole world and both hold 2/1/1, so the earlier id answers it, while
// 2/2/2 falls through "a", which lacks it, to "b".
TEST(MapStore, FirstCoveringRegionWithTheTileAnswers) {
    TempDir dir;
    write_region(dir / "a.pmtiles", {{-180, -85, 180, 85}, {{2, 1, 1}}, "a"});
    write_region(dir / "b.pmtiles", {{-180, -85, 180, 85}, {{2, 1, 1}, {2, 2, 2}}, "b"});
    auto store = MapStore::open(std::nullopt, dir.path());
    EXPECT_EQ(tile_of(*store, Source::Detail, 2, 1, 1), "a 2/1/1");
    EXPECT_EQ(tile_of(*store, Source::Detail, 2, 2, 2), "b 2/2/2");
    EXPECT_EQ(tile_of(*store, Source::Detail, 2, 3, 3), "none");
    // Regions serve only Detail requests, and with no overview opened an Overview request finds
    // nothing.
    EXPECT_EQ(tile_of(*store, Source::Overview, 2, 1, 1), "none");
    // forget drops "a" from the list at once, and "b" then answers 2/1/1; rescan reads the folder
    // again and brings "a" back in id order.
    store->forget("a");
    EXPECT_EQ(tile_of(*store, Source::Detail, 2, 1, 1), "b 2/1/1");
    EXPECT_EQ(ids(*store), std::vector<std::string>{"b"});
    store->rescan();
    EXPECT_EQ(ids(*store), (std::vector<std::string>{"a", "b"}));
}

TEST(MapStore, CoverageNeedsZoomRangeAndStrictOverlap) {
    TempDir dir;
    // The archive holds every z1 tile but its bounds are the north-east
    // quarter, whose edges touch the other three tiles.
    write_region(dir / "ne.pmtiles",
                 {{0, 0, 180, 85}, {{1, 0, 0}, {1, 1, 0}, {1, 0, 1}, {1, 1, 1}, {2, 2, 1}}, "ne"});
    auto store = MapStore::open(std::nullopt, dir.path());
    // At z1, x 1 spans lon 0..180 and y 0 spans the northern half, so tile 1/1/0 overlaps the
    // bounds by more than an edge.
    EXPECT_EQ(tile_of(*store, Source::Detail, 1, 1, 0), "ne 1/1/0");
    EXPECT_EQ(tile_of(*store, Source::Detail, 1, 0, 0), "none");  // touches at lon 0
    EXPECT_EQ(tile_of(*store, Source::Detail, 1, 1, 1), "none");  // touches at lat 0
    EXPECT_EQ(tile_of(*store, Source::Detail, 1, 0, 1), "none");
    // Min and max zoom come from the tiles written, 1 and 2 here, so z0 and z3 fall outside even
    // where the bounds overlap.
    EXPECT_EQ(tile_of(*store, Source::Detail, 2, 2, 1), "ne 2/2/1");
    EXPECT_EQ(tile_of(*store, Source::Detail, 0, 0, 0), "none");  // below min zoom 1
    EXPECT_EQ(tile_of(*store, Source::Detail, 3, 4, 2), "none");  // above max zoom 2
}

// Archive "a" sorts first and its root entry points into an unreadable leaf; the lookup reports
// Corrupt instead of moving on to "b", which holds 3/1/1.
TEST(MapStore, ErrorOfACoveringArchiveIsReturnedAtOnce) {
    TempDir dir;
    RawArchive a;
    a.header.internal_compression = 1;
    a.header.max_zoom = 5;
    a.root = encode_directory({{0, 0, 5, 0}});  // a leaf pointer to garbage
    a.leaves = "\xff\xff\xff\xff\xff";
    maps_test::write_bytes(dir / "a.pmtiles", assemble(a));
    write_region(dir / "b.pmtiles", {{-180, -85, 180, 85}, {{3, 1, 1}}, "b"});
    auto store = MapStore::open(std::nullopt, dir.path());
    ASSERT_EQ(ids(*store).size(), 2u);
    auto t = store->tile(Source::Detail, 3, 1, 1);
    ASSERT_FALSE(t);
    EXPECT_EQ(t.error().kind, PmtilesError::Kind::Corrupt);
}

TEST(MapStore, OverviewAnswersOnlyOverviewRequests) {
    TempDir dir;
    fs::create_directory(dir / "maps");
    write_region(dir / "overview.pmtiles", {{-180, -85, 180, 85}, {{5, 19, 9}}, "overview"});
    // The overview file sits outside the regions folder and answers Overview requests alone.
    auto store = MapStore::open(dir / "overview.pmtiles", dir / "maps");
    EXPECT_TRUE(store->has_overview());
    EXPECT_EQ(tile_of(*store, Source::Overview, 5, 19, 9), "overview 5/19/9");
    EXPECT_EQ(tile_of(*store, Source::Detail, 5, 19, 9), "none");
    // A missing overview path still opens a store; it just reports no overview and answers "none".
    auto missing = MapStore::open(dir / "nothing.pmtiles", dir / "maps");
    EXPECT_FALSE(missing->has_overview());
    EXPECT_EQ(tile_of(*missing, Source::Overview, 5, 19, 9), "none");
}

TEST(MapStore, FolderThatCannotBeListedEmptiesTheList) {
    TempDir dir;
    fs::create_directory(dir / "maps");
    write_region(dir / "maps" / "a.pmtiles", {{-180, -85, 180, 85}, {{1, 0, 0}}, "a"});
    auto store = MapStore::open(std::nullopt, dir / "maps");
    ASSERT_EQ(ids(*store).size(), 1u);
    // Renaming the folder makes the next listing fail, and rescan then leaves no regions rather
    // than keeping the old ones.
    fs::rename(dir / "maps", dir / "gone");
    store->rescan();
    EXPECT_TRUE(ids(*store).empty());
}

// Six readers query while the main thread forgets, lists and rescans 200 times; 3/2/2 is in both
// archives, so either label is valid there.
TEST(MapStore, TileRequestsRunBesideRescanAndForget) {
    TempDir dir;
    write_region(dir / "a.pmtiles", {{-180, -85, 180, 85}, {{3, 1, 1}, {3, 2, 2}}, "a"});
    write_region(dir / "b.pmtiles", {{-180, -85, 180, 85}, {{3, 2, 2}, {3, 5, 5}}, "b"});
    auto store = MapStore::open(std::nullopt, dir.path());
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0}, answered{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 6; ++t) {
        readers.emplace_back([&] {
            while (!stop) {
                // Each answer is one of the regions' own tiles or none, never
                // an error or a mix.
                std::string a = tile_of(*store, Source::Detail, 3, 1, 1);
                std::string both = tile_of(*store, Source::Detail, 3, 2, 2);
                std::string b = tile_of(*store, Source::Detail, 3, 5, 5);
                if ((a != "a 3/1/1" && a != "none") ||
                    (both != "a 3/2/2" && both != "b 3/2/2" && both != "none") ||
                    (b != "b 3/5/5" && b != "none")) {
                    ++wrong;
                }
                ++answered;
            }
        });
    }
    // i alternates which region is forgotten; each rescan restores it, so the final list holds
    // both.
    for (int i = 0; i < 200; ++i) {
        store->forget(i % 2 ? "a" : "b");
        store->installed();
        store->rescan();
    }
    stop = true;
    for (auto& r : readers) {
        r.join();
    }
    EXPECT_EQ(wrong.load(), 0);
    // Guards against readers that never ran a single pass before stop was set.
    EXPECT_GT(answered.load(), 0);
    EXPECT_EQ(ids(*store), (std::vector<std::string>{"a", "b"}));
}

}  // namespace
