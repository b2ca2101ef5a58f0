// Import of map files from local folders.

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>

#include <csignal>

#include "fifo_support.hpp"
#include "maps/pmtiles.hpp"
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

// An archive of our own writer with gzip tiles, leaf directories and runs of
// one shared tile, as a small fuzz set is made from.
std::string fuzz_archive() {
    maps::pmtiles::WriterOptions o;
    o.leaf_entries = 5;
    o.bounds = std::array<double, 4>{30, 50, 40, 60};
    maps::pmtiles::Writer w(o);
    for (int z = 0; z <= 3; ++z) {
        for (unsigned x = 0; x < (1u << z); ++x) {
            for (unsigned y = 0; y < (1u << z); ++y) {
                const bool sea = (x + y) % 3 == 0;
                w.add_tile(static_cast<std::uint8_t>(z), x, y,
                           sea ? std::string("sea") : fmt::format("land {}/{}/{}", z, x, y));
            }
        }
    }
    return w.build();
}

// Every tile of zooms 0 to 3 as the reader gives it: bytes, "none" or "error".
std::vector<std::string> all_tiles(const fs::path& path) {
    std::vector<std::string> out;
    auto p = maps::pmtiles::Pmtiles::open(path);
    for (int z = 0; z <= 3; ++z) {
        for (unsigned x = 0; x < (1u << z); ++x) {
            for (unsigned y = 0; y < (1u << z); ++y) {
                if (!p) {
                    out.push_back("error");
                    continue;
                }
                auto t = (*p)->tile(static_cast<std::uint8_t>(z), x, y);
                out.push_back(!t ? "error" : t->has_value() ? **t : "none");
            }
        }
    }
    return out;
}

TEST_F(MapsImport, DamagedCopiesNeverReplaceAnInstalledRegion) {
    const std::string good = fuzz_archive();
    maps_test::write_bytes(root / "good.pmtiles", good);
    const std::vector<std::string> good_tiles = all_tiles(root / "good.pmtiles");
    fs::create_directories(folder);
    const std::string installed = maps_test::region_archive({30, 50, 40, 60}, "installed");
    maps_test::write_bytes(folder / "fuzz.pmtiles", installed);
    make(config());

    std::vector<std::pair<std::string, std::string>> damaged;
    for (std::size_t cut = 0; cut < good.size(); cut += 13) {
        damaged.emplace_back(fmt::format("cut to {} bytes", cut), good.substr(0, cut));
    }
    for (std::size_t at = 0; at < good.size(); at += 3) {
        // The compression bytes are the one place where a flipped bit turns a
        // sound archive into another sound one (gzip to none), which only a
        // digest can tell.
        if (at == 97 || at == 98) {
            continue;
        }
        std::string flipped = good;
        flipped[at] = static_cast<char>(flipped[at] ^ (1 << (at % 8)));
        damaged.emplace_back(fmt::format("bit {} of byte {} flipped", at % 8, at), flipped);
    }
    for (std::size_t at = 0; at < good.size(); at += 24) {
        if (at <= 98 && at + 32 > 97) {
            continue;  // the compression bytes, as above
        }
        std::string zeroed = good;
        std::fill_n(zeroed.begin() + static_cast<std::ptrdiff_t>(at),
                    std::min<std::size_t>(32, good.size() - at), '\0');
        damaged.emplace_back(fmt::format("32 bytes zeroed at {}", at), zeroed);
    }

    std::size_t refused = 0;
    // Files are removed before they are written again: a truncation makes the
    // file system flush the old content first, which costs milliseconds.
    for (const auto& [name, bytes] : damaged) {
        fs::remove(stick("fuzz.pmtiles"));
        maps_test::write_bytes(stick("fuzz.pmtiles"), bytes);
        auto r = maps_import(*maps, {stick("fuzz.pmtiles")});
        EXPECT_FALSE(fs::exists(folder / "fuzz.part")) << name;
        if (!r) {
            ++refused;
            EXPECT_TRUE(r.error().starts_with("Не все карты удалось поставить:\nfuzz.pmtiles: "))
                << name;
            EXPECT_EQ(std::count(r.error().begin(), r.error().end(), '\n'), 1)
                << name << ": one line";
            ASSERT_EQ(maps_test::read_bytes(folder / "fuzz.pmtiles"), installed) << name;
            continue;
        }
        // What goes in must read as the sound archive does, tile for tile
        // (a flip in a header field the reader does not use, or in a gzip
        // header's time stamp, changes nothing).
        ASSERT_EQ(all_tiles(folder / "fuzz.pmtiles"), good_tiles) << name << " was installed";
        fs::remove(folder / "fuzz.pmtiles");
        maps_test::write_bytes(folder / "fuzz.pmtiles", installed);
        maps->store().rescan();
    }
    EXPECT_GT(refused, damaged.size() / 2)
        << good.size() << " bytes, " << damaged.size() << " copies";
    // The region still answers its tiles.
    EXPECT_EQ(installed_ids(), std::vector<std::string>{"fuzz"});
    EXPECT_TRUE(maps->store().tile(::maps::store::Source::Detail, 0, 0, 0)->has_value());
}

