// Import of map files from local folders.

#include <gtest/gtest.h>

#include "maps_test_support.hpp"

namespace {

using namespace commands::maps;
namespace fs = std::filesystem;

class MapsImport : public maps_test::MapsFixture {
  protected:
    void SetUp() override {
        MapsFixture::SetUp();
        fs::create_directories(root / "stick");
        moscow = maps_test::region_archive({35, 54, 40, 57}, "moscow");
        tver = maps_test::region_archive({30, 55, 38, 59}, "tver");
        maps_test::write_bytes(stick("moscow.pmtiles"), moscow);
        maps_test::write_bytes(stick("tver.map"), tver);
    }

    std::string stick(const std::string& name) const { return (root / "stick" / name).string(); }

    std::string moscow, tver;
};

TEST_F(MapsImport, InstallsEveryGoodFileAndListsTheBadOnes) {
    maps_test::write_bytes(stick("kursk.pmtiles"), "this is no map");
    make(config());
    auto r = maps_import(*maps, {stick("moscow.pmtiles"), stick("kursk.pmtiles"), stick("tver.map"),
                                 stick("missing.pmtiles")});
    ASSERT_FALSE(r);
    EXPECT_EQ(
        r.error(),
        fmt::format(
            "Не все карты удалось поставить:\n"
            "kursk.pmtiles: {} — не файл карты PMTiles версии 3\n"
            "missing.pmtiles: не удалось прочитать {}: No such file or directory (os error 2)",
            stick("kursk.pmtiles"), stick("missing.pmtiles")));
    // the extension of the source does not matter: tver.map becomes tver
    EXPECT_EQ(installed_ids(), (std::vector<std::string>{"moscow", "tver"}));
    EXPECT_EQ(maps_test::read_bytes(folder / "tver.pmtiles"), tver);
    EXPECT_FALSE(fs::exists(folder / "kursk.pmtiles"));
    EXPECT_FALSE(fs::exists(folder / "kursk.part"));
}

TEST_F(MapsImport, CompanionCatalogueChecksTheDigest) {
    std::string upper = maps_test::sha256_hex(moscow);
    for (auto& ch : upper)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    maps_test::write_bytes(
        root / "stick" / "regions.json",
        maps_test::catalog_json({{"moscow", "moscow.pmtiles", moscow.size(), upper},
                                 {"tver", "tver.map", tver.size(), std::string(64, '0')}}));
    make(config());
    auto r = maps_import(*maps, {stick("moscow.pmtiles"), stick("tver.map")});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(),
              "Не все карты удалось поставить:\ntver.map: не сходится контрольная сумма — файл "
              "повреждён");
    EXPECT_EQ(installed_ids(), std::vector<std::string>{"moscow"});
    EXPECT_FALSE(fs::exists(folder / "tver.part"));
    EXPECT_FALSE(fs::exists(folder / "tver.pmtiles"));
}

TEST_F(MapsImport, CompanionThatIsNoCatalogueMeansNoCheck) {
    // a row without "sha256" makes the whole file no catalogue
    maps_test::write_bytes(
        root / "stick" / "regions.json",
        R"({"built":"2026-09-24","regions":[{"id":"tver","name":"Т","district":"Ц","file":"tver.map","size":1,"bounds":[1,2,3,4]}]})");
    make(config());
    auto r = maps_import(*maps, {stick("tver.map")});
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(installed_ids(), std::vector<std::string>{"tver"});
}

TEST_F(MapsImport, ReplacesAnInstalledRegionOfTheSameId) {
    fs::create_directories(folder);
    maps_test::write_bytes(folder / "moscow.pmtiles",
                          maps_test::region_archive({10, 10, 20, 20}, "old"));
    make(config());
    ASSERT_EQ(maps->store().installed().at(0).bounds, (std::array<double, 4>{10, 10, 20, 20}));
    auto r = maps_import(*maps, {stick("moscow.pmtiles")});
    ASSERT_TRUE(r) << r.error();
    ASSERT_EQ(r->installed.size(), 1u);
    EXPECT_EQ(r->installed[0].bounds, (std::array<double, 4>{35, 54, 40, 57}));
    EXPECT_EQ(maps_test::read_bytes(folder / "moscow.pmtiles"), moscow);
}

TEST_F(MapsImport, EmptyListAnswersTheState) {
    fs::create_directories(folder);
    make(config());
    maps_test::write_bytes(folder / "tver.pmtiles", tver);  // appears with the rescan
    auto r = maps_import(*maps, {});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->installed.size(), 1u);
}

TEST_F(MapsImport, RegionBeingDownloadedIsRefused) {
    make(config());
    std::shared_ptr<std::atomic<bool>> cancel;
    ASSERT_EQ(maps->begin_download("moscow", cancel), Maps::Claim::Claimed);
    auto r = maps_import(*maps, {stick("moscow.pmtiles"), stick("tver.map")});
    maps->end_download("moscow");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(),
              "Не все карты удалось поставить:\nmoscow.pmtiles: Эта карта уже скачивается.");
    EXPECT_EQ(installed_ids(), std::vector<std::string>{"tver"});
}

}  // namespace
