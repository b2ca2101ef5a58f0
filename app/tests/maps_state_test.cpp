// The maps state: folders, catalogue choice, the state record, removal,
// cancel, the command rows and the answers to tile requests.

#include <cmath>
#include <set>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "commands/offline_maps/download.hpp"
#include "commands/offline_maps/import.hpp"
#include "commands/offline_maps/tiles.hpp"
#include "commands/standard_table.hpp"
#include "lib/command_table.hpp"
#include "maps_test_support.hpp"

namespace {

using namespace commands::offline_maps;
namespace fs = std::filesystem;

const std::string sha(64, 'c');

class MapsState_ : public maps_test::MapsFixture {};

class FolderApp final : public lib::AppContext {
  public:
    FolderApp(fs::path resources, std::optional<fs::path> data)
        : resources_(std::move(resources)), data_(std::move(data)) {}
    void emit(std::string_view, const std::string&) override {}
    fs::path resource_dir() const override { return resources_; }
    std::optional<fs::path> data_dir() const override { return data_; }
    // The version string is fixed here, and emit drops every message, so the tests below depend
    // only on the two folders.
    std::string package_version() const override { return "0.3.0"; }

  private:
    fs::path resources_;
    std::optional<fs::path> data_;
};

// Maps::create puts its folder at "maps" under the data folder and creates it straight away. It
// looks for the overview archive in the resource folder's maps subfolder. With no data folder it
// falls back to a fixed path under the system temporary directory, and a resource folder without
// the archive gives has_overview false.
TEST_F(MapsState_, FoldersComeFromTheApplication) {
    fs::create_directories(root / "res" / "maps");
    maps_test::write_bytes(root / "res" / "maps" / "overview.pmtiles",
                           maps_test::region_archive({-180, -85, 180, 85}, "overview", 7));
    FolderApp with_data(root / "res", root / "data");
    auto m = Maps::create(with_data, config());
    EXPECT_EQ(m->folder(), root / "data" / "maps");
    // The directory must exist once create returns, before any download or import has written to
    // it.
    EXPECT_TRUE(fs::is_directory(root / "data" / "maps"));
    auto s = state_of(*m);
    EXPECT_TRUE(s.has_overview);
    EXPECT_EQ(s.folder, (root / "data" / "maps").string());

    // Here data_dir returns nullopt, which is the case that selects the temporary-directory
    // fallback checked two lines down.
    FolderApp without(root / "nothing", std::nullopt);
    auto t = Maps::create(without, config());
    EXPECT_EQ(t->folder(), fs::temp_directory_path() / "trelvanis-ppk" / "maps");
    EXPECT_FALSE(state_of(*t).has_overview);
}

// Checks the compiled-in catalogue text: its row count, the grouping and order of districts, the
// field rules every row keeps, a few fixed rows, and that only one row carries split boxes.
TEST_F(MapsState_, BuiltInCatalogueListsTheEightySixRegionsByDistrict) {
    auto c = parse_catalog(builtin_catalog_text());
    ASSERT_TRUE(c) << c.error();
    EXPECT_EQ(c->built, "2026-09-24");
    ASSERT_EQ(c->regions.size(), 86u);
    // Districts in display order with their row counts; rows of one district stand together.
    const std::vector<std::pair<std::string, std::size_t>> districts{
        {"Центральный", 17}, {"Северо-Западный", 10}, {"Южный", 11},     {"Северо-Кавказский", 7},
        {"Приволжский", 14}, {"Уральский", 6},        {"Сибирский", 10}, {"Дальневосточный", 11}};
    // at walks the region list exactly once. The counts add up as 17+10+11+7+14+6+10+11 = 86, so a
    // row filed under the wrong district, or a district out of order, fails at its own index.
    std::size_t at = 0;
    for (const auto& [district, count] : districts) {
        for (std::size_t i = 0; i < count; ++i, ++at) {
            EXPECT_EQ(c->regions[at].district, district) << c->regions[at].id;
        }
    }
    // Ids must be unique. Inserting into the set reports false on a repeat, which names the
    // duplicate in the failure message.
    std::set<std::string> ids;
    for (const auto& r : c->regions) {
        EXPECT_TRUE(ids.insert(r.id).second) << "twice: " << r.id;
        EXPECT_EQ(r.file, r.id + ".pmtiles");
        EXPECT_EQ(r.sha256.size(), 64u) << r.id;
        EXPECT_EQ(r.sha256.find_first_not_of("0123456789abcdef"), std::string::npos) << r.id;
        EXPECT_GT(r.size, 0u) << r.id;
        EXPECT_LT(r.bounds[0], r.bounds[2]) << r.id;
        EXPECT_LT(r.bounds[1], r.bounds[3]) << r.id;
        // Each bound may have at most four decimals. For example, 35.2338 survives
        // round(v*1e4)/1e4 unchanged, while 35.23381 would come back as 35.2338 and fail.
        for (double v : r.bounds) {
            EXPECT_DOUBLE_EQ(v, std::round(v * 1e4) / 1e4)
                << r.id << " has more than four decimals";
        }
    }
    // A zero bounds array means the bounds are not compared. The check below looks only at the
    // east value, so the moscow row, with {}, gets just its id and name compared.
    struct Row {
        std::size_t index;
        const char* id;
        const char* name;
        std::array<double, 4> bounds;  // zero: not checked here
    };
    for (const Row& row : {
             Row{0, "belgorod", "Белгородская область", {35.2338, 49.7536, 39.3199, 51.4699}},
             Row{9, "moscow", "Москва и Московская область", {}},
             Row{33, "crimea", "Республика Крым и Севастополь", {}},
             Row{42, "north-ossetia", "Республика Северная Осетия — Алания", {}},
             Row{85, "chukotka", "Чукотский автономный округ", {-180.05, 61.7646, 180.05, 71.65}},
         }) {
        const auto& r = c->regions[row.index];
        EXPECT_EQ(r.id, row.id);
        EXPECT_EQ(r.name, row.name);
        if (row.bounds[2] != 0) {
            EXPECT_EQ(r.bounds, row.bounds) << r.id;
        }
    }
    // Only the row across the 180th meridian gives its two sides, the boxes
    // its archive was cut by, each within -180..180.
    for (const auto& r : c->regions) {
        // Every other row must have no boxes at all; an empty list would also fail this check.
        if (r.id != "chukotka") {
            EXPECT_FALSE(r.boxes) << r.id;
        }
    }
    // The chukotka row's bounds run from -180.05 to 180.05, so its single box spans every
    // longitude. The two boxes give the real east and west sides, which meet at the 180th
    // meridian.
    const auto& chukotka = c->regions[85];
    ASSERT_TRUE(chukotka.boxes);
    EXPECT_EQ(*chukotka.boxes,
              (std::vector<std::array<double, 4>>{{157.6423, 61.7646, 180, 71.6501},
                                                  {-180, 61.7646, -168.9444, 71.6501}}));
}

// A saved catalogue may mix object rows, with or without boxes, and positional array rows. Writing
// the loaded catalogue back always includes the boxes key, as null when it is absent.
TEST_F(MapsState_, BoxesOfARowAreOptionalAndWrittenAsNullWhenAbsent) {
    fs::create_directories(folder);
    // Row c uses the positional form: id, name, district, file, size, sha256, bounds. That form
    // has no slot for boxes.
    const std::string rows =
        R"({"built":"2026-09-24","regions":[)"
        R"({"id":"a","name":"А","district":"Южный","file":"a.pmtiles","size":1,"sha256":")" +
        sha +
        R"(","bounds":[1,2,3,4]},)"
        R"({"id":"b","name":"Б","district":"Южный","file":"b.pmtiles","size":1,"sha256":")" +
        sha +
        R"(","bounds":[-180.05,60,180.05,70],"boxes":[[170,60,180,70],[-180,60,-170,70]]},)"
        R"(["c","В","Южный","c.pmtiles",1,")" +
        sha + R"(",[1,2,3,4]]]})";
    maps_test::write_bytes(folder / "catalog.json", rows);
    make(config());
    const Catalog c = load_catalog(*maps);
    // A rejected saved file would fall back to the 86 built-in rows, so a count of 3 shows this
    // file was the one chosen.
    ASSERT_EQ(c.regions.size(), 3u) << "the saved catalogue was not read";
    EXPECT_FALSE(c.regions[0].boxes);
    EXPECT_EQ(c.regions[1].boxes,
              (std::vector<std::array<double, 4>>{{170, 60, 180, 70}, {-180, 60, -170, 70}}));
    EXPECT_FALSE(c.regions[2].boxes);
    const std::string json = lib::json_record::write(c);
    // Whole numbers read from the file are written back as doubles, so 1 becomes 1.0, and the row
    // ends with "boxes":null.
    EXPECT_NE(json.find(R"("bounds":[1.0,2.0,3.0,4.0],"boxes":null})"), std::string::npos) << json;
    EXPECT_NE(json.find(R"("boxes":[[170.0,60.0,180.0,70.0],[-180.0,60.0,-170.0,70.0]]})"),
              std::string::npos)
        << json;
}

