// The catalogue tool: sizes, digests and bounds come from the files, names
// from the region list; a listed region without its file is an error.

#ifdef MAPS_CATALOG_TOOL

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "maps/pmtiles_writer.hpp"
#include "test_support.hpp"

namespace {

using namespace maps::pmtiles;
using maps_test::quoted;
using maps_test::TempDir;

std::string tool_command(const TempDir& dir, const std::string& extra = {}) {
    return fmt::format(
        "{} --regions {} --folder {} --built 2026-09-24 --source test --attribution {} --output "
        "{}{} 2>&1",
        MAPS_CATALOG_TOOL, quoted(dir / "list.json"), quoted(dir.path()),
        quoted("© участники OpenStreetMap"), quoted(dir / "catalog.json"), extra);
}

TEST(CatalogTool, DescribesTheArchivesOfTheList) {
    TempDir dir;
    WriterOptions o;
    o.bounds = std::array<double, 4>{35.23384, 49.75361, 39.31987, 51.46994};
    Writer w(o);
    w.add_tile(0, 0, 0, "world");
    w.add_tile(9, 300, 170, "tile");
    ASSERT_TRUE(w.write(dir / "belgorod.pmtiles"));
    Writer empty;
    ASSERT_TRUE(empty.write(dir / "bryansk.pmtiles"));
    maps_test::write_bytes(
        dir / "list.json",
        R"([{"id":"bryansk","name":"Брянская область","district":"Центральный"},)"
        R"({"id":"belgorod","name":"Белгородская область","district":"Центральный"}])");
    auto [out, status] = maps_test::run(tool_command(dir));
    ASSERT_EQ(status, 0) << out;
    const std::string text = maps_test::read_bytes(dir / "catalog.json");
    auto c = nlohmann::json::parse(text);
    EXPECT_EQ(c["built"], "2026-09-24");
    ASSERT_EQ(c["regions"].size(), 2u);
    const auto& b = c["regions"][1];
    EXPECT_EQ(b["id"], "belgorod");
    EXPECT_EQ(b["name"], "Белгородская область");
    EXPECT_EQ(b["file"], "belgorod.pmtiles");
    EXPECT_EQ(b["size"], std::filesystem::file_size(dir / "belgorod.pmtiles"));
    EXPECT_EQ(b["sha256"], maps_test::sha256_hex(maps_test::read_bytes(dir / "belgorod.pmtiles")));
    EXPECT_EQ(b["bounds"], nlohmann::json::parse("[35.2338, 49.7536, 39.3199, 51.4699]"));
    EXPECT_EQ(b["maxzoom"], 9);
    EXPECT_FALSE(b.contains("boxes"));
    EXPECT_EQ(c["regions"][0]["id"], "bryansk");
    // pretty-printed with one space
    EXPECT_EQ(text.substr(0, 15), "{\n \"version\": 1");
}

TEST(CatalogTool, BoundsAndZoomGivenByTheListReplaceTheArchives) {
    // A region across the antimeridian states a box beyond -180..180; its
    // archive can only hold -180..180.
    TempDir dir;
    WriterOptions o;
    o.bounds = std::array<double, 4>{-180, 61.7646, 180, 71.65};
    Writer w(o);
    w.add_tile(8, 250, 60, "tile");
    ASSERT_TRUE(w.write(dir / "chukotka.pmtiles"));
    maps_test::write_bytes(
        dir / "list.json",
        R"([{"id":"chukotka","name":"Чукотский автономный округ",)"
        R"("district":"Дальневосточный","bounds":[-180.05,61.76461,180.05,71.65],)"
        R"("boxes":[[157.64231,61.7646,180,71.6501],[-180,61.7646,-168.9444,71.6501]],)"
        R"("maxzoom":14}])");
    auto [out, status] = maps_test::run(tool_command(dir));
    ASSERT_EQ(status, 0) << out;
    auto r = nlohmann::json::parse(maps_test::read_bytes(dir / "catalog.json"))["regions"][0];
    EXPECT_EQ(r["bounds"], nlohmann::json::parse("[-180.05, 61.7646, 180.05, 71.65]"));
    EXPECT_EQ(r["boxes"], nlohmann::json::parse(
                              "[[157.6423, 61.7646, 180, 71.6501], [-180, 61.7646, -168.9444, "
                              "71.6501]]"));
    EXPECT_EQ(r["maxzoom"], 14);
}

TEST(CatalogTool, RegionWithoutItsFileIsAnError) {
    TempDir dir;
    maps_test::write_bytes(dir / "list.json",
                           R"([{"id":"tver","name":"Тверская область","district":"Центральный"}])");
    auto [out, status] = maps_test::run(tool_command(dir));
    EXPECT_NE(status, 0);
    EXPECT_NE(out.find("tver.pmtiles"), std::string::npos) << out;
    EXPECT_FALSE(std::filesystem::exists(dir / "catalog.json"));
}

}  // namespace

#endif
