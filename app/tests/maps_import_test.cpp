// Import of map files from local folders.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <csignal>

#include <nlohmann/json.hpp>

#include "commands/offline_maps/import.hpp"
#include "fifo_support.hpp"
#include "maps/pmtiles.hpp"
#include "maps_test_support.hpp"

namespace {

using namespace commands::offline_maps;
namespace fs = std::filesystem;

// Fixture over MapsFixture. Each test starts with a stick folder under root that holds two region
// archives, moscow.pmtiles and tver.map. Their bytes are kept in moscow and tver, so tests can
// compare what lands in the maps folder with its source byte for byte.
class MapsImport : public maps_test::MapsFixture {
  protected:
    void SetUp() override {
        // Runs the base setup before anything under root is written.
        MapsFixture::SetUp();
        fs::create_directories(root / "stick");
        // The two regions get different bounds, so a later look at bounds tells which archive was
        // installed, for example moscow's {35, 54, 40, 57}.
        moscow = maps_test::region_archive({35, 54, 40, 57}, "moscow");
        tver = maps_test::region_archive({30, 55, 38, 59}, "tver");
        maps_test::write_bytes(stick("moscow.pmtiles"), moscow);
        // tver is written with a .map extension, so tests can show that the installed id ignores
        // the source's extension.
        maps_test::write_bytes(stick("tver.map"), tver);
    }

    // Returns a string rather than a path, because maps_import takes its paths as strings.
    std::string stick(const std::string& name) const { return (root / "stick" / name).string(); }