// The built-in text must keep its top-level key order and be byte-for-byte what nlohmann's dump
// produces with a one-space indent. Any reordering, extra whitespace or trailing newline breaks
// the equality check.
TEST_F(MapsState_, BuiltInCatalogueTextHasTheTopLevelKeysAndOneSpaceIndent) {
    const auto text = builtin_catalog_text();
    // ordered_json keeps object keys in the order the text gives them, so keys records the text's
    // own order.
    auto j = nlohmann::ordered_json::parse(text);
    std::vector<std::string> keys;
    for (const auto& [k, v] : j.items()) {
        keys.push_back(k);
    }
    EXPECT_EQ(keys,
              (std::vector<std::string>{"version", "built", "source", "attribution", "regions"}));
    EXPECT_EQ(j["version"], 1);
    EXPECT_NE(j["attribution"].get<std::string>().find("OpenStreetMap"), std::string::npos);
    for (const auto& r : j["regions"]) {
        // maxzoom exists only in the raw JSON. The parser accepts it as an extra key, as the
        // "extra keys" case below shows.
        EXPECT_EQ(r["maxzoom"], 14) << r["id"];
    }
    EXPECT_EQ(j.dump(1), text);
    // With no saved file in the folder, load_catalog returns all 86 built-in rows.
    make(config());
    EXPECT_EQ(load_catalog(*maps).regions.size(), 86u);
}

