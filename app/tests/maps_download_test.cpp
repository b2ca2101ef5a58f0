// Downloads and the catalogue refresh against local HTTP servers.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <future>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "commands/offline_maps/download.hpp"
#include "commands/offline_maps/import.hpp"
#include "commands/standard_table.hpp"
#include "http_test_server.hpp"
#include "lib/command_table.hpp"
#include "lib/runtime.hpp"
#include "maps_test_support.hpp"
#include "tls_test_server.hpp"

namespace {

using namespace commands::offline_maps;
using net_test::file_reply;
using net_test::HttpReply;
using net_test::HttpRequest;
using net_test::TestServer;
namespace fs = std::filesystem;

// Builds a reply with the given status whose body just repeats the reason phrase.
HttpReply status_reply(int status, const char* reason) {
    HttpReply r;
    r.status = status;
    r.reason = reason;
    r.body = reason;
    return r;
}

// Fixture with one catalogue row, r1, whose size and digest match the generated archive exactly;
// tests that need other values rewrite the catalogue with save_catalog or by hand.
class MapsDownload : public maps_test::MapsFixture {
  protected:
    void SetUp() override {
        MapsFixture::SetUp();
        fs::create_directories(folder);
        archive = maps_test::region_archive({36, 50, 38, 52}, "r1", 6, 200'000);
        save_catalog(archive.size(), maps_test::sha256_hex(archive));
    }

    void save_catalog(std::uint64_t size, const std::string& sha) {
        maps_test::write_bytes(folder / "catalog.json",
                               maps_test::catalog_json({{"r1", "r1.pmtiles", size, sha}}));
    }

    // Turns the recorded app events into progress records, and fails the test if any event has
    // another name, so a download emits only maps:progress here.
    std::vector<Progress> progress() {
        std::vector<Progress> out;
        for (const auto& e : app.events()) {
            EXPECT_EQ(e.name, "maps:progress");
            auto j = nlohmann::json::parse(e.payload);
            out.push_back({j["id"], j["received"], j["total"]});
        }
        return out;
    }

    // The partial file that stays between attempts, in the same folder as the installed
    // r1.pmtiles.
    fs::path part() const { return folder / "r1.part"; }

    // Installed means that r1 is the only installed id, its file equals the served archive byte
    // for byte, and no partial file is left.
    void expect_installed() {
        EXPECT_EQ(installed_ids(), std::vector<std::string>{"r1"});
        EXPECT_EQ(maps_test::read_bytes(folder / "r1.pmtiles"), archive);
        EXPECT_FALSE(fs::exists(part()));
    }

    // The region archive that the test servers serve and the catalogue describes.
    std::string archive;
};

// A first download sends no Range and no Accept-Encoding header, makes exactly one request, and
// reports progress with the catalogue size as total, growing strictly and ending at the full size.
TEST_F(MapsDownload, FreshDownloadInstallsAndReportsProgress) {
    TestServer server([&](const HttpRequest& req) {
        EXPECT_EQ(req.target, "/maps/r1.pmtiles");
        return file_reply(archive, req);
    });
    make(config({server.base()}));
    auto state = maps_download(*maps, "r1");
    ASSERT_TRUE(state) << display_text(state.error());
    expect_installed();
    ASSERT_EQ(state->installed.size(), 1u);
    EXPECT_TRUE(state->downloading.empty());
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].headers.count("range"), 0u);
    EXPECT_EQ(requests[0].headers.count("accept-encoding"), 0u);
    auto p = progress();
    ASSERT_FALSE(p.empty());
    EXPECT_EQ(p.back().received, archive.size());
    for (std::size_t i = 0; i < p.size(); ++i) {
        EXPECT_EQ(p[i].id, "r1");
        EXPECT_EQ(p[i].total, archive.size());
        if (i) {
            EXPECT_GT(p[i].received, p[i - 1].received);
        }
    }
}