    // The names in the maps folder, sorted: what an import leaves behind.
    std::vector<std::string> folder_names() const {
        // Directory order is unspecified, so the names are sorted before tests compare them with
        // expected vectors.
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // Source bytes of the two archives, kept for byte-for-byte checks against installed files.
    std::string moscow, tver;
};

// One call imports four paths: a good archive, a text file, a good archive with another extension
// and a missing file. The call fails as a whole, with one line per bad file in the order given,
// while both good files are still installed.
TEST_F(MapsImport, InstallsEveryGoodFileAndListsTheBadOnes) {
    maps_test::write_bytes(stick("kursk.pmtiles"), "this is no map");
    make(config());
    auto r = maps_import(*maps, {stick("moscow.pmtiles"), stick("kursk.pmtiles"), stick("tver.map"),
                                 stick("missing.pmtiles")});
    // A partly successful import still returns an error; the installed files are checked
    // separately below.
    ASSERT_FALSE(r);
    EXPECT_EQ(
        display_text(r.error()),
        fmt::format(
            "Не все карты удалось поставить:\n"
            "kursk.pmtiles: {} — не файл карты PMTiles версии 3\n"
            "missing.pmtiles: не удалось прочитать {}: No such file or directory (os error 2)",
            stick("kursk.pmtiles"), stick("missing.pmtiles")));
    // the extension of the source does not matter: tver.map becomes tver
    EXPECT_EQ(installed_ids(), (std::vector<std::string>{"moscow", "tver"}));
    // The installed file takes the .pmtiles extension whatever the source's extension was.
    EXPECT_EQ(maps_test::read_bytes(folder / "tver.pmtiles"), tver);
    EXPECT_FALSE(fs::exists(folder / "kursk.pmtiles"));
    // Neither the rejected file nor a partial copy of it stays in the folder.
    EXPECT_FALSE(fs::exists(folder / "kursk.part"));
}

// A regions.json next to the picked files acts as a companion catalogue. moscow's row gives its
// digest in upper case and moscow still installs. tver's row gives a digest that does not match
// its bytes, so tver alone is refused with the checksum message.
TEST_F(MapsImport, CompanionCatalogueChecksTheDigest) {
    std::string upper = maps_test::sha256_hex(moscow);
    // Upper-casing the hex digest shows that the digest comparison ignores letter case.
    for (auto& ch : upper)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    maps_test::write_bytes(
        root / "stick" / "regions.json",
        maps_test::catalog_json({{"moscow", "moscow.pmtiles", moscow.size(), upper},
                                 {"tver", "tver.map", tver.size(), std::string(64, '0')}}));
    make(config());
    auto r = maps_import(*maps, {stick("moscow.pmtiles"), stick("tver.map")});
    ASSERT_FALSE(r);
    EXPECT_EQ(display_text(r.error()),
              "Не все карты удалось поставить:\ntver.map: не сходится контрольная сумма — файл "
              "повреждён");
    EXPECT_EQ(installed_ids(), std::vector<std::string>{"moscow"});
    // After the mismatch nothing of tver is left in the folder, not even a temporary copy.
    EXPECT_EQ(folder_names(), std::vector<std::string>{"moscow.pmtiles"});
}

// A companion that does not parse as a catalogue switches the check off instead of failing the
// import. The row's size of 1 does not match tver either, yet tver installs.
TEST_F(MapsImport, CompanionThatIsNoCatalogueMeansNoCheck) {
    // a row without "sha256" makes the whole file no catalogue
    maps_test::write_bytes(
        root / "stick" / "regions.json",
        R"({"built":"2026-09-24","regions":[{"id":"tver","name":"Т","district":"Ц","file":"tver.map","size":1,"bounds":[1,2,3,4]}]})");
    make(config());
    auto r = maps_import(*maps, {stick("tver.map")});
    ASSERT_TRUE(r) << display_text(r.error());
    EXPECT_EQ(installed_ids(), std::vector<std::string>{"tver"});
}

// An archive already installed under the same id is replaced: the store first reports the old
// bounds, and afterwards the result and the file hold moscow's.
TEST_F(MapsImport, ReplacesAnInstalledRegionOfTheSameId) {
    fs::create_directories(folder);
    maps_test::write_bytes(folder / "moscow.pmtiles",
                           maps_test::region_archive({10, 10, 20, 20}, "old"));
    make(config());
    // make scans the folder, so the old archive is listed before the import starts.
    ASSERT_EQ(maps->store().installed().at(0).bounds, (std::array<double, 4>{10, 10, 20, 20}));
    auto r = maps_import(*maps, {stick("moscow.pmtiles")});
    ASSERT_TRUE(r) << display_text(r.error());
    ASSERT_EQ(r->installed.size(), 1u);
    EXPECT_EQ(r->installed[0].bounds, (std::array<double, 4>{35, 54, 40, 57}));
    EXPECT_EQ(maps_test::read_bytes(folder / "moscow.pmtiles"), moscow);
}

// An empty list installs nothing but still returns the state. That state comes from a fresh scan,
// because tver.pmtiles, written after make, is counted.
TEST_F(MapsImport, EmptyListAnswersTheState) {
    fs::create_directories(folder);
    make(config());
    maps_test::write_bytes(folder / "tver.pmtiles", tver);  // appears with the rescan
    auto r = maps_import(*maps, {});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->installed.size(), 1u);
}

// While a download holds the claim on an id, an import of that id is refused with the download
// message. Other files in the same call still go in.
TEST_F(MapsImport, RegionBeingDownloadedIsRefused) {
    make(config());
    std::shared_ptr<std::atomic<bool>> cancel;
    ASSERT_EQ(maps->begin_download("moscow", cancel), Maps::Claim::Claimed);
    auto r = maps_import(*maps, {stick("moscow.pmtiles"), stick("tver.map")});
    // The claim is released before any assertion, so the release does not depend on the assertions
    // passing.
    maps->end_download("moscow");
    ASSERT_FALSE(r);
    EXPECT_EQ(display_text(r.error()),
              "Не все карты удалось поставить:\nmoscow.pmtiles: Эта карта уже скачивается.");
    EXPECT_EQ(installed_ids(), std::vector<std::string>{"tver"});
}

// An archive of our own writer with gzip tiles, leaf directories and runs of
// one shared tile, as a small fuzz set is made from.
std::string fuzz_archive() {
    // Five entries per leaf force leaf directories: zooms 0 to 3 hold 1 + 4 + 16 + 64 = 85 tiles,
    // far more than five entries even after runs merge.
    maps::pmtiles::WriterOptions o;
    o.leaf_entries = 5;
    o.bounds = std::array<double, 4>{30, 50, 40, 60};
    maps::pmtiles::Writer w(o);
    for (int z = 0; z <= 3; ++z) {
        for (unsigned x = 0; x < (1u << z); ++x) {
            for (unsigned y = 0; y < (1u << z); ++y) {
                // Every tile whose x + y is a multiple of 3 shares the content sea; at zoom 2
                // these are (0,0), (0,3), (1,2), (2,1), (3,0) and (3,3). Each other tile gets a
                // text naming its z, x and y.
                const bool sea = (x + y) % 3 == 0;
                w.add_tile(static_cast<std::uint8_t>(z), x, y,
                           maps_test::vector_tile(sea ? std::string("sea")
                                                      : fmt::format("land {}/{}/{}", z, x, y)));
            }
        }
    }
    return w.build();
}

// Every tile of zooms 0 to 3 as the reader gives it: bytes, "none" or "error".
std::vector<std::string> all_tiles(const fs::path& path) {
    // Holds one entry per tile in z, x, y order, 85 in all, so two archives compare tile for tile
    // with a single vector comparison.
    std::vector<std::string> out;
    auto p = maps::pmtiles::Pmtiles::open(path);
    for (int z = 0; z <= 3; ++z) {
        for (unsigned x = 0; x < (1u << z); ++x) {
            for (unsigned y = 0; y < (1u << z); ++y) {
                // An archive that fails to open yields error for each tile, which keeps the length
                // at 85 so comparisons still line up.
                if (!p) {
                    out.push_back("error");
                    continue;
                }
                auto t = (*p)->tile(static_cast<std::uint8_t>(z), x, y);
                // tile returns a result that holds an optional: a failed result gives error, an
                // empty optional gives none, and otherwise the tile's bytes are stored.
                out.push_back(!t ? "error" : t->has_value() ? **t : "none");
            }
        }
    }
    return out;
}

// Damaged copies of a sound archive are imported over an installed region with the same id. Each
// copy must either be refused with the installed file left untouched, or go in only if every tile
// reads as it does in the sound archive.
TEST_F(MapsImport, DamagedCopiesNeverReplaceAnInstalledRegion) {
    const std::string good = fuzz_archive();
    maps_test::write_bytes(root / "good.pmtiles", good);
    // Reference reading of all 85 tiles, which any installed copy must match exactly.
    const std::vector<std::string> good_tiles = all_tiles(root / "good.pmtiles");
    fs::create_directories(folder);
    const std::string installed = maps_test::region_archive({30, 50, 40, 60}, "installed");
    maps_test::write_bytes(folder / "fuzz.pmtiles", installed);
    make(config());

    std::vector<std::pair<std::string, std::string>> damaged;
    // Truncations every 13 bytes, starting with an empty file at cut 0. The full size is never
    // reached, so every copy here is short.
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
        // The flipped bit follows the position: byte 9 flips bit 1 (mask 2), and byte 10 flips bit
        // 2 (mask 4).
        flipped[at] = static_cast<char>(flipped[at] ^ (1 << (at % 8)));
        damaged.emplace_back(fmt::format("bit {} of byte {} flipped", at % 8, at), flipped);
    }
    for (std::size_t at = 0; at < good.size(); at += 24) {
        // Skips any 32-byte window that touches byte 97 or 98. The window at 72 covers bytes 72 to
        // 103 and is skipped, as is the one at 96; the window at 48 ends at 79 and the one at 120
        // starts after 98, so both are kept.
        if (at <= 98 && at + 32 > 97) {
            continue;  // the compression bytes, as above
        }
        std::string zeroed = good;
        // The window is clipped at the end of the archive, so the last window never writes past
        // it.
        std::fill_n(zeroed.begin() + static_cast<std::ptrdiff_t>(at),
                    std::min<std::size_t>(32, good.size() - at), '\0');
        damaged.emplace_back(fmt::format("32 bytes zeroed at {}", at), zeroed);
    }