// A saved catalog.json replaces the built-in one only when it passes strict parsing and its built
// value is not earlier than the built-in value. Every rejected case falls back to the full
// built-in list, which is detected by its row count.
TEST_F(MapsState_, SavedCatalogueIsUsedWhenNotOlder) {
    fs::create_directories(folder);
    const std::string row =
        R"({"id":"x","name":"Икс","district":"Южный","file":"x.pmtiles","size":1,"sha256":")" +
        sha + R"(","bounds":[1,2,3,4]})";
    // Wraps a body in braces to form the top-level object.
    auto catalog = [&](const std::string& body) { return "{" + body + "}"; };
    // The loop adds max_catalog_rows more copies to the first one, so many_rows holds one row more
    // than the limit.
    std::string many_rows = row;
    for (std::size_t i = 1; i <= max_catalog_rows; ++i)
        many_rows += "," + row;
    struct Case {
        const char* name;
        std::string text;
        bool used;
    };
    // A built value that is a prefix of the built-in one sorts before it and is rejected. A
    // repeated known key, at the top level or inside a row, is rejected, while a repeated unknown
    // key is accepted. A top-level array of built value and positional rows is accepted. In these
    // cases, row.substr(10) drops the leading {"id":"x", so a new id can be put in front, and
    // row.substr(1) drops only the brace, so "id" appears twice.
    const Case cases[] = {
        {"same date", catalog(R"("built":"2026-09-24","regions":[)" + row + "]"), true},
        {"newer", catalog(R"("built":"2026-10-01","regions":[)" + row + "]"), true},
        {"a day older", catalog(R"("built":"2026-09-23","regions":[)" + row + "]"), false},
        {"prefix is older", catalog(R"("built":"2026-09","regions":[)" + row + "]"), false},
        {"no built", catalog(R"("regions":[)" + row + "]"), false},
        {"row without sha256",
         catalog(
             R"("built":"2026-09-24","regions":[{"id":"x","name":"Икс","district":"Южный","file":"x.pmtiles","size":1,"bounds":[1,2,3,4]}])"),
         false},
        {"field twice",
         catalog(R"("built":"2026-09-24","built":"2026-09-25","regions":[)" + row + "]"), false},
        {"row field twice",
         catalog(R"("built":"2026-09-24","regions":[{"id":"y",)" + row.substr(1) + "]"), false},
        {"unknown key twice is fine",
         catalog(R"("built":"2026-09-24","x":1,"x":2,"regions":[)" + row + "]"), true},
        {"extra keys",
         catalog(R"("built":"2026-09-24","version":1,"regions":[)" + row.substr(0, row.size() - 1) +
                 R"(,"maxzoom":14}])"),
         true},
        {"as arrays",
         R"(["2026-09-24",[["x","Икс","Южный","x.pmtiles",1,")" + sha + R"(",[1,2,3,4]]]])", true},
        {"three bounds",
         catalog(
             R"("built":"2026-09-24","regions":[{"id":"x","name":"Икс","district":"Южный","file":"x.pmtiles","size":1,"sha256":")" +
             sha + R"(","bounds":[1,2,3]}])"),
         false},
        {"negative size",
         catalog(
             R"("built":"2026-09-24","regions":[{"id":"x","name":"Икс","district":"Южный","file":"x.pmtiles","size":-1,"sha256":")" +
             sha + R"(","bounds":[1,2,3,4]}])"),
         false},
        {"not UTF-8", catalog("\"built\":\"2026-09-24\xff\",\"regions\":[]"), false},
        {"an id that names no file",
         catalog(R"("built":"2026-09-24","regions":[{"id":"..",)" + row.substr(10) + "]"), false},
        {"more rows than a catalogue holds",
         catalog(R"("built":"2026-09-24","regions":[)" + many_rows + "]"), false},
    };
    make(config());
    // This is the reference count; a rejected case must match it, while an accepted case here has
    // exactly one row.
    const std::size_t builtin_rows = parse_catalog(builtin_catalog_text())->regions.size();
    for (const auto& c : cases) {
        // Each case overwrites the same file and loads it through the same Maps object, so
        // load_catalog must reread the file on every call.
        maps_test::write_bytes(folder / "catalog.json", c.text);
        auto chosen = load_catalog(*maps);
        EXPECT_EQ(chosen.regions.size(), c.used ? 1u : builtin_rows) << c.name;
    }
}