// The file name is percent-encoded byte by byte, with UTF-8 for non-ASCII, while the slash stays a
// path separator: space, #, %, ?, ё and + all become escapes.
TEST_F(MapsDownload, FileNameGoesIntoTheAddressPercentEncoded) {
    maps_test::write_bytes(folder / "catalog.json",
                           maps_test::catalog_json({{"r1", "sub/r1 #%?ё+.pmtiles", archive.size(),
                                                     maps_test::sha256_hex(archive)}}));
    TestServer server([&](const HttpRequest& req) {
        EXPECT_EQ(req.target, "/maps/sub/r1%20%23%25%3F%D1%91%2B.pmtiles");
        return file_reply(archive, req);
    });
    make(config({server.base()}));
    auto state = maps_download(*maps, "r1");
    ASSERT_TRUE(state) << display_text(state.error());
    expect_installed();
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(MapsDownload, ResumesFromThePartialFile) {
    // 206 appends and counts from the partial length; 200 (range ignored) and
    // a 206 that starts elsewhere start again from zero.
    struct Case {
        const char* name;
        bool honour_range;
        bool wrong_start;
        bool appended;
    };
    // Each case starts from the first 1000 bytes as partial file and a new Maps object with a
    // fresh event recorder, so its first progress event shows where counting began.
    for (auto c : {Case{"206", true, false, true}, Case{"200", false, false, false},
                   Case{"206 from 0", true, true, false}}) {
        SCOPED_TRACE(c.name);
        fs::remove(folder / "r1.pmtiles");
        maps_test::write_bytes(part(), archive.substr(0, 1000));
        TestServer server([&](const HttpRequest& req) {
            if (c.wrong_start) {
                // Ignores the request's Range and sends the whole archive as a 206 whose
                // Content-Range starts at 0, so the client must not append it to the 1000 bytes it
                // holds.
                HttpReply r = file_reply(archive, HttpRequest{});
                r.status = 206;
                r.headers.push_back(
                    {"Content-Range",
                     fmt::format("bytes 0-{}/{}", archive.size() - 1, archive.size())});
                return r;
            }
            return file_reply(archive, req, c.honour_range);
        });
        testing_support::RecordingApp fresh;
        maps = Maps::create_at(&fresh, std::nullopt, folder, config({server.base()}));
        auto state = maps_download(*maps, "r1");
        ASSERT_TRUE(state) << display_text(state.error());
        expect_installed();
        auto requests = server.requests();
        ASSERT_EQ(requests.size(), 1u);
        // The request asks for the bytes after the partial file in every case, whatever the server
        // then does.
        EXPECT_EQ(requests[0].headers["range"], "bytes=1000-");
        EXPECT_EQ(requests[0].headers.count("accept-encoding"), 0u);
        auto events = fresh.events();
        ASSERT_FALSE(events.empty());
        auto first = nlohmann::json::parse(events.front().payload)["received"].get<std::uint64_t>();
        // Appended: the first count already includes the 1000 kept bytes. Restarted: counting
        // begins anew and its first value is below the full size.
        if (c.appended) {
            EXPECT_GT(first, 1000u);
        } else {
            EXPECT_LT(first, archive.size());
            EXPECT_NE(first, 1000u + (archive.size() - 1000));
        }
        EXPECT_EQ(nlohmann::json::parse(events.back().payload)["received"].get<std::uint64_t>(),
                  archive.size());
    }
}

// A zero-length partial file counts as none: no Range header is sent.
TEST_F(MapsDownload, EmptyPartialFileSendsNoRange) {
    maps_test::write_bytes(part(), "");
    TestServer server([&](const HttpRequest& req) { return file_reply(archive, req); });
    make(config({server.base()}));
    ASSERT_TRUE(maps_download(*maps, "r1"));
    EXPECT_EQ(server.requests().at(0).headers.count("range"), 0u);
    expect_installed();
}

// A 503 from the first address moves on to the next one, and the first address is asked only once.
TEST_F(MapsDownload, SecondBaseAddressAfterA503) {
    TestServer down([](const HttpRequest&) { return status_reply(503, "Service Unavailable"); });
    TestServer up([&](const HttpRequest& req) { return file_reply(archive, req); });
    make(config({down.base(), up.base()}));
    auto state = maps_download(*maps, "r1");
    ASSERT_TRUE(state) << display_text(state.error());
    expect_installed();
    EXPECT_EQ(down.requests().size(), 1u);
}

// Once every address has failed, the message describes the last failure: a status when the last
// address answered, a connection failure when nothing listened, and a separate message for an
// empty list. No failure leaves anything installed or listed as downloading.
TEST_F(MapsDownload, AnswersTheLastAddressFailure) {
    TestServer down1([](const HttpRequest&) { return status_reply(503, "Service Unavailable"); });
    TestServer down2([](const HttpRequest&) { return status_reply(503, "Service Unavailable"); });
    // A port nobody listens on: bound and closed again.
    std::string closed_base;
    {
        // Binding a server and then destroying it yields a port that nobody listens on.
        TestServer gone([](const HttpRequest&) { return HttpReply{}; });
        closed_base = gone.base();
    }
    struct Case {
        std::vector<std::string> bases;
        const char* message;
    };
    const Case cases[] = {
        {{down1.base(), down2.base()}, "Сервер ответил 503 Service Unavailable на запрос карты."},
        {{down1.base(), closed_base},
         "Не удалось связаться с сервером. Проверьте подключение к интернету."},
        {{}, "Список адресов сервера пуст."},
    };
    for (const auto& c : cases) {
        make(config(c.bases));
        auto r = maps_download(*maps, "r1");
        ASSERT_FALSE(r);
        EXPECT_EQ(display_text(r.error()), c.message);
        EXPECT_TRUE(installed_ids().empty());
        EXPECT_TRUE(maps->downloading().empty());
    }
}

// The slow server sends 5000 body bytes and then goes silent for 4 s. The download ends as a
// time-out with the bytes kept, the partial file holds exactly those 5000 bytes, and the spare
// address is never asked once the body has begun.
TEST_F(MapsDownload, ReadTimeOutMidBodyKeepsThePartialFile) {
    TestServer slow([&](const HttpRequest& req) {
        HttpReply r = file_reply(archive, req);
        r.stall_after = 5000;
        r.stall = std::chrono::milliseconds(4000);
        return r;
    });
    TestServer spare([&](const HttpRequest& req) { return file_reply(archive, req); });
    make(config({slow.base(), spare.base()}));
    auto r = maps_download(*maps, "r1");
    ASSERT_FALSE(r);
    EXPECT_EQ(display_text(r.error()),
              "Сервер не отвечает. Проверьте подключение к интернету. Скачанное сохранено, можно "
              "продолжить.");
    EXPECT_EQ(fs::file_size(part()), 5000u);
    EXPECT_TRUE(spare.requests().empty());
    EXPECT_TRUE(installed_ids().empty());
}

TEST_F(MapsDownload, DrippingServerEndsAtTheLowSpeedAndTheFileStays) {
    // A byte every 20 ms never meets the read time-out.
    TestServer drip([&](const HttpRequest& req) {
        HttpReply r = file_reply(archive, req);
        r.piece = 1;
        r.pause = std::chrono::milliseconds(20);
        return r;
    });
    // One byte every 20 ms is about 50 bytes a second; with a 300 ms low-speed window the download
    // ends as a time-out, and the partial file holds a correct prefix of the archive.
    auto cfg = config({drip.base()});
    cfg.low_speed_window = std::chrono::milliseconds(300);
    make(cfg);
    auto r = maps_download(*maps, "r1");
    ASSERT_FALSE(r);
    EXPECT_EQ(display_text(r.error()),
              "Сервер не отвечает. Проверьте подключение к интернету. Скачанное сохранено, можно "
              "продолжить.");
    ASSERT_TRUE(fs::exists(part()));
    const std::string kept = maps_test::read_bytes(part());
    EXPECT_EQ(kept, archive.substr(0, kept.size()));
    EXPECT_TRUE(installed_ids().empty());
}

// The slow phase sends 20,000 bytes every 300 ms, slow enough to cancel mid-body; result starts as
// a failure and is overwritten when the download thread returns.
TEST_F(MapsDownload, CancelKeepsThePartialFileAndTheNextDownloadResumes) {
    std::atomic<bool> slow{true};
    TestServer server([&](const HttpRequest& req) {
        HttpReply r = file_reply(archive, req);
        if (slow) {
            r.piece = 20'000;
            r.pause = std::chrono::milliseconds(300);
        }
        return r;
    });
    make(config({server.base()}));
    support::Result<MapsState, DownloadFailure> result = support::fail(DownloadFailure{});
    std::thread download([&] { result = maps_download(*maps, "r1"); });
    // Wait (bounded) for the first piece.
    for (int i = 0; i < 500 && app.events().empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_FALSE(app.events().empty());
    // While the download runs, r1 is listed as downloading and a second download of it is refused
    // at once.
    EXPECT_EQ(maps_state(*maps).downloading, std::vector<std::string>{"r1"});
    auto second = maps_download(*maps, "r1");
    ASSERT_FALSE(second);
    EXPECT_EQ(display_text(second.error()), "Эта карта уже скачивается.");
    // maps_cancel answers null; the running download then ends with the stopped message, and its
    // partial file, between zero and the full size, stays.
    EXPECT_EQ(maps_cancel(*maps, "r1"), nullptr);
    download.join();
    ASSERT_FALSE(result);
    EXPECT_EQ(display_text(result.error()), "Скачивание остановлено.");
    EXPECT_TRUE(maps->downloading().empty());
    const auto kept = fs::file_size(part());
    EXPECT_GT(kept, 0u);
    EXPECT_LT(kept, archive.size());

    // With the server fast again, the next download resumes with a Range that starts at the kept
    // length and completes the install.
    slow = false;
    auto resumed = maps_download(*maps, "r1");
    ASSERT_TRUE(resumed) << display_text(resumed.error());
    EXPECT_EQ(server.requests().back().headers["range"], fmt::format("bytes={}-", kept));
    expect_installed();
}

// A stop while the server has gone silent ends the download then, not when
// the read time-out (here far longer than the stall) runs out: the client
// looks at the flag also while no data arrive. The next address is not tried.
struct Stall {
    const char* name;
    // How long the server waits before it sends the answer head.
    std::chrono::milliseconds head_delay;
    std::size_t stall_after;             // body bytes sent before the stall
    std::optional<std::uintmax_t> part;  // the partial file afterwards
};

// Lets googletest print a case by its name.
void PrintTo(const Stall& s, std::ostream* os) {
    *os << s.name;
}

// Runs the stall test once per Stall case, on top of the download fixture.
class MapsDownloadStall : public MapsDownload, public ::testing::WithParamInterface<Stall> {};

TEST_P(MapsDownloadStall, StopEndsTheDownloadWhileTheServerIsSilent) {
    const Stall& c = GetParam();
    // Each case goes silent for 20 s at a different point: before the head, right after it, or
    // after 5000 body bytes.
    TestServer silent([&](const HttpRequest& req) {
        HttpReply r = file_reply(archive, req);
        r.head_delay = c.head_delay;
        r.stall_after = c.stall_after;
        r.stall = std::chrono::seconds(20);
        return r;
    });
    TestServer spare([&](const HttpRequest& req) { return file_reply(archive, req); });
    auto cfg = config({silent.base(), spare.base()});
    // A 60 s read time-out is three times the stall, so only the stop can end the download before
    // the server speaks again.
    cfg.read_timeout = std::chrono::seconds(60);
    make(std::move(cfg));
    support::Result<MapsState, DownloadFailure> result = support::fail(DownloadFailure{});
    std::thread download([&] { result = maps_download(*maps, "r1"); });
    // Wait (bounded) until the server has gone silent: the request is in and
    // what comes before the stall is written.
    auto silent_now = [&] {
        std::error_code ec;
        return !silent.requests().empty() && (!c.part || fs::file_size(part(), ec) == *c.part);
    };
    // Polls for at most 5 s (500 times 10 ms); the file size is read with an error code, so a file
    // not yet created counts as not silent instead of throwing.
    for (int i = 0; i < 500 && !silent_now(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(silent_now());
    EXPECT_EQ(maps_cancel(*maps, "r1"), nullptr);
    download.join();
    ASSERT_FALSE(result);
    EXPECT_EQ(display_text(result.error()), "Скачивание остановлено.");
    EXPECT_TRUE(maps->downloading().empty());
    // Before the head no partial file exists; after the head the file holds exactly the bytes sent
    // before the stall.
    if (c.part) {
        EXPECT_EQ(fs::file_size(part()), *c.part);
    } else {
        EXPECT_FALSE(fs::exists(part()));
    }
    // A stopped download does not fall through to the spare address.
    EXPECT_TRUE(spare.requests().empty());
    EXPECT_TRUE(installed_ids().empty());
}

// The last argument names each instance after its case's name field.
INSTANTIATE_TEST_SUITE_P(
    Silent, MapsDownloadStall,
    ::testing::Values(Stall{"BeforeTheAnswerHead", std::chrono::seconds(20), 0, std::nullopt},
                      Stall{"AtTheStartOfTheBody", std::chrono::milliseconds(0), 0, 0},
                      Stall{"InTheBody", std::chrono::milliseconds(0), 5000, 5000}),
    [](const ::testing::TestParamInfo<Stall>& i) { return std::string(i.param.name); });

// The digest comparison ignores letter case: the upper-case digest still installs r1.
TEST_F(MapsDownload, DigestDecidesWhatIsInstalled) {
    TestServer server([&](const HttpRequest& req) { return file_reply(archive, req); });
    std::string upper = maps_test::sha256_hex(archive);
    for (auto& ch : upper)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));

    save_catalog(archive.size(), upper);
    make(config({server.base()}));
    ASSERT_TRUE(maps_download(*maps, "r1"));
    expect_installed();

    // A wrong digest deletes the partial file and leaves the installed one.
    save_catalog(archive.size(), std::string(64, 'a'));
    // A digest of 64 'a' characters matches none of the served bytes.
    auto r = maps_download(*maps, "r1");
    ASSERT_FALSE(r);
    EXPECT_EQ(display_text(r.error()),
              "Файл карты пришёл повреждённым. Попробуйте скачать ещё раз.");
    EXPECT_FALSE(fs::exists(part()));
    EXPECT_EQ(installed_ids(), std::vector<std::string>{"r1"});

    // A digest vouches for the bytes, not for the archive: a cut-off build
    // listed with its own digest does not replace the installed region.
    std::uint64_t tile_data = 0;  // header bytes 56 to 63
    // Reads header bytes 56 to 63 as a little-endian number, byte 63 the most significant, and
    // cuts the archive five bytes after that value. The cut file gets its own size and digest in
    // the catalogue, so only the archive check can refuse it.
    for (int i = 63; i >= 56; --i)
        tile_data =
            (tile_data << 8) | static_cast<unsigned char>(archive[static_cast<std::size_t>(i)]);
    const std::string cut = archive.substr(0, tile_data + 5);
    TestServer cut_server([&](const HttpRequest& req) { return file_reply(cut, req); });
    save_catalog(cut.size(), maps_test::sha256_hex(cut));
    // A new Maps object sends the download to the server that serves the cut archive.
    maps = commands::offline_maps::Maps::create_at(&app, std::nullopt, folder,
                                                   config({cut_server.base()}));
    r = maps_download(*maps, "r1");
    ASSERT_FALSE(r);
    EXPECT_EQ(display_text(r.error()),
              "Файл карты пришёл повреждённым. Попробуйте скачать ещё раз.");
    expect_installed();
}

// A partial file that already has the catalogue size is checked and installed without any request;
// one that is longer is refused as damaged and deleted, again without a request.
TEST_F(MapsDownload, CompletePartialFileIsInstalledWithoutARequest) {
    TestServer server([&](const HttpRequest& req) { return file_reply(archive, req); });
    make(config({server.base()}));
    maps_test::write_bytes(part(), archive);
    ASSERT_TRUE(maps_download(*maps, "r1"));
    expect_installed();
    maps_test::write_bytes(part(), archive + "extra");
    auto r = maps_download(*maps, "r1");
    ASSERT_FALSE(r);
    EXPECT_EQ(display_text(r.error()),
              "Файл карты пришёл повреждённым. Попробуйте скачать ещё раз.");
    EXPECT_FALSE(fs::exists(part()));
    EXPECT_TRUE(server.requests().empty());
}

// A catalogue size of 0 means no known size: every progress event has total 0, and the digest
// still decides the install.
TEST_F(MapsDownload, SizeZeroAlwaysTransfersWithTotalZero) {
    save_catalog(0, maps_test::sha256_hex(archive));
    TestServer server([&](const HttpRequest& req) { return file_reply(archive, req); });
    make(config({server.base()}));
    ASSERT_TRUE(maps_download(*maps, "r1"));
    expect_installed();
    auto p = progress();
    ASSERT_FALSE(p.empty());
    for (const auto& e : p)
        EXPECT_EQ(e.total, 0u);
}

TEST_F(MapsDownload, NothingBeyondTheRowsSizeIsWritten) {
    // Refused before the body when the head announces more than the row's
    // size; stopped at the size when more comes; the partial file never
    // grows past it, and nothing is installed.
    const std::string junk(300'000, 'j');
    struct Case {
        const char* what;
        std::string kept;  // the partial file before
        std::function<HttpReply(const HttpRequest&)> reply;
        std::uint64_t part_after;  // its length after; 0: none
    };
    // In the first case the announced 10,000,000,000 bytes exceed the row size before any body
    // arrives, so nothing is written. In the second the write stops at exactly the archive size.
    // In the third the Content-Range total exceeds the size, so the 1000 kept bytes stay
    // untouched.
    const Case cases[] = {
        {"a length beyond the size", "",
         [&](const HttpRequest&) {
             HttpReply r;
             r.announce_length = false;
             r.headers.push_back({"Content-Length", "10000000000"});
             r.body = archive + junk;
             return r;
         },
         0},
        {"no length and more than the size", "",
         [&](const HttpRequest&) {
             HttpReply r;
             r.announce_length = false;
             r.body = archive + junk;
             return r;
         },
         archive.size()},
        {"a range whose total is beyond the size", archive.substr(0, 1000),
         [&](const HttpRequest&) {
             HttpReply r;
             r.status = 206;
             r.reason = "Partial Content";
             r.body = archive.substr(1000) + junk;
             r.headers.push_back(
                 {"Content-Range", fmt::format("bytes 1000-{}/{}", archive.size() + junk.size() - 1,
                                               archive.size() + junk.size())});
             return r;
         },
         1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(part());
        if (!c.kept.empty())
            maps_test::write_bytes(part(), c.kept);
        TestServer server(c.reply);
        testing_support::RecordingApp fresh;
        // A fresh recorder per case, so the progress check below sees only this case's events.
        maps = Maps::create_at(&fresh, std::nullopt, folder, config({server.base()}));
        auto r = maps_download(*maps, "r1");
        ASSERT_FALSE(r);
        EXPECT_EQ(display_text(r.error()),
                  "Файл карты пришёл повреждённым. Попробуйте скачать ещё раз.");
        EXPECT_TRUE(installed_ids().empty());
        if (c.part_after == 0) {
            EXPECT_FALSE(fs::exists(part()));
        } else {
            ASSERT_TRUE(fs::exists(part()));
            EXPECT_EQ(fs::file_size(part()), c.part_after);
            EXPECT_EQ(maps_test::read_bytes(part()), archive.substr(0, c.part_after));
        }
        // No progress event reports more received bytes than the row's size.
        for (const auto& e : fresh.events()) {
            auto j = nlohmann::json::parse(e.payload);
            EXPECT_LE(j["received"].get<std::uint64_t>(), archive.size());
        }
    }
}

TEST_F(MapsDownload, SizeZeroStopsAtItsBoundAndAtTheFreeSpaceMargin) {
    // An endless body with no length; what was written stays for a resume.
    save_catalog(0, maps_test::sha256_hex(archive));
    // 16 KiB repeated 1,048,576 times is a 16 GiB body with no length, far beyond either bound.
    const std::string chunk(16 << 10, 'e');
    TestServer endless([&](const HttpRequest&) {
        HttpReply r;
        r.body = chunk;
        r.repeat = 1 << 20;
        r.announce_length = false;
        return r;
    });
    // With unsized_limit 100,000 the write stops at exactly that many bytes with EFBIG's text. A
    // free-space margin of 2^62 bytes exceeds any free space, so nothing is written and the
    // failure carries ENOSPC's text. In both cases the partial file exists afterwards.
    const struct {
        const char* what;
        std::uint64_t limit, margin;
        std::string message;
        std::uint64_t kept;
    } cases[] = {
        {"its own bound", 100'000, 0, "Не удалось записать карту: File too large (os error 27)",
         100'000},
        {"the free space", std::uint64_t{4} << 30, std::uint64_t{1} << 62,
         "Не удалось записать карту: No space left on device (os error 28)", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(part());
        auto cfg = config({endless.base()});
        cfg.unsized_limit = c.limit;
        cfg.free_space_margin = c.margin;
        make(cfg);
        auto r = maps_download(*maps, "r1");
        ASSERT_FALSE(r);
        EXPECT_EQ(display_text(r.error()), c.message);
        ASSERT_TRUE(fs::exists(part()));
        EXPECT_EQ(fs::file_size(part()), c.kept);
        EXPECT_TRUE(installed_ids().empty());
        EXPECT_TRUE(maps->downloading().empty());
    }
}

TEST_F(MapsDownload, ArchiveOfTilesTheMapCannotDrawIsNotInstalled) {
    // The reference implementation's vector archive declared PNG (byte 99),
    // and an archive declared vector whose gzip tiles are PNG images.
    std::string declared = maps_test::read_bytes(fs::path(TRELVANIS_SHARED_DATA) / "pmtiles" /
                                                 "fixtures" / "test_fixture_1.pmtiles");
    // The fixture must have at least 128 bytes so that byte 99 exists.
    ASSERT_GT(declared.size(), 127u);
    declared[99] = 2;
    // A second archive, built here, with one tile whose bytes start with a PNG signature.
    maps::pmtiles::Writer w;
    w.add_tile(2, 2, 1, std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
    // Each archive is listed with its own size and digest, so only the tile-format check refuses
    // it, and neither a partial nor an installed file remains.
    for (const std::string& png : {declared, w.build()}) {
        fs::remove(part());
        save_catalog(png.size(), maps_test::sha256_hex(png));
        TestServer server([&](const HttpRequest& req) { return file_reply(png, req); });
        make(config({server.base()}));
        auto r = maps_download(*maps, "r1");
        ASSERT_FALSE(r);
        EXPECT_EQ(display_text(r.error()),
                  "r1.pmtiles — тайлы этой карты в формате PNG, а программа показывает только "
                  "векторные тайлы MVT");
        EXPECT_TRUE(installed_ids().empty());
        EXPECT_FALSE(fs::exists(part()));
        EXPECT_FALSE(fs::exists(folder / "r1.pmtiles"));
    }
}

TEST_F(MapsDownload, UnknownIdAndImportOfTheSameRegionAreRefused) {
    TestServer server([&](const HttpRequest& req) { return file_reply(archive, req); });
    // A row whose id holds a NUL byte would name the files of "r1".
    maps_test::write_bytes(folder / "catalog.json",
                           maps_test::catalog_json({{"r1\\u0000", "r1.pmtiles", archive.size(),
                                                     maps_test::sha256_hex(archive)}}));
    make(config({server.base()}));
    // The catalogue row's id is r1 followed by a NUL. Asking for that id must not reach the files
    // of r1, the message repeats the id with its NUL, and no request is sent.
    auto nul = maps_download(*maps, std::string("r1\0", 3));
    ASSERT_FALSE(nul);
    EXPECT_EQ(display_text(nul.error()), std::string("Карты «r1") + '\0' + "» нет в перечне.");
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(installed_ids().empty());
    save_catalog(archive.size(), maps_test::sha256_hex(archive));

    auto r = maps_download(*maps, "tver");
    ASSERT_FALSE(r);
    EXPECT_EQ(display_text(r.error()), "Карты «tver» нет в перечне.");
    // While an import holds r1, a download of it is refused; end_import releases the claim.
    ASSERT_EQ(maps->begin_import("r1"), Maps::Claim::Claimed);
    r = maps_download(*maps, "r1");
    ASSERT_FALSE(r);
    EXPECT_EQ(display_text(r.error()), "Эта карта сейчас ставится из файла.");
    maps->end_import("r1");
    EXPECT_TRUE(maps->downloading().empty());
}

// More downloads than cores against a slow server: each starts at once, is
// listed as downloading and stops when cancelled, and an import and a
// catalogue refresh sent meanwhile answer while the downloads still run.
TEST_F(MapsDownload, MoreDownloadsThanCoresRunSideBySide) {
    // Three more downloads than hardware threads: eight threads give 11. hardware_concurrency may
    // report 0, and the floor of 2 then still gives 5.
    const std::size_t count = std::max(2u, std::thread::hardware_concurrency()) + 3;
    std::vector<maps_test::Row> rows;
    for (std::size_t i = 0; i < count; ++i) {
        rows.push_back({fmt::format("r{}", i), fmt::format("r{}.pmtiles", i), archive.size(),
                        maps_test::sha256_hex(archive)});
    }
    const std::string catalog = maps_test::catalog_json(rows);
    maps_test::write_bytes(folder / "catalog.json", catalog);
    // The catalogue address answers at once, while every region comes at 10,000 bytes per 300 ms,
    // so the downloads keep running while the other commands are sent.
    TestServer server([&](const HttpRequest& req) {
        if (req.target == "/maps/regions.json") {
            HttpReply r;
            r.body = catalog;
            return r;
        }
        HttpReply r = file_reply(archive, req);
        r.piece = 10'000;
        r.pause = std::chrono::milliseconds(300);
        return r;
    });
    make(config({server.base()}));
    lib::Runtime runtime;
    const lib::Injected injected{&app, maps.get()};
    // Dispatches through the runtime and returns a future that the answer callback fulfils; the
    // promise is shared so the callback can outlive this call.
    auto call = [&](std::string_view name, const std::string& args) {
        auto promise = std::make_shared<std::promise<lib::Answer>>();
        auto answer = promise->get_future();
        EXPECT_TRUE(lib::dispatch_text(
            commands::standard_table(), injected, name, args,
            [promise](lib::Answer a) { promise->set_value(std::move(a)); }, &runtime));
        return answer;
    };
    std::vector<std::future<lib::Answer>> downloads;
    for (const auto& row : rows) {
        downloads.push_back(call("maps_download", fmt::format(R"({{"id":"{}"}})", row.id)));
    }
    auto all_listed = [&] { return maps_state(*maps).downloading.size() == count; };
    // Waits up to 3 s for every download to be listed.
    for (int i = 0; i < 300 && !all_listed(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(all_listed()) << maps_state(*maps).downloading.size() << " of " << count;

    maps_test::write_bytes(root / "moscow.pmtiles",
                           maps_test::region_archive({35, 54, 40, 57}, "moscow"));
    auto import = call("maps_import",
                       fmt::format(R"({{"paths":["{}"]}})", (root / "moscow.pmtiles").string()));
    auto refresh = call("maps_refresh_catalog", "{}");
    // The import and the refresh must answer within 3 s although every download still runs.
    for (auto* answer : {&import, &refresh}) {
        ASSERT_EQ(answer->wait_for(std::chrono::seconds(3)), std::future_status::ready);
        auto a = answer->get();
        EXPECT_TRUE(a.ok) << a.text;
    }
    EXPECT_EQ(maps_state(*maps).downloading.size(), count) << "the downloads still run";

    // Each cancel answers null; each download then ends within 5 s with the stopped message, and
    // only the imported region is installed.
    for (const auto& row : rows) {
        auto cancelled = call("maps_cancel", fmt::format(R"({{"id":"{}"}})", row.id));
        EXPECT_EQ(cancelled.get().text, "null");
    }
    for (auto& d : downloads) {
        ASSERT_EQ(d.wait_for(std::chrono::seconds(5)), std::future_status::ready);
        auto a = d.get();
        EXPECT_FALSE(a.ok);
        EXPECT_EQ(a.text, "Скачивание остановлено.");
    }
    EXPECT_EQ(installed_ids(), std::vector<std::string>{"moscow"});
}

// Catalogue refresh tests share the maps fixture.
class MapsRefresh : public maps_test::MapsFixture {};

TEST_F(MapsRefresh, SavesTheServersTextExactly) {
    // The text has an extra key, odd spacing and a final newline. The saved file must equal it
    // byte for byte, while the parsed state still gives the built value and the region name.
    const std::string text =
        std::string("{\"built\": \"2027-01-01\", \"extra\": {\"k\": [1, 2]},\n \"regions\": [") +
        "{\"id\":\"x\",\"name\":\"Икс\",\"district\":\"Южный\",\"file\":\"x.pmtiles\",\"size\":"
        "10," +
        "\"sha256\":\"" + std::string(64, 'b') + "\",\"bounds\":[1,2,3,4],\"maxzoom\":14}]}\n";
    TestServer server([&](const HttpRequest& req) {
        EXPECT_EQ(req.target, "/maps/regions.json");
        HttpReply r;
        r.body = text;
        r.headers.push_back({"Content-Type", "application/json"});
        return r;
    });
    make(config({server.base()}));
    auto state = maps_refresh_catalog(*maps);
    ASSERT_TRUE(state) << display_text(state.error());
    EXPECT_EQ(maps_test::read_bytes(folder / "catalog.json"), text);
    EXPECT_EQ(state->catalog.built, "2027-01-01");
    ASSERT_EQ(state->catalog.regions.size(), 1u);
    EXPECT_EQ(state->catalog.regions[0].name, "Икс");
}

TEST_F(MapsRefresh, FailuresLeaveTheSavedCatalogueAlone) {
    fs::create_directories(folder);
    const std::string before = maps_test::catalog_json({});
    std::vector<maps_test::Row> rows;
    // The loop makes max_catalog_rows + 1 rows, one more than allowed.
    for (std::size_t i = 0; i <= max_catalog_rows; ++i)
        rows.push_back({fmt::format("r{}", i), "r.pmtiles", 1, std::string(64, 'a')});
    const std::string many_rows = maps_test::catalog_json(rows, "2027-01-01");
    struct Case {
        int status;
        std::string body;
        std::string message;
    };
    // Every case is refused and the saved catalogue stays as it was: a missing regions list, a
    // repeated key, non-JSON text, a 404, too many rows, and 100,000 levels of nested arrays.
    const Case cases[] = {
        {200, R"({"built":"2027-01-01"})", "Сервер вернул неожиданный перечень карт."},
        {200, R"({"built":"2027-01-01","built":"2027-01-02","regions":[]})",
         "Сервер вернул неожиданный перечень карт."},
        {200, "not json", "Сервер вернул неожиданный перечень карт."},
        {404, "", "Сервер ответил 404 Not Found на запрос перечня карт."},
        // More rows or deeper nesting than a catalogue has, which every
        // later command would have to read.
        {200, many_rows, "Сервер вернул неожиданный перечень карт."},
        {200,
         R"({"built":"2027-01-01","x":)" + std::string(100'000, '[') + std::string(100'000, ']') +
             R"(,"regions":[]})",
         "Сервер вернул неожиданный перечень карт."},
    };
    for (const auto& c : cases) {
        maps_test::write_bytes(folder / "catalog.json", before);
        TestServer server([&](const HttpRequest&) {
            HttpReply r;
            r.status = c.status;
            // Only the 404 case needs the reason phrase, so the message can quote it.
            r.reason = c.status == 404 ? "Not Found" : "OK";
            r.body = c.body;
            return r;
        });
        make(config({server.base()}));
        auto r = maps_refresh_catalog(*maps);
        ASSERT_FALSE(r);
        EXPECT_EQ(display_text(r.error()), c.message);
        EXPECT_EQ(maps_test::read_bytes(folder / "catalog.json"), before);
    }
}

TEST_F(MapsRefresh, RowsWhoseIdNamesNoFileAreRefused) {
    fs::create_directories(folder);
    const std::string before = maps_test::catalog_json({});
    // Ids that cannot serve as a file name: empty, dot names, a leading dot, a slash, and control
    // characters given as JSON escapes. One such row refuses the whole catalogue, the good row
    // included.
    for (const std::string id : {"", ".", "..", ".hidden", "a/b", "a\\u0001b", "tab\\tbed"}) {
        SCOPED_TRACE(id);
        maps_test::write_bytes(folder / "catalog.json", before);
        const std::string body =
            maps_test::catalog_json({{"ok", "ok.pmtiles", 1, std::string(64, 'a')},
                                     {id, "x.pmtiles", 1, std::string(64, 'a')}},
                                    "2027-01-01");
        TestServer server([&](const HttpRequest&) {
            HttpReply r;
            r.body = body;
            return r;
        });
        make(config({server.base()}));
        auto r = maps_refresh_catalog(*maps);
        ASSERT_FALSE(r);
        EXPECT_EQ(display_text(r.error()), "Сервер вернул неожиданный перечень карт.");
        EXPECT_EQ(maps_test::read_bytes(folder / "catalog.json"), before);
    }
}

TEST_F(MapsRefresh, DrippingOrSilentServersEndWithinTheLowSpeedOrTheDeadline) {
    fs::create_directories(folder);
    const std::string before = maps_test::catalog_json({});
    const std::string body = maps_test::catalog_json({}, "2027-01-01");
    // low_speed 0 turns the low-speed rule off, so only the 600 ms deadline applies. At one byte
    // per 20 ms, about 50 bytes a second, the first case fails the 1024 bytes per 300 ms rule, the
    // second runs into the deadline, and the third sends no head for 3 s.
    const struct {
        const char* what;
        std::chrono::milliseconds pause, head_delay;
        std::uint64_t low_speed;  // 0: no low-speed rule, only the deadline
    } cases[] = {
        {"a byte every 20 ms, below the low speed", std::chrono::milliseconds(20), {}, 1024},
        {"a byte every 20 ms, until the deadline", std::chrono::milliseconds(20), {}, 0},
        {"no head until after the deadline", {}, std::chrono::milliseconds(3000), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        maps_test::write_bytes(folder / "catalog.json", before);
        TestServer server([&](const HttpRequest&) {
            HttpReply r;
            r.body = body;
            r.piece = 1;
            r.pause = c.pause;
            r.head_delay = c.head_delay;
            return r;
        });
        auto cfg = config({server.base()});
        // A 5 s read time-out is far above the 600 ms deadline, so it never decides these cases.
        cfg.read_timeout = std::chrono::seconds(5);
        cfg.low_speed_bytes = c.low_speed;
        cfg.low_speed_window = std::chrono::milliseconds(300);
        cfg.refresh_deadline = std::chrono::milliseconds(600);
        make(cfg);
        auto r = maps_refresh_catalog(*maps);
        ASSERT_FALSE(r);
        EXPECT_EQ(display_text(r.error()),
                  "Сервер не отвечает. Проверьте подключение к интернету.");
        EXPECT_EQ(maps_test::read_bytes(folder / "catalog.json"), before);
    }
}

TEST_F(MapsRefresh, StopEndsARunningRefreshAndNothingElse) {
    fs::create_directories(folder);
    const std::string before = maps_test::catalog_json({});
    TestServer silent([&](const HttpRequest&) {
        HttpReply r;
        r.body = maps_test::catalog_json({}, "2027-01-01");
        // The head is delayed 20 s and the read time-out is 30 s, so only the stop can end the
        // refresh within the test's 10 s.
        r.head_delay = std::chrono::milliseconds(20'000);
        return r;
    });
    maps_test::write_bytes(folder / "catalog.json", before);
    auto cfg = config({silent.base()});
    cfg.read_timeout = std::chrono::seconds(30);
    make(cfg);
    // No refresh runs: nothing to stop, and a later refresh is not stopped
    // by it in advance.
    EXPECT_EQ(maps_cancel_refresh(*maps), nullptr);
    // The refresh runs on another thread. The stop is sent again every 20 ms because the first one
    // may arrive before the refresh has begun, and an early stop does not carry over.
    auto refresh = std::async(std::launch::async, [&] { return maps_refresh_catalog(*maps); });
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (refresh.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready &&
           std::chrono::steady_clock::now() < until)
        maps_cancel_refresh(*maps);
    // A zero wait must already find the answer ready; otherwise the loop gave up after 10 s.
    ASSERT_EQ(refresh.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    auto r = refresh.get();
    ASSERT_FALSE(r);
    EXPECT_EQ(display_text(r.error()), "Обновление перечня остановлено.");
    EXPECT_EQ(maps_test::read_bytes(folder / "catalog.json"), before);
}

TEST_F(MapsRefresh, CausesTheClientKnowsAreNamedInRussian) {
    fs::create_directories(folder);
    const std::string before = maps_test::catalog_json({});
    const std::string catalogue = maps_test::catalog_json({}, "2027-01-01");
    int port = 0;  // of the server, for a redirect to itself
    const struct {
        const char* what;
        std::function<HttpReply(const HttpRequest&)> reply;
        std::string message;
    } cases[] = {
        {"a redirect to another protocol",
         [](const HttpRequest& req) {
             HttpReply r = status_reply(302, "Found");
             r.headers.push_back({"Location", "ftp://127.0.0.1:1" + req.target});
             return r;
         },
         "Ошибка связи с сервером: сервер перенаправил запрос на недопустимый адрес"},
        {"redirects without end",
         [&](const HttpRequest& req) {
             HttpReply r = status_reply(302, "Found");
             r.headers.push_back(
                 {"Location", fmt::format("http://127.0.0.1:{}{}", port, req.target)});
             return r;
         },
         "Ошибка связи с сервером: слишком много перенаправлений"},
        {"a header line of 200 KB",
         [&](const HttpRequest&) {
             HttpReply r;
             r.headers.push_back({"X-Long", std::string(200'000, 'x')});
             r.body = catalogue;
             return r;
         },
         "Ошибка связи с сервером: слишком длинный заголовок ответа сервера"},
        {"a head of many lines",
         [&](const HttpRequest&) {
             HttpReply r;
             for (int i = 0; i < 2000; ++i)
                 r.headers.push_back({fmt::format("X-Line-{}", i), std::string(60, 'x')});
             r.body = catalogue;
             return r;
         },
         "Ошибка связи с сервером: слишком длинный заголовок ответа сервера"},
        {"a body shorter than its length",
         [&](const HttpRequest&) {
             // The body stops after 10 of its announced bytes; for a catalogue body the client's
             // text is shown without the connection prefix.
             HttpReply r;
             r.body = catalogue;
             r.stall_after = 10;
             return r;
         },
         "сервер оборвал ответ раньше его конца"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        maps_test::write_bytes(folder / "catalog.json", before);
        TestServer server(c.reply);
        // The port is set before make, so the redirect loop already points back to this same
        // server when the first request arrives.
        port = server.port();
        make(config({server.base()}));
        auto r = maps_refresh_catalog(*maps);
        ASSERT_FALSE(r);
        EXPECT_EQ(display_text(r.error()), c.message);
        EXPECT_EQ(maps_test::read_bytes(folder / "catalog.json"), before);
    }
}

// The peak resident memory a refresh adds, measured in a child process.
struct Measured {
    // answer is ok or the failure's text; added_bytes is the growth of the child's peak resident
    // set, in bytes.
    std::string answer;
    long added_bytes = 0;
};

// Measures in a forked child, as the difference of its peak resident set before and after the
// refresh. The child writes "<bytes>\n<answer>" into a pipe and leaves with _exit. The parent
// reads to end of file, reaps the child, and keeps both fields at their defaults if no newline
// arrived, so the answer check then fails.
Measured refresh_in_child(Maps& maps) {
    int out[2];
    EXPECT_EQ(::pipe(out), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(out[0]);
        struct rusage before {};
        ::getrusage(RUSAGE_SELF, &before);
        auto r = maps_refresh_catalog(maps);
        struct rusage after {};
        ::getrusage(RUSAGE_SELF, &after);
        // ru_maxrss is counted in kilobytes on Linux, hence the factor 1024.
        const std::string line = fmt::format("{}\n{}", (after.ru_maxrss - before.ru_maxrss) * 1024,
                                             r ? std::string("ok") : display_text(r.error()));
        (void)!::write(out[1], line.data(), line.size());
        ::_exit(0);
    }
    ::close(out[1]);
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;)
        text.append(buf, static_cast<std::size_t>(n));
    ::close(out[0]);
    ::waitpid(child, nullptr, 0);
    Measured m;
    const auto nl = text.find('\n');
    if (nl != std::string::npos) {
        m.added_bytes = std::stol(text.substr(0, nl));
        m.answer = text.substr(nl + 1);
    }
    return m;
}

// 64 KiB repeated 4096 times is a 256 MiB body. Whether it comes with no length, with a false 10
// GB length or with its true length, the refresh is refused while the child's peak grows by less
// than 32 MiB.
TEST_F(MapsRefresh, EndlessAndOverlongBodiesAreRefusedInBoundedMemory) {
    fs::create_directories(folder);
    const std::string before = maps_test::catalog_json({});
    struct Case {
        const char* what;
        bool announce;
        std::string length;  // a Content-Length of its own, if any
    };
    const Case cases[] = {
        {"no length, 256 MiB", false, ""},
        {"an announced length of 10 GB", false, "10000000000"},
        {"256 MiB announced", true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        maps_test::write_bytes(folder / "catalog.json", before);
        TestServer server([&](const HttpRequest&) {
            HttpReply r;
            r.body = std::string(64 << 10, ' ');
            r.repeat = 4096;
            r.announce_length = c.announce;
            if (!c.length.empty())
                r.headers.push_back({"Content-Length", c.length});
            return r;
        });
        make(config({server.base()}));
        const Measured m = refresh_in_child(*maps);
        EXPECT_EQ(m.answer, "Сервер вернул неожиданный перечень карт.");
        EXPECT_LT(m.added_bytes, 32L << 20) << "bytes held for the body";
        EXPECT_EQ(maps_test::read_bytes(folder / "catalog.json"), before);
    }
}

// ppk-invoke's --server-base: the addresses in order, instead of the built-in ones.
TEST_F(MapsRefresh, PpkInvokeTakesServerBases) {
    const std::string text =
        maps_test::catalog_json({{"cli", "cli.pmtiles", 1, std::string(64, 'c')}}, "2027-02-02");
    TestServer down([](const HttpRequest&) { return status_reply(503, "Service Unavailable"); });
    TestServer up([&](const HttpRequest& req) {
        EXPECT_EQ(req.target, "/maps/regions.json");
        HttpReply r;
        r.body = text;
        return r;
    });
    const std::string data = root.string();
    // Runs ppk-invoke with stderr merged into the output. It must exit 0 and print an answer that
    // starts with ok true, after asking the 503 address once and then the second address once.
    FILE* run = ::popen(fmt::format("'{}' --data-dir '{}' --server-base '{}' --server-base '{}' "
                                    "maps_refresh_catalog '{{}}' 2>&1",
                                    PPK_INVOKE, data, down.base(), up.base())
                            .c_str(),
                        "r");
    ASSERT_TRUE(run);
    std::string out;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, run)) > 0;)
        out.append(buf, n);
    EXPECT_EQ(::pclose(run), 0) << out;
    EXPECT_EQ(out.rfind("{\"ok\":true,", 0), 0u) << out;
    EXPECT_EQ(down.requests().size(), 1u);
    EXPECT_EQ(up.requests().size(), 1u);
    EXPECT_EQ(maps_test::read_bytes(folder / "catalog.json"), text);
}

// Requests and redirects keep to the base address's scheme: an https
// catalogue or region never comes over plain http, nothing over ftp.
class MapsOverTls : public maps_test::MapsFixture {};

TEST_F(MapsOverTls, RedirectsLeaveNeitherTheSchemeNorTheProtocol) {
    const std::string archive = maps_test::region_archive({36, 50, 38, 52}, "tls", 6);
    const std::string catalogue = maps_test::catalog_json(
        {{"r1", "r1.pmtiles", archive.size(), maps_test::sha256_hex(archive)}}, "2027-03-03");
    // Plain http: what a downgrade would reach.
    TestServer plain([&](const HttpRequest& req) {
        HttpReply r;
        r.body = req.target == "/maps/regions.json" ? catalogue : archive;
        return r;
    });
    std::string redirect_to;  // empty: answer directly
    TestServer backend([&](const HttpRequest& req) {
        if (redirect_to.empty()) {
            HttpReply r;
            r.body = req.target == "/maps/regions.json" ? catalogue : archive;
            return r;
        }
        HttpReply r = status_reply(302, "Found");
        r.headers.push_back({"Location", redirect_to + req.target});
        return r;
    });
    // TlsFront puts TLS in front of backend with its own CA file, and the test is skipped where
    // TlsFront cannot start.
    net_test::TlsFront tls(root / "tls", backend);
    if (!tls.ready())
        GTEST_SKIP() << tls.why_not();
    fs::create_directories(folder);
    const std::string before = maps_test::catalog_json({});
    auto tls_config = [&] {
        auto c = config({tls.base()});
        c.ca_file = tls.ca_file();
        return c;
    };

    // The harness itself: the catalogue and the region straight over TLS.
    maps_test::write_bytes(folder / "catalog.json", before);
    make(tls_config());
    auto refreshed = maps_refresh_catalog(*maps);
    ASSERT_TRUE(refreshed) << display_text(refreshed.error());
    ASSERT_TRUE(maps_download(*maps, "r1"));
    ASSERT_TRUE(maps_remove(*maps, "r1"));

    // From here the backend redirects every request to the plain http server. Both the refresh and
    // the download are refused with the redirect message, and the plain server receives no
    // request.
    redirect_to = plain.base();
    maps_test::write_bytes(folder / "catalog.json", before);
    make(tls_config());
    auto r = maps_refresh_catalog(*maps);
    ASSERT_FALSE(r);
    const std::string refused =
        "Ошибка связи с сервером: сервер перенаправил запрос на недопустимый адрес";
    EXPECT_EQ(display_text(r.error()), refused);
    EXPECT_EQ(maps_test::read_bytes(folder / "catalog.json"), before);

    maps_test::write_bytes(folder / "catalog.json", catalogue);
    make(tls_config());
    auto d = maps_download(*maps, "r1");
    ASSERT_FALSE(d);
    EXPECT_EQ(display_text(d.error()), refused);
    EXPECT_TRUE(installed_ids().empty());
    EXPECT_TRUE(plain.requests().empty()) << "plain http was never asked";

    // Nor from plain http to ftp.
    redirect_to = "ftp://127.0.0.1:1";
    TestServer to_ftp([&](const HttpRequest& req) {
        HttpReply r = status_reply(302, "Found");
        r.headers.push_back({"Location", redirect_to + req.target});
        return r;
    });
    // The refused refresh leaves the catalogue written just before as it was.
    make(config({to_ftp.base()}));
    r = maps_refresh_catalog(*maps);
    ASSERT_FALSE(r);
    EXPECT_EQ(display_text(r.error()), refused);
    EXPECT_EQ(maps_test::read_bytes(folder / "catalog.json"), catalogue);
}

// Checks display_text for each failure kind, filling in region, status or detail where the kind
// uses them.
TEST(DownloadFailureText, EachKind) {
    using K = DownloadFailure::Kind;
    auto make = [](K kind, auto fill) {
        DownloadFailure f;
        f.kind = kind;
        fill(f);
        return f;
    };
    auto plain = [](DownloadFailure&) {};
    auto detail = [](const char* text) { return [text](DownloadFailure& f) { f.detail = text; }; };
    // Network failures carry the fixed text Recv failure; timed_out wins over connect, and kept
    // appends the note that the downloaded part is saved.
    auto network = [](bool timed_out, bool connect, bool kept) {
        return [=](DownloadFailure& f) {
            f.network.timed_out = timed_out;
            f.network.connect = connect;
            f.network.text = "Recv failure";
            f.kept = kept;
        };
    };
    const struct {
        DownloadFailure failure;
        std::string text;
    } cases[] = {
        {make(K::NotInCatalog, [](DownloadFailure& f) { f.region = "tver"; }),
         "Карты «tver» нет в перечне."},
        {make(K::AlreadyDownloading, plain), "Эта карта уже скачивается."},
        {make(K::BeingImported, plain), "Эта карта сейчас ставится из файла."},
        {make(K::FolderNotCreated, detail("Отказано в доступе")),
         "Не удалось создать каталог карт: Отказано в доступе"},
        {make(K::ClientNotReady, detail("out of memory")),
         "Не удалось подготовить сетевой запрос: out of memory"},
        {make(K::NoServerAddresses, plain), "Список адресов сервера пуст."},
        {make(K::MapStatus, [](DownloadFailure& f) { f.status = 503; }),
         "Сервер ответил 503 Service Unavailable на запрос карты."},
        {make(K::CatalogStatus, [](DownloadFailure& f) { f.status = 404; }),
         "Сервер ответил 404 Not Found на запрос перечня карт."},
        // A connect time-out is a time-out.
        {make(K::Network, network(true, true, false)),
         "Сервер не отвечает. Проверьте подключение к интернету."},
        {make(K::Network, network(false, true, false)),
         "Не удалось связаться с сервером. Проверьте подключение к интернету."},
        {make(K::Network, network(false, false, false)), "Ошибка связи с сервером: Recv failure"},
        {make(K::Network, network(true, false, true)),
         "Сервер не отвечает. Проверьте подключение к интернету. Скачанное сохранено, можно "
         "продолжить."},
        {make(K::Network, network(false, false, true)),
         "Ошибка связи с сервером: Recv failure Скачанное сохранено, можно продолжить."},
        // A body that stopped coming, or came too slowly, is a time-out.
        {make(K::CatalogBody, network(true, false, false)),
         "Сервер не отвечает. Проверьте подключение к интернету."},
        {make(K::CatalogBody, network(false, false, false)), "Recv failure"},
        {make(K::WriteFailed, detail("Нет места на устройстве")),
         "Не удалось записать карту: Нет места на устройстве"},
        {make(K::Stopped, plain), "Скачивание остановлено."},
        {make(K::RefreshStopped, plain), "Обновление перечня остановлено."},
        {make(K::DigestUnreadable, detail("Не удалось прочитать файл: /m/r1.part")),
         "Не удалось прочитать файл: /m/r1.part"},
        {make(K::Damaged, plain), "Файл карты пришёл повреждённым. Попробуйте скачать ещё раз."},
        {make(K::Undrawable, detail("r1.pmtiles — тайлы этой карты в формате PNG")),
         "r1.pmtiles — тайлы этой карты в формате PNG"},
        {make(K::NotSaved, detail("Отказано в доступе")),
         "Не удалось сохранить карту: Отказано в доступе"},
        {make(K::CatalogUnexpected, plain), "Сервер вернул неожиданный перечень карт."},
        {make(K::CatalogNotSaved, detail("Нет места на устройстве")),
         "Не удалось сохранить перечень карт: Нет места на устройстве"},
    };
    for (const auto& c : cases) {
        // The kind's number is traced, so a failing case can be found.
        SCOPED_TRACE(static_cast<int>(c.failure.kind));
        EXPECT_EQ(display_text(c.failure), c.text);
    }
}

}  // namespace