    // Counts refused copies; more than half of all copies must be refused.
    std::size_t refused = 0;
    // Files are removed before they are written again: a truncation makes the
    // file system flush the old content first, which costs milliseconds.
    for (const auto& [name, bytes] : damaged) {
        // Every copy uses the same name, fuzz.pmtiles, so its id is the installed region's.
        fs::remove(stick("fuzz.pmtiles"));
        maps_test::write_bytes(stick("fuzz.pmtiles"), bytes);
        auto r = maps_import(*maps, {stick("fuzz.pmtiles")});
        // Whatever the outcome, only fuzz.pmtiles stays in the folder, with no partial or
        // temporary file beside it.
        EXPECT_EQ(folder_names(), std::vector<std::string>{"fuzz.pmtiles"}) << name;
        if (!r) {
            ++refused;
            const std::string text = display_text(r.error());
            EXPECT_TRUE(text.starts_with("Не все карты удалось поставить:\nfuzz.pmtiles: "))
                << name;
            // Each failing file takes exactly one line below the heading, so the whole text has
            // exactly one line break.
            EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << name << ": one line";
            // ASSERT stops at the first copy that changed the installed region, because later
            // copies would start from a broken state.
            ASSERT_EQ(maps_test::read_bytes(folder / "fuzz.pmtiles"), installed) << name;
            continue;
        }
        // What goes in must read as the sound archive does, tile for tile
        // (a flip in a header field the reader does not use, or in a gzip
        // header's time stamp, changes nothing).
        ASSERT_EQ(all_tiles(folder / "fuzz.pmtiles"), good_tiles) << name << " was installed";
        // An accepted copy has replaced the installed archive. The original goes back and the
        // store is rescanned, so the next copy meets the same starting point.
        fs::remove(folder / "fuzz.pmtiles");
        maps_test::write_bytes(folder / "fuzz.pmtiles", installed);
        maps->store().rescan();
    }
    EXPECT_GT(refused, damaged.size() / 2)
        << good.size() << " bytes, " << damaged.size() << " copies";
    // The region still answers its tiles.
    EXPECT_EQ(installed_ids(), std::vector<std::string>{"fuzz"});
    // The restored region still serves tile 0/0/0 from the Detail source.
    EXPECT_TRUE(maps->store().tile(::maps::store::Source::Detail, 0, 0, 0)->has_value());
}