// The installed entry takes its id from the file name, so a.pmtiles becomes "a", and its bounds
// and max_zoom from the archive itself, not from catalogue row x. Keys the record does not model,
// such as version and maxzoom, are dropped from the output.
TEST_F(MapsState_, StateRecordAsJson) {
    fs::create_directories(folder);
    maps_test::write_bytes(
        folder / "catalog.json",
        R"({"built":"2026-09-24","version":1,"regions":[{"maxzoom":14,"id":"x","name":"Икс","district":"Южный","file":"x.pmtiles","size":7,"sha256":")" +
            sha + R"(","bounds":[35.2338,49.7536,39.3199,51.4699]}]})");
    // The archive's bounds and max zoom of 5 show up in the record, with whole numbers written as
    // 50.0 and 51.0.
    const std::string archive = maps_test::region_archive({35.5, 50, 38.25, 51}, "a", 5);
    maps_test::write_bytes(folder / "a.pmtiles", archive);
    make(config());
    const std::string expected =
        R"({"catalog":{"built":"2026-09-24","regions":[{"id":"x","name":"Икс","district":"Южный","file":"x.pmtiles","size":7,"sha256":")" +
        sha +
        R"(","bounds":[35.2338,49.7536,39.3199,51.4699],"boxes":null}]},"installed":[{"id":"a","size":)" +
        std::to_string(archive.size()) +
        R"(,"bounds":[35.5,50.0,38.25,51.0],"max_zoom":5}],"downloading":[],"has_overview":false,"folder":")" +
        folder.string() + R"("})";
    EXPECT_EQ(lib::json_record::write(maps_state(*maps)), expected);
}