TEST_F(MapsImport, ArchiveMatchingItsDigestIsStillCheckedWhole) {
    // A digest vouches for the bytes, not for the archive: a cut-off file
    // listed with its own digest is refused too.
    const std::string cut = fuzz_archive().substr(0, 600);
    maps_test::write_bytes(stick("cut.pmtiles"), cut);
    maps_test::write_bytes(
        root / "stick" / "regions.json",
        maps_test::catalog_json({{"cut", "cut.pmtiles", cut.size(), maps_test::sha256_hex(cut)}}));
    make(config());
    auto r = maps_import(*maps, {stick("cut.pmtiles")});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(),
              fmt::format("Не все карты удалось поставить:\ncut.pmtiles: файл карты {} повреждён",
                          stick("cut.pmtiles")));
    EXPECT_TRUE(fs::is_empty(folder));
}

TEST_F(MapsImport, FailedCopyLeavesNoPartialFile) {
    // A file-size limit below the archive's size stands for a full disk.
    const std::string big = maps_test::region_archive({35, 54, 40, 57}, "big", 6, 200000);
    maps_test::write_bytes(stick("big.pmtiles"), big);
    fs::create_directories(folder);
    maps_test::write_bytes(folder / "big.pmtiles", moscow);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{65536, 65536};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        auto reason = import_map_file_task(stick("big.pmtiles"), folder / "big.part",
                                           folder / "big.pmtiles", std::nullopt);
        ::_exit(reason && *reason == "File too large (os error 27)" ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the copy's failure is the system's text";
    EXPECT_FALSE(fs::exists(folder / "big.part"));
    EXPECT_EQ(maps_test::read_bytes(folder / "big.pmtiles"), moscow);
}

TEST_F(MapsImport, PathWithANulByteIsRefused) {
    // The system would see "moscow.pmtiles" and the copy would skip the
    // partial file, going straight over the installed region.
    fs::create_directories(folder);
    const std::string old = maps_test::region_archive({10, 10, 20, 20}, "old");
    maps_test::write_bytes(folder / "moscow.pmtiles", old);
    make(config());
    const std::string with_nul = stick("moscow.pmtiles") + std::string(1, '\0') + ".txt";
    auto r = maps_import(*maps, {with_nul});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(),
              fmt::format("Не все карты удалось поставить:\nmoscow.pmtiles{}.txt: не удалось "
                          "прочитать {}: file name contained an unexpected NUL byte",
                          std::string(1, '\0'), with_nul));
    EXPECT_EQ(maps_test::read_bytes(folder / "moscow.pmtiles"), old);
    EXPECT_EQ(maps_test::read_bytes(folder / "moscow.pmtiles"), old);
}

TEST_F(MapsImport, OnlyRegularFilesAreRead) {
    // A FIFO as the picked file, as the companion catalogue and in the maps
    // folder: none may block the import or the state.
    fs::create_directories(root / "fifo");
    testing_support::LateFifo picked(root / "stick" / "pipe.pmtiles");
    testing_support::LateFifo companion(root / "fifo" / "regions.json");
    fs::create_directories(folder);
    testing_support::LateFifo stray(folder / "stray.pmtiles");
    ASSERT_TRUE(picked.made() && companion.made() && stray.made());
    maps_test::write_bytes(root / "fifo" / "tver.pmtiles", tver);
    support::Result<MapsState, std::string> r = support::fail(std::string());
    EXPECT_TRUE(testing_support::answers_at_once([&] {
        make(config());
        r = maps_import(*maps, {picked.path().string(), (root / "fifo" / "tver.pmtiles").string(),
                                "/dev/zero"});
    }));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), fmt::format("Не все карты удалось поставить:\n"
                                     "pipe.pmtiles: {} — не файл карты PMTiles версии 3\n"
                                     "zero: /dev/zero — не файл карты PMTiles версии 3",
                                     picked.path().string()));
    EXPECT_EQ(installed_ids(), std::vector<std::string>{"tver"});
}

}  // namespace