// The digest matches, so the refusal comes from reading the archive itself, and the folder stays
// empty afterwards.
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
    EXPECT_EQ(display_text(r.error()),
              fmt::format("Не все карты удалось поставить:\ncut.pmtiles: файл карты {} повреждён",
                          stick("cut.pmtiles")));
    // The folder is still empty: the refused file leaves no copy behind.
    EXPECT_TRUE(fs::is_empty(folder));
}

// A forked child runs the copy task under a 64 KiB RLIMIT_FSIZE. Its exit status reports whether
// the task failed at the Copy step with the system's own text. The parent then checks that
// big.part is gone and that the big.pmtiles already installed still holds moscow.
TEST_F(MapsImport, FailedCopyLeavesNoPartialFile) {
    // A file-size limit below the archive's size stands for a full disk.
    const std::string big = maps_test::region_archive({35, 54, 40, 57}, "big", 6, 200000);
    maps_test::write_bytes(stick("big.pmtiles"), big);
    fs::create_directories(folder);
    maps_test::write_bytes(folder / "big.pmtiles", moscow);
    // Forking keeps the file-size limit in the child, so the test process itself is not limited.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // With SIGXFSZ ignored, a write past the limit fails with EFBIG (os error 27) instead of
        // killing the child.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{65536, 65536};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // The task is called directly, with big.part as the partial path next to the final file.
        auto reason = import_map_file_task(stick("big.pmtiles"), folder / "big.part",
                                           folder / "big.pmtiles", std::nullopt);
        ::_exit(!reason && reason.error().kind == ImportTaskFailure::Kind::Copy &&
                        display_text(reason.error()) == "File too large (os error 27)"
                    ? 0
                    : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A death by signal would mean the write past the limit killed the child instead of failing.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the copy's failure is the system's text";
    // The partial file named for the task is removed after the failed copy.
    EXPECT_FALSE(fs::exists(folder / "big.part"));
    EXPECT_EQ(maps_test::read_bytes(folder / "big.pmtiles"), moscow);
}

// Each case starts from a cleared folder and a freshly made maps, and both cases end with moscow
// installed.
TEST_F(MapsImport, TheFoldersOwnFilesImportWithoutHarm) {
    // The copy goes to a file of its own, so a source in the maps folder is
    // never truncated: not the partial file, not the installed file itself.
    fs::create_directories(folder);
    const struct {
        const char* name;
        std::string source;
        std::vector<std::string> left;
    } cases[] = {
        {"the partial file", "moscow.part", {"moscow.part", "moscow.pmtiles"}},
        {"the installed file", "moscow.pmtiles", {"moscow.pmtiles"}},
    };
    for (const auto& c : cases) {
        // fs::remove returns false rather than throwing when the file is absent, so these calls
        // are harmless on the first pass.
        fs::remove(folder / "moscow.part");
        fs::remove(folder / "moscow.pmtiles");
        maps_test::write_bytes(folder / c.source, moscow);
        make(config());
        auto r = maps_import(*maps, {(folder / c.source).string()});
        ASSERT_TRUE(r) << c.name << ": " << display_text(r.error());
        EXPECT_EQ(installed_ids(), std::vector<std::string>{"moscow"}) << c.name;
        EXPECT_EQ(maps_test::read_bytes(folder / c.source), moscow) << c.name;
        EXPECT_EQ(maps_test::read_bytes(folder / "moscow.pmtiles"), moscow) << c.name;
        // Importing the partial file leaves it in place next to the new moscow.pmtiles.
        EXPECT_EQ(folder_names(), c.left) << c.name;
    }
}

// Only type 1, the vector type, installs. Every other value, whether a known raster format or an
// unknown type, is refused with a message naming the kind. In each refused case the installed
// archive, the folder and the store's ids stay as they were.
TEST_F(MapsImport, ArchivesOfTilesTheMapCannotDrawAreRefused) {
    // The reference implementation's one-tile vector archive, and copies of it
    // that declare another tile type (byte 99 of the header).
    const std::string fixture = maps_test::read_bytes(fs::path(TRELVANIS_SHARED_DATA) / "pmtiles" /
                                                      "fixtures" / "test_fixture_1.pmtiles");
    ASSERT_GT(fixture.size(), 127u);
    // The unmodified fixture must already be vector; otherwise the type 1 case would not test an
    // untouched file.
    ASSERT_EQ(fixture[99], 1) << "a vector archive";
    fs::create_directories(folder);
    const std::string installed = maps_test::region_archive({30, 50, 40, 60}, "installed");
    const struct {
        std::uint8_t type;
        const char* kind;  // nullptr: installed
    } cases[] = {
        {1, nullptr},
        {0, "неизвестного типа"},
        {2, "в формате PNG"},
        {3, "в формате JPEG"},
        {4, "в формате WebP"},
        {5, "в формате AVIF"},
        {6, "в формате MapLibre Tile (MLT)"},
        {7, "неизвестного типа"},
    };
    for (const auto& c : cases) {
        // The installed archive is restored on every pass, because the type 1 case replaces it
        // with the fixture.
        maps_test::write_bytes(folder / "fixture.pmtiles", installed);
        std::string bytes = fixture;
        bytes[99] = static_cast<char>(c.type);
        maps_test::write_bytes(stick("fixture.pmtiles"), bytes);
        make(config());
        auto r = maps_import(*maps, {stick("fixture.pmtiles")});
        if (!c.kind) {
            ASSERT_TRUE(r) << display_text(r.error());
            // The accepted case installs the fixture's bytes unchanged.
            EXPECT_EQ(maps_test::read_bytes(folder / "fixture.pmtiles"), fixture);
            continue;
        }
        ASSERT_FALSE(r) << int(c.type);
        EXPECT_EQ(display_text(r.error()),
                  fmt::format("Не все карты удалось поставить:\nfixture.pmtiles: {} — тайлы этой "
                              "карты {}, а программа показывает только векторные тайлы MVT",
                              stick("fixture.pmtiles"), c.kind));
        EXPECT_EQ(maps_test::read_bytes(folder / "fixture.pmtiles"), installed) << int(c.type);
        EXPECT_EQ(folder_names(), std::vector<std::string>{"fixture.pmtiles"}) << int(c.type);
        EXPECT_EQ(installed_ids(), std::vector<std::string>{"fixture"}) << int(c.type);
    }
}

// Each case is a default writer's archive holding one tile at 2/2/1, so the tile's leading bytes
// alone decide whether it is accepted.
TEST_F(MapsImport, ArchivesLabelledVectorWhoseTilesAreNotAreRefused) {
    // Gzip tiles declared vector tiles (the header's default), as a raster
    // source cut as vector comes out; only what the first tiles hold tells.
    using namespace std::string_literals;
    fs::create_directories(folder);
    const std::string installed = maps_test::region_archive({30, 50, 40, 60}, "installed");
    const struct {
        std::string tile;
        const char* kind;  // nullptr: installed
    } cases[] = {
        {maps_test::vector_tile("water"), nullptr},
        {"\x89PNG\r\n\x1a\n\0\0\0\rIHDR"s, "в формате PNG"},
        {"\xff\xd8\xff\xe0\0\x10JFIF"s, "в формате JPEG"},
        {"RIFF\x24\0\0\0WEBPVP8 "s, "в формате WebP"},
        {"no tile at all", "неизвестного типа"},
    };
    for (const auto& c : cases) {
        // Labels any failure with the case, or with vector for the accepted one.
        SCOPED_TRACE(c.kind ? c.kind : "vector");
        maps_test::write_bytes(folder / "raster.pmtiles", installed);
        maps::pmtiles::Writer w;
        w.add_tile(2, 2, 1, c.tile);
        maps_test::write_bytes(stick("raster.pmtiles"), w.build());
        make(config());
        auto r = maps_import(*maps, {stick("raster.pmtiles")});
        if (!c.kind) {
            ASSERT_TRUE(r) << display_text(r.error());
            continue;
        }
        ASSERT_FALSE(r);
        EXPECT_EQ(display_text(r.error()),
                  fmt::format("Не все карты удалось поставить:\nraster.pmtiles: {} — тайлы этой "
                              "карты {}, а программа показывает только векторные тайлы MVT",
                              stick("raster.pmtiles"), c.kind));
        // A refused archive leaves the installed one and the folder as they were.
        EXPECT_EQ(maps_test::read_bytes(folder / "raster.pmtiles"), installed);
        EXPECT_EQ(folder_names(), std::vector<std::string>{"raster.pmtiles"});
    }
}

// Two runs under the same 64 KiB file-size limit. First, the command-line program with SIGXFSZ at
// its default must exit with status 1 instead of dying, leaving the folder empty. Then a child
// running the task alone is killed by SIGXFSZ mid-copy and leaves its temporary behind, which a
// later maps_state call of the program removes.
TEST_F(MapsImport, SizeLimitFailsTheProgramsImportAndAKilledOnesCopyGoesAtTheNextStart) {
    const std::string big = maps_test::region_archive({35, 54, 40, 57}, "big", 6, 200000);
    maps_test::write_bytes(stick("big.pmtiles"), big);
    // The arguments are one JSON object, {"paths": [...]}, passed as a single argv entry.
    const std::string args = nlohmann::json{{"paths", {stick("big.pmtiles")}}}.dump();
    const std::string data = root.string();
    // Below the archive's size; the child leaves the signal at its default, so
    // the program must answer the limit itself rather than be killed by it.
    const rlimit limit{65536, 65536};

    // ppk-invoke under the limit: the copy's failure is answered, nothing stays.
    const pid_t program = ::fork();
    ASSERT_GE(program, 0);
    if (program == 0) {
        std::signal(SIGXFSZ, SIG_DFL);
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // Standard output goes to /dev/null so the program's answer does not mix with the test's
        // output; standard error is left as it is.
        const int quiet = ::open("/dev/null", O_WRONLY);
        ::dup2(quiet, 1);
        ::execl(PPK_INVOKE, "ppk-invoke", "--data-dir", data.c_str(), "maps_import", args.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(program, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 1) << "the import's rejection";
    EXPECT_TRUE(folder_names().empty());

    // An import killed in the middle of the copy (the signal at its default
    // ends this child as a kill would) leaves its own copy, cut short, and no
    // partial file that a download would take for one of its own and resume.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_DFL);
        ::setrlimit(RLIMIT_FSIZE, &limit);
        (void)import_map_file_task(stick("big.pmtiles"), import_copy_path(folder, "big"),
                                   folder / "big.pmtiles", std::nullopt);
        ::_exit(0);
    }
    ::waitpid(child, &status, 0);
    // Death by SIGXFSZ shows the limit was hit inside the copy, before the task could clean up
    // after itself.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
    const auto names = folder_names();
    ASSERT_EQ(names.size(), 1u);
    const std::string copy = names[0];
    // import_copy_path gives a hidden name: a dot, the final file name, the program's mark, the
    // process id, then a dash and a suffix. The pid here is the killed child's.
    EXPECT_TRUE(copy.starts_with(fmt::format(".big.pmtiles.trelvanis-ppk.{}-", child))) << copy;
    // The file holds exactly 65536 bytes, the most the limit let the child write.
    EXPECT_EQ(fs::file_size(folder / copy), 65536u);

    // The next start (a new process) removes it.
    FILE* state = ::popen(
        fmt::format("'{}' --data-dir '{}' maps_state '{{}}' > /dev/null 2>&1", PPK_INVOKE, data)
            .c_str(),
        "r");
    ASSERT_TRUE(state);
    EXPECT_EQ(::pclose(state), 0);
    EXPECT_TRUE(folder_names().empty());
}

// At start, make removes only the program's own stale temporaries. These are regular files named
// with a dot, a file name, the mark, a numeric pid, a dash, a number and .tmp. A file of an ended
// process goes whatever its age, and so does an old file carrying this process's pid. A fresh file
// of a running process stays, as do directories and any name off the pattern.
TEST_F(MapsImport, StaleTemporariesAreRemovedAtStartAndNothingElse) {
    // An id of a process that has ended.
    const pid_t ended = ::fork();
    ASSERT_GE(ended, 0);
    if (ended == 0) {
        ::_exit(0);
    }
    ::waitpid(ended, nullptr, 0);
    // The parent process is alive throughout the test, which gives a pid known to be running.
    const pid_t running = ::getppid();
    fs::create_directories(folder);
    // Files marked old are dated an hour back; fresh ones keep the time they were written.
    const auto before_start = fs::file_time_type::clock::now() - std::chrono::hours(1);
    const struct {
        std::string name;
        // old: back-dated; folder: created as a directory instead of a file; removed: expected
        // gone after start.
        bool old, folder, removed;
    } cases[] = {
        {fmt::format(".big.pmtiles.trelvanis-ppk.{}-0.tmp", ended), true, false, true},
        {fmt::format(".catalog.json.trelvanis-ppk.{}-12.tmp", ended), true, false, true},
        {fmt::format(".big.pmtiles.trelvanis-ppk.{}-0.tmp", ::getpid()), true, false, true},
        // Written since the running process began: its own, so kept.
        {fmt::format(".big.pmtiles.trelvanis-ppk.{}-1.tmp", running), false, false, false},
        {fmt::format(".fresh.pmtiles.trelvanis-ppk.{}-0.tmp", ended), false, false, true},
        {fmt::format(".dir.trelvanis-ppk.{}-0.tmp", ended), true, true, false},
        // Without the program's mark: not one of its temporaries.
        {fmt::format(".big.pmtiles.{}-0.tmp", ended), true, false, false},
        {fmt::format("big.pmtiles.trelvanis-ppk.{}-0.tmp", ended), true, false, false},
        {fmt::format(".trelvanis-ppk.{}-0.tmp", ended), true, false, false},
        {fmt::format(".big.pmtiles.trelvanis-ppk.{}-x.tmp", ended), true, false, false},
        {fmt::format(".big.pmtiles.trelvanis-ppk.+{}-0.tmp", ended), true, false, false},
        {"big.part", true, false, false},
        {".notes.tmp", true, false, false},
    };
    for (const auto& c : cases) {
        if (c.folder) {
            fs::create_directory(folder / c.name);
        } else {
            maps_test::write_bytes(folder / c.name, "left over");
        }
        if (c.old) {
            // The time is set after the write, because writing would refresh it.
            fs::last_write_time(folder / c.name, before_start);
        }
    }
    // The cleanup happens during make alone, with no import called.
    make(config());
    for (const auto& c : cases) {
        EXPECT_EQ(fs::exists(folder / c.name), !c.removed) << c.name;
    }
}

// The error shows the name quoted with the NUL escaped as \0, followed by the library's own text,
// and the installed old archive is left as it was.
TEST_F(MapsImport, PathWithANulByteIsRefused) {
    // The system would see "moscow.pmtiles" and the copy would skip the
    // partial file, going straight over the installed region.
    fs::create_directories(folder);
    const std::string old = maps_test::region_archive({10, 10, 20, 20}, "old");
    maps_test::write_bytes(folder / "moscow.pmtiles", old);
    make(config());
    // std::string keeps the embedded NUL, while C-level file calls stop at it.
    const std::string with_nul = stick("moscow.pmtiles") + std::string(1, '\0') + ".txt";
    auto r = maps_import(*maps, {with_nul});
    ASSERT_FALSE(r);
    EXPECT_EQ(display_text(r.error()),
              fmt::format("Не все карты удалось поставить:\n\"moscow.pmtiles\\0.txt\": не удалось "
                          "прочитать {}: file name contained an unexpected NUL byte",
                          with_nul));
    EXPECT_EQ(maps_test::read_bytes(folder / "moscow.pmtiles"), old);
    EXPECT_EQ(maps_test::read_bytes(folder / "moscow.pmtiles"), old);
}

// Each bad name gets the same refusal text, with no copy made, while tver.map in the same call
// still installs.
TEST_F(MapsImport, NamesTheCatalogueRefusesAreRefused) {
    // Installed, they would be the hidden files ".", "" and ".hidden" no
    // command lists, or an id with a line break; the good file still goes in.
    const std::string refused =
        ": имя файла не годится для карты: оно не может быть пустым, начинаться с точки или "
        "содержать управляющие символы";
    // A name with a control character shows quoted and escaped, so that each
    // file keeps its one line.
    const struct {
        std::string name, shown;
    } names[] = {{"..pmtiles", "..pmtiles"},
                 {".pmtiles", ".pmtiles"},
                 {".hidden.pmtiles", ".hidden.pmtiles"},
                 {"x\ny.pmtiles", R"("x\ny.pmtiles")"},
                 {"tab\tbed.pmtiles", R"("tab\tbed.pmtiles")"}};
    std::vector<std::string> paths;
    std::string expected = "Не все карты удалось поставить:";
    for (const auto& [name, shown] : names) {
        maps_test::write_bytes(stick(name), moscow);
        paths.push_back(stick(name));
        // Expected lines follow the order of the paths, one per file.
        expected += "\n" + shown + refused;
    }
    paths.push_back(stick("tver.map"));
    make(config());
    auto r = maps_import(*maps, paths);
    ASSERT_FALSE(r);
    EXPECT_EQ(display_text(r.error()), expected);
    // None of the bad names leaves a file in the folder, so only tver is installed.
    EXPECT_EQ(installed_ids(), std::vector<std::string>{"tver"});
    EXPECT_EQ(folder_names(), std::vector<std::string>{"tver.pmtiles"});
}

TEST_F(MapsImport, OnlyRegularFilesAreRead) {
    // A FIFO as the picked file, as the companion catalogue and in the maps
    // folder: none may block the import or the state.
    fs::create_directories(root / "fifo");
    // made() reports whether each FIFO was created; the test stops if any is missing.
    testing_support::LateFifo picked(root / "stick" / "pipe.pmtiles");
    testing_support::LateFifo companion(root / "fifo" / "regions.json");
    fs::create_directories(folder);
    testing_support::LateFifo stray(folder / "stray.pmtiles");
    ASSERT_TRUE(picked.made() && companion.made() && stray.made());
    maps_test::write_bytes(root / "fifo" / "tver.pmtiles", tver);
    // r starts as a failure so that it holds a value before the lambda, which captures it by
    // reference, assigns the import's result.
    support::Result<MapsState, ImportFailure> r = support::fail(ImportFailure{});
    // Both make and the import run inside answers_at_once, whose result must be true.
    EXPECT_TRUE(testing_support::answers_at_once([&] {
        make(config());
        r = maps_import(*maps, {picked.path().string(), (root / "fifo" / "tver.pmtiles").string(),
                                "/dev/zero"});
    }));
    ASSERT_FALSE(r);
    // /dev/zero is reported under the name zero and, like the picked FIFO, is refused as not a
    // PMTiles version 3 file.
    EXPECT_EQ(display_text(r.error()),
              fmt::format("Не все карты удалось поставить:\n"
                          "pipe.pmtiles: {} — не файл карты PMTiles версии 3\n"
                          "zero: /dev/zero — не файл карты PMTiles версии 3",
                          picked.path().string()));
    // tver from the fifo folder still installs, even though its companion regions.json is a FIFO.
    EXPECT_EQ(installed_ids(), std::vector<std::string>{"tver"});
}

}  // namespace

// Each ImportFileFailure renders as its file name, a colon and its text. BadName, Downloading and
// Importing supply their own text and need no detail. An ImportFailure of kind Files puts the
// heading first and adds one line per file, while kind Stopped shows its detail alone.
TEST(ImportFailureText, EachKind) {
    using K = ImportFileFailure::Kind;
    const struct {
        ImportFileFailure failure;
        std::string text;
    } files[] = {
        {{K::Unopened, "a.pmtiles", "не архив PMTiles"}, "a.pmtiles: не архив PMTiles"},
        {{K::Undrawable, "b.pmtiles", "растровые тайлы"}, "b.pmtiles: растровые тайлы"},
        {{K::BadName, ".pmtiles", {}},
         ".pmtiles: имя файла не годится для карты: оно не может быть пустым, начинаться с "
         "точки или содержать управляющие символы"},
        {{K::Downloading, "c.pmtiles", {}}, "c.pmtiles: Эта карта уже скачивается."},
        {{K::Importing, "d.pmtiles", {}}, "d.pmtiles: Эта карта сейчас ставится из файла."},
        {{K::NotInstalled, "e.pmtiles", "No space left on device (os error 28)"},
         "e.pmtiles: No space left on device (os error 28)"},
    };
    // files starts empty and is filled in the loop, so the joined text follows the order of the
    // pushes.
    ImportFailure all{ImportFailure::Kind::Files, {}, {}};
    std::string expected = "Не все карты удалось поставить:";
    for (const auto& f : files) {
        EXPECT_EQ(display_text(f.failure), f.text);
        all.files.push_back(f.failure);
        expected += "\n" + f.text;
    }
    EXPECT_EQ(display_text(all), expected);
    EXPECT_EQ(display_text(ImportFailure{ImportFailure::Kind::Stopped, {}, "bad_alloc"}),
              "bad_alloc");
}

// Kinds that carry a system message show it verbatim, Mismatch has fixed text, and Damaged builds
// its text from the path in its PmtilesError.
TEST(ImportFailureText, EachStepOfTheCopy) {
    using K = ImportTaskFailure::Kind;
    const std::string no_space = "No space left on device (os error 28)";
    const ::maps::pmtiles::PmtilesError corrupt{
        ::maps::pmtiles::PmtilesError::Kind::Corrupt, "/media/stick/e.pmtiles", {}};
    const struct {
        ImportTaskFailure failure;
        std::string text;
    } steps[] = {
        {{K::Folder, no_space, {}}, no_space},
        {{K::Copy, no_space, {}}, no_space},
        {{K::Digest, "Input/output error (os error 5)", {}}, "Input/output error (os error 5)"},
        {{K::Mismatch, {}, {}}, "не сходится контрольная сумма — файл повреждён"},
        {{K::Damaged, {}, corrupt}, "файл карты /media/stick/e.pmtiles повреждён"},
        {{K::Rename, no_space, {}}, no_space},
    };
    // Each step's text is checked on its own, with no heading added.
    for (const auto& s : steps)
        EXPECT_EQ(display_text(s.failure), s.text);
}