// Removal deletes both <id>.pmtiles and <id>.part and returns the refreshed state. An id with
// nothing in the folder still succeeds. Ids that would reach outside the folder, or that contain a
// NUL byte, also succeed but touch no file.
TEST_F(MapsState_, RemoveDeletesTheRegionAndItsPartialFile) {
    fs::create_directories(folder);
    maps_test::write_bytes(folder / "a.pmtiles", maps_test::region_archive({30, 50, 40, 60}, "a"));
    maps_test::write_bytes(folder / "a.part", "partial");
    maps_test::write_bytes(folder / "b.part", "partial");
    make(config());
    ASSERT_EQ(installed_ids(), std::vector<std::string>{"a"});
    // On success the value is the new state; on failure the error is a RemoveFailure rendered by
    // display_text.
    auto s = maps_remove(*maps, "a");
    ASSERT_TRUE(s) << display_text(s.error());
    EXPECT_TRUE(s->installed.empty());
    EXPECT_FALSE(fs::exists(folder / "a.pmtiles"));
    EXPECT_FALSE(fs::exists(folder / "a.part"));
    // not installed, only a leftover partial file
    ASSERT_TRUE(maps_remove(*maps, "b"));
    EXPECT_FALSE(fs::exists(folder / "b.part"));
    // already gone
    EXPECT_TRUE(maps_remove(*maps, "a"));
    // an id with "/" names nothing in the folder
    maps_test::write_bytes(root / "outside.pmtiles", "x");
    // The call reports success, yet root/outside.pmtiles must still exist afterwards.
    EXPECT_TRUE(maps_remove(*maps, "../outside"));
    EXPECT_TRUE(fs::exists(root / "outside.pmtiles"));
    // nor does one with a NUL byte, which the system would cut short
    maps_test::write_bytes(folder / "catalog.json", "{}");
    // The 13-byte string keeps its trailing NUL. Cut short at that byte, the name would be
    // catalog.json, and that file must survive.
    EXPECT_TRUE(maps_remove(*maps, std::string("catalog.json\0", 13)));
    EXPECT_TRUE(fs::exists(folder / "catalog.json"));
}

// When deletion fails, the error carries the system's message, and the installed list is still
// rebuilt from the folder, so d remains listed and c is not.
TEST_F(MapsState_, RemoveThatFailsRescansAndSaysWhy) {
    // A directory named like an archive, so deleting it fails with the "Is a directory" text
    // expected below.
    fs::create_directories(folder / "c.pmtiles" / "inside");  // a folder cannot be unlinked
    maps_test::write_bytes(folder / "d.pmtiles", maps_test::region_archive({30, 50, 40, 60}, "d"));
    make(config());
    auto r = maps_remove(*maps, "c");
    ASSERT_FALSE(r);
    EXPECT_EQ(display_text(r.error()), "Не удалось удалить карту: Is a directory (os error 21)");
    EXPECT_EQ(installed_ids(), std::vector<std::string>{"d"});
}

TEST_F(MapsState_, CancelWithoutADownloadChangesNothing) {
    make(config());
    // Cancelling an id with no running download returns null and leaves the downloading list
    // empty.
    EXPECT_EQ(maps_cancel(*maps, "nothing"), nullptr);
    EXPECT_TRUE(maps->downloading().empty());
}

// Each maps command must be in the standard table with its run mode, its argument keys in order,
// and maps injection. Two commands are then sent through dispatch to check the text of their
// answers.
TEST_F(MapsState_, CommandTableCarriesTheMapsRows) {
    make(config());
    const auto& table = commands::standard_table();
    struct Row {
        const char* name;
        lib::Runs runs;
        std::vector<std::string> keys;
    };
    const Row rows[] = {
        {"maps_state", lib::Runs::sync, {}},
        {"maps_remove", lib::Runs::sync, {"id"}},
        {"maps_cancel", lib::Runs::sync, {"id"}},
        {"maps_download", lib::Runs::async, {"id"}},
        {"maps_refresh_catalog", lib::Runs::async, {}},
        {"maps_cancel_refresh", lib::Runs::sync, {}},
        {"maps_import", lib::Runs::async, {"paths"}},
    };
    for (const auto& r : rows) {
        const auto* row = table.find(r.name);
        ASSERT_NE(row, nullptr) << r.name;
        EXPECT_EQ(row->runs, r.runs) << r.name;
        EXPECT_EQ(row->argument_keys, r.keys) << r.name;
        EXPECT_EQ(row->inject, lib::Inject::maps) << r.name;
    }
    // Injected carries the Maps object to the rows whose inject field is Inject::maps.
    lib::Injected injected;
    injected.maps = maps.get();
    lib::Answer answer;
    ASSERT_TRUE(lib::dispatch(table, injected, "maps_cancel", nlohmann::json{{"id", "x"}},
                              [&](lib::Answer a) { answer = std::move(a); }));
    EXPECT_TRUE(answer.ok);
    // maps_cancel's null result reaches the caller as the JSON text null, with ok set.
    EXPECT_EQ(answer.text, "null");
    ASSERT_TRUE(lib::dispatch(table, injected, "maps_state", nlohmann::json::object(),
                              [&](lib::Answer a) { answer = std::move(a); }));
    EXPECT_TRUE(answer.ok);
    // With no saved catalogue, the state answer's built value is the built-in one.
    EXPECT_EQ(nlohmann::json::parse(answer.text)["catalog"]["built"], "2026-09-24");
}

class TileResponses : public maps_test::MapsFixture {};

// A scheme and host are optional, and doubled or trailing slashes and a query are ignored. A wrong
// part count or an unknown or wrongly cased layer gives 404, and a malformed number gives 400. A
// tile that no archive holds gives 200 with an empty body, and the damaged archive gives 500.
// Every answer carries the CORS header; only answers with a tile add the content type.
TEST_F(TileResponses, PathTable) {
    fs::create_directories(folder);
    // The overview holds tile 5/19/9; the region "a" covers 3/4/2 and its
    // zoom range is 0 to 6; "bad" covers 2/0/0 only and has a damaged leaf.
    {
        // Uncompressed tiles make the overview body equal to the bytes added here, which the final
        // check compares against.
        maps::pmtiles::WriterOptions o;
        o.tile_compression = maps::pmtiles::Compression::None;
        o.bounds = std::array<double, 4>{-180, -85, 180, 85};
        maps::pmtiles::Writer w(o);
        w.add_tile(0, 0, 0, "ov 0/0/0");
        w.add_tile(3, 4, 2, "ov 3/4/2");
        w.add_tile(7, 0, 0, "ov 7/0/0");
        ASSERT_TRUE(w.write(root / "overview.pmtiles"));
    }
    maps_test::write_bytes(folder / "a.pmtiles",
                           maps_test::region_archive({0, 45, 45, 60}, "a", 6));
    // The bounds are scaled by 1e7: longitude -179 to -100 and latitude 70 to 80. Both fall within
    // tile 2/0/0, which spans longitude -180 to -90, so the /detail/2/0/0 request reaches this
    // archive.
    maps::pmtiles::RawArchive bad;
    bad.header.internal_compression = 1;
    bad.header.max_zoom = 2;
    bad.header.min_lon_e7 = -1'790'000'000;
    bad.header.max_lon_e7 = -1'000'000'000;
    bad.header.min_lat_e7 = 700'000'000;
    bad.header.max_lat_e7 = 800'000'000;
    bad.root = maps::pmtiles::encode_directory({{0, 0, 3, 0}});
    bad.leaves = "\xff\xff\xff";
    maps_test::write_bytes(folder / "bad.pmtiles", maps::pmtiles::assemble(bad));
    // The second argument is the overview archive that /overview requests read from.
    make(config(), root / "overview.pmtiles");
    // The unreadable leaf does not keep bad out of the installed list; the damage shows only when
    // a tile request reaches it.
    ASSERT_EQ(installed_ids(), (std::vector<std::string>{"a", "bad"}));

    struct Case {
        std::string uri;
        int status;
        bool tile;
    };
    // A leading plus sign on a number is accepted. A zoom of 256 is out of range, -1 is rejected,
    // and 4294967296 is one past the largest 32-bit unsigned value. %20 is not decoded, so it
    // stays as junk after the number and gives 400.
    const Case cases[] = {
        {"pmt://localhost/detail/3/4/2", 200, true},
        {"/detail/3/4/2/", 200, true},
        {"pmt://localhost//detail/3/4/2//", 200, true},
        {"/detail/+3/4/+2", 200, true},
        {"/detail/3/4/2?x=1", 200, true},
        {"/overview/3/4/2", 200, true},
        {"/detail/7/64/42", 200, false},       // above the zoom range of "a"
        {"/detail/14/9903/5121", 200, false},  // no region covers it
        {"/detail/3/4", 404, false},
        {"/detail/3/4/2/1", 404, false},
        {"/terrain/1/2/3", 404, false},
        {"/Detail/1/2/3", 404, false},
        {"/", 404, false},
        {"/detail//4/2", 400, false},
        {"/detail/x/1/2", 400, false},
        {"/detail/256/1/2", 400, false},
        {"/detail/3/-1/2", 400, false},
        {"/detail/3/1/4294967296", 400, false},
        {"/detail/3/1/2%20", 400, false},
        {"/detail/2/0/0", 500, false},
    };
    for (const auto& c : cases) {
        auto r = tile_response(*maps, TileRequest{"GET", c.uri});
        EXPECT_EQ(r.status, c.status) << c.uri;
        if (c.tile) {
            EXPECT_EQ(r.headers, (std::vector<std::pair<std::string, std::string>>{
                                     {"Content-Type", "application/x-protobuf"},
                                     {"Access-Control-Allow-Origin", "*"}}))
                << c.uri;
            EXPECT_FALSE(r.body.empty()) << c.uri;
        } else {
            EXPECT_EQ(r.headers, (std::vector<std::pair<std::string, std::string>>{
                                     {"Access-Control-Allow-Origin", "*"}}))
                << c.uri;
            EXPECT_TRUE(r.body.empty()) << c.uri;
        }
    }
    // Detail bodies come from the region archive in the helper's vector-tile form, while the
    // overview returns the raw bytes it was written with.
    EXPECT_EQ(tile_response(*maps, {"GET", "/detail/3/4/2"}).body,
              maps_test::vector_tile("a 3/4/2"));
    EXPECT_EQ(tile_response(*maps, {"GET", "/overview/3/4/2"}).body, "ov 3/4/2");
}

// The display text is a fixed prefix followed by the system's description of the error code, with
// the code in parentheses.
TEST(RemoveFailureText, EachKind) {
    const struct {
        RemoveFailure failure;
        std::string text;
    } cases[] = {
        {{RemoveFailure::Kind::NotRemoved, EACCES},
         "Не удалось удалить карту: Permission denied (os error 13)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(display_text(c.failure), c.text);
}

}  // namespace
