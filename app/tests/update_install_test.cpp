// Whole updates against a local HTTP server into staged install trees: a
// newer release is downloaded, verified and installed, and every failed,
// hostile or given-up download leaves the installed tree as it was.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <sodium.h>

#include "update/minisign.hpp"
#include "update/updater.hpp"
#include "update_test_support.hpp"

// The resident memory a child may hold beside the download's own: under
// AddressSanitizer, freed memory waits in the quarantine before it is reused,
// resident, up to the quarantine's size. That size is fixed here (it is the
// sanitizer's default) so that the bound below can allow for it; a package
// held whole still shows, as a gibibyte above it.
#if defined(__SANITIZE_ADDRESS__)
constexpr long kQuarantineMb = 256;
// AddressSanitizer calls this hook at startup for its default options. The quarantine size it sets
// must stay equal to kQuarantineMb, or the peak-memory bound in the gibibyte test no longer
// matches the slack it allows.
extern "C" const char* __asan_default_options() {
    return "quarantine_size_mb=256";
}
#else
// Without the sanitizer no slack is added, so the gibibyte test's bound is 64 MiB alone.
constexpr long kQuarantineMb = 0;
#endif

namespace {

using namespace update;
using namespace update_test;

// One full update from the fixture's current version to 0.4.0: check offers it,
// download_and_install puts it in place of the installed tree, and the recorded download events
// are checked for their order and their byte count.
TEST_F(Updates, ANewerReleaseIsFoundInstalledAndTheProgramReportsItsVersion) {
    auto server = serve("0.4.0");
    auto s = settings(server);
    auto found = update::check(s);
    ASSERT_TRUE(found) << found.error();
    ASSERT_TRUE(*found);
    EXPECT_EQ((*found)->version, "0.4.0");
    EXPECT_EQ((*found)->body, "Новое");

    // record() hands the updater a callback that appends each download event to events, which the
    // checks below read.
    auto installed = update::download_and_install(s, **found, record());
    ASSERT_TRUE(installed) << installed.error();
    // "next" is the tree the fixture packs into the package, so equal listings mean the installed
    // tree is exactly the release's content.
    EXPECT_EQ(listing(dir / "installed"), listing(dir / "next"));
    // Running the installed program shows that the new binary took the old one's place and runs,
    // not only that files were copied.
    EXPECT_EQ(output_of(shq(dir / "installed/bin/trelvanis-ppk")).first, "0.4.0\n");
    expect_no_leftovers();

    // Three is the least a valid sequence has: Started, at least one Progress, then Finished.
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front().kind, update::DownloadEvent::Kind::Started);
    EXPECT_EQ(events.front().content_length, package_bytes.size());
    EXPECT_EQ(events.back().kind, update::DownloadEvent::Kind::Finished);
    std::uint64_t received = 0;
    // The first and last events are skipped, so every event in between must be Progress, and their
    // chunk lengths must add up to the whole package.
    for (std::size_t i = 1; i + 1 < events.size(); ++i) {
        EXPECT_EQ(events[i].kind, update::DownloadEvent::Kind::Progress);
        received += events[i].chunk_length;
    }
    EXPECT_EQ(received, package_bytes.size());
}

// Each case spoils either the server's reply (reply) or the offered Update after check (change).
// holds is a word the error must contain, and the installed tree's listing and its version output
// must stay those of 0.3.0.
TEST_F(Updates, AFailedDownloadOrSignatureLeavesTheTreeAsItWas) {
    const struct {
        const char* what;
        std::function<void(net_test::HttpReply&)> reply;
        std::function<void(update::Update&)> change;
        const char* holds;
    } cases[] = {
        {"cut off half-way",
         [this](net_test::HttpReply& r) { r.stall_after = package_bytes.size() / 2; },
         {},
         "network"},
        {"a flipped byte in the package",
         [](net_test::HttpReply& r) { r.body[r.body.size() / 2] ^= 1; },
         {},
         "signature"},
        {"signed by another key",
         {},
         [this](update::Update& u) {
             // A fresh key pair signs the same package with the right trusted comment, so the
             // signing key is the only difference from a good signature.
             u.signature =
                 make_keys(dir.path(), "stranger")
                     .sign(dir / "update.tar.gz", false, update::trusted_comment_for("0.4.0"));
         },
         "signature"},
        {"no signature", {}, [](update::Update& u) { u.signature.clear(); }, "signature"},
        {"the package is gone",
         [](net_test::HttpReply& r) {
             // An empty 404 reply; the error is expected to carry the status code.
             r.status = 404;
             r.reason = "Not Found";
             r.body.clear();
         },
         {},
         "404"},
    };
    // events is fixture state that accumulates, so it is cleared for each case. The server is
    // started anew for each case so that one case's reply does not reach the next.
    for (const auto& c : cases) {
        events.clear();
        auto server = serve("0.4.0", c.reply);
        auto s = settings(server);
        auto found = update::check(s);
        ASSERT_TRUE(found && *found) << c.what;
        update::Update u = **found;
        // Reply-only cases leave change empty, and calling an empty std::function would throw
        // std::bad_function_call.
        if (c.change)
            c.change(u);
        auto r = update::download_and_install(s, u, record());
        ASSERT_FALSE(r) << c.what;
        EXPECT_NE(r.error().find(c.holds), std::string::npos) << c.what << ": " << r.error();
        // before is the installed tree's listing taken before any update, so any leftover or
        // half-written file shows up as a difference.
        EXPECT_EQ(listing(dir / "installed"), before) << c.what;
        EXPECT_EQ(output_of(shq(dir / "installed/bin/trelvanis-ppk")).first, "0.3.0\n");
        expect_no_leftovers();
    }
}

// An extra file in installed/bin makes the tree look shared with other programs. The updater must
// refuse before any download: no events are recorded and the package path is not requested. The
// expected Russian text mentions the package manager.
TEST_F(Updates, AProgramOfTheSystemsPackageIsNotReplaced) {
    write_bytes(dir / "installed/bin/other-program", "");
    auto server = serve("0.4.0");
    auto s = settings(server);
    auto found = update::check(s);
    ASSERT_TRUE(found && *found);
    auto r = update::download_and_install(s, **found, record());
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("менеджер пакетов"), std::string::npos) << r.error();
    EXPECT_TRUE(events.empty());
    for (const auto& req : server.requests())
        EXPECT_NE(req.target, "/pkg/update.tar.gz");
}

// Service hands out an id with each check and installs only by such an id. id + 1 was not handed
// out, so it is refused and the tree stays unchanged, while the real id still installs afterwards.
TEST_F(Updates, TheServiceInstallsOnlyAHandleItFound) {
    auto server = serve("0.4.0");
    update::Service service(settings(server));
    auto found = service.check();
    ASSERT_TRUE(found && *found);
    auto unknown = service.download_and_install((*found)->id + 1, record());
    ASSERT_FALSE(unknown);
    EXPECT_EQ(listing(dir / "installed"), before);
    auto installed = service.download_and_install((*found)->id, record());
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(output_of(shq(dir / "installed/bin/trelvanis-ppk")).first, "0.4.0\n");
}

// Each case starts from a good signed 0.4.0 package and makes one thing hostile: its content, its
// signature, the offered version, the settings or the server's reply. holds must appear on the
// error's first line. package_fetched is false for cases refused on the signature's trusted
// comment, before the package is requested.
TEST_F(HostileUpdates, EveryHostilePackageIsRefusedAndLeavesTheTreeAsItWas) {
    const struct {
        const char* what;
        std::function<void(HostileUpdates&)> prepare;  // the package and its signature
        std::string offered;                           // the version the description offers
        std::function<void(update::Settings&)> settings;
        std::function<void(net_test::HttpReply&)> reply;
        const char* holds;  // on the failure text's first line
        bool package_fetched;
    } cases[] = {
        {"a chain of links that leads out of the tree",
         [](HostileUpdates& u) {
             // Read by name alone, each link's ".." stays inside the tree. But a/b resolves to the
             // tree root, so a/b/c lands on root/c pointing above the root, and each further link
             // climbs one level more. Writing X through them would leave the tree.
             u.repackage([](TarWriter& t) {
                 program_entries(t, "0.4.0");
                 t.folder("a/", 0777);
                 t.symlink("a/b", "..");
                 t.symlink("a/b/c", "..");
                 t.symlink("a/b/c/d", "..");
                 t.symlink("a/b/c/d/e", "..");
                 t.folder("a/b/c/d/e/", 0777);
                 t.file("a/b/c/d/e/X", "outside");
             });
         },
         "0.4.0",
         {},
         {},
         "symbolic link",
         true},
        {"a correctly signed older tree offered as a newer release",
         [](HostileUpdates& u) {
             // A genuine, correctly signed package whose signature belongs to 0.3.0, while the
             // description offers 0.5.0.
             u.repackage([](TarWriter& t) { program_entries(t, "0.3.0"); }, "0.3.0");
         },
         "0.5.0",
         {},
         {},
         "signature",
         false},
        {"the signature of the 0.4.0 package replayed for 0.5.0",
         [](HostileUpdates&) {},
         "0.5.0",
         {},
         {},
         "signature",
         false},
        {"a package signed for another platform",
         [](HostileUpdates& u) {
             // A valid signature by the trusted key whose trusted comment names another platform.
             u.signature =
                 u.keys.sign(u.dir / "update.tar.gz", false, "trelvanis-ppk 0.4.0 darwin-aarch64");
         },
         "0.4.0",
         {},
         {},
         "signature",
         false},
        {"a trusted comment with more after the platform",
         [](HostileUpdates& u) {
             // The trusted comment matches up to the platform and then has a trailing word, so a
             // prefix match alone would accept it.
             u.signature = u.keys.sign(u.dir / "update.tar.gz", false,
                                       "trelvanis-ppk 0.4.0 linux-x86_64 extra");
         },
         "0.4.0",
         {},
         {},
         "signature",
         false},
        {"a gzip bomb",
         [](HostileUpdates& u) {
             // 256 MiB of zeros compresses to very little. The download is therefore small, and
             // only the unpacked-size limit, lowered to 32 MiB, can stop it.
             u.repackage([](TarWriter& t) {
                 program_entries(t, "0.4.0");
                 t.zeros("share/trelvanis-ppk/zeros", std::uint64_t{256} << 20);
             });
         },
         "0.4.0",
         [](update::Settings& s) { s.unpack_limits.max_unpacked = 32u << 20; },
         {},
         "распаковывается больше",
         true},
        {"many small files of a bomb",
         [](HostileUpdates& u) {
             // 300 files of 1 MiB each total 300 MiB, yet no single file exceeds the 32 MiB limit.
             // The refusal therefore shows the limit is kept on the sum across entries.
             u.repackage([](TarWriter& t) {
                 program_entries(t, "0.4.0");
                 for (int i = 0; i < 300; ++i)
                     t.zeros(fmt::format("share/trelvanis-ppk/z{}", i), 1u << 20);
             });
         },
         "0.4.0",
         [](update::Settings& s) { s.unpack_limits.max_unpacked = 32u << 20; },
         {},
         "распаковывается больше",
         true},
        {"extra entries at the top of the tree",
         [](HostileUpdates& u) {
             // A lib folder beside bin and share fails the tree check after unpacking.
             u.repackage([](TarWriter& t) {
                 program_entries(t, "0.4.0");
                 t.folder("lib/");
                 t.file("lib/libevil.so", "x");
             });
         },
         "0.4.0",
         {},
         {},
         "more than",
         true},
        {"a body larger than the package cap", [](HostileUpdates&) {}, "0.4.0",
         [](update::Settings& s) { s.max_package = 1u << 20; },
         [](net_test::HttpReply& r) {
             // 64 KiB sent 1000 times is 64000 KiB, about 62.5 MiB, against a 1 MiB cap.
             r.body = std::string(64 << 10, 'x');
             r.repeat = 1000;
             r.piece = 0;
         },
         "больше допустимого размера", true},
        {"an endless body without a length", [](HostileUpdates&) {}, "0.4.0",
         [](update::Settings& s) { s.max_package = 4u << 20; },
         [](net_test::HttpReply& r) {
             // 64 KiB repeated 2^40 times is effectively endless. With no announced length, the 4
             // MiB cap can only be kept by counting bytes as they arrive.
             r.body = std::string(64 << 10, 'x');
             r.repeat = std::uint64_t{1} << 40;
             r.announce_length = false;
             r.piece = 0;
         },
         "больше допустимого размера", true},
        {"a slow server against the download deadline", [](HostileUpdates&) {}, "0.4.0",
         [](update::Settings& s) { s.download_deadline = std::chrono::milliseconds(1500); },
         [](net_test::HttpReply& r) {
             // A reply paced with 400 ms pauses cannot finish within the 1500 ms download
             // deadline.
             r.piece = 1;
             r.pause = std::chrono::milliseconds(400);
         },
         "timeout", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from the good 0.4.0 package.
        ASSERT_EQ(
            sh(fmt::format("tar -C {} -czf {} .", shq(dir / "next"), shq(dir / "update.tar.gz"))),
            0);
        // package_bytes and signature are reset to the good package because an earlier case's
        // prepare may have replaced them.
        package_bytes = read_bytes(dir / "update.tar.gz");
        signature = keys.sign(dir / "update.tar.gz", false, update::trusted_comment_for("0.4.0"));
        c.prepare(*this);
        auto server = serve(c.offered, c.reply);
        auto s = settings(server);
        if (c.settings)
            c.settings(s);
        // This is set after c.settings, so every case checks against 0.3.0 whatever the case
        // changed.
        s.current_version = "0.3.0";
        auto found = update::check(s);
        // The message says "nothing offered" when check succeeded without a release, and gives its
        // error otherwise.
        ASSERT_TRUE(found && *found) << (found ? "nothing offered" : found.error());
        EXPECT_EQ((*found)->version, c.offered);
        auto r = update::download_and_install(s, **found, record());
        ASSERT_FALSE(r);
        // For a one-line error find returns npos, and substr then takes the whole text.
        const std::string lead = r.error().substr(0, r.error().find('\n'));
        EXPECT_NE(lead.find(c.holds), std::string::npos) << r.error();
        // Any request for the package path counts as fetched, whatever was requested before it.
        bool fetched = false;
        for (const auto& req : server.requests())
            fetched = fetched || req.target == "/pkg/update.tar.gz";
        EXPECT_EQ(fetched, c.package_fetched);
        expect_untouched(c.what);
        EXPECT_EQ(output_of(shq(dir / "installed/bin/trelvanis-ppk")).first, "0.3.0\n");
    }
}

// Runs `body` in a child process and returns its exit status and peak
// resident memory in bytes.
std::pair<int, long> in_child(const std::function<int()>& body) {
    // fork gives the body its own process, so wait4 can report that process's exit status and peak
    // resident memory.
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(body());
    int status = 0;
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    // On Linux ru_maxrss is counted in kibibytes, hence the multiplication. A child that ended by
    // a signal reports -1 as its status.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, usage.ru_maxrss * 1024L};
}

// The server sends the same 64 KiB 16384 times, 1 GiB in all. max_package is raised to 2 GiB so
// the size cap does not refuse the package, leaving the signature check to deal with the whole
// body.
TEST_F(HostileUpdates, AGibibytePackageIsCheckedInBoundedMemory) {
    // 1 GiB of the same 64 KiB, never held whole by the server either.
    auto server = serve("0.4.0", [](net_test::HttpReply& r) {
        r.body = std::string(64 << 10, 'p');
        r.repeat = 16384;
        r.piece = 0;
    });
    auto s = settings(server);
    s.max_package = std::uint64_t{2} << 30;
    auto found = update::check(s);
    ASSERT_TRUE(found && *found);
    const struct {
        const char* what;
        bool legacy;
    } cases[] = {
        {"a forged legacy signature that needs only the key id", true},
        {"a forged prehashed signature", false},
    };
    for (const auto& c : cases) {
        update::Update u = **found;
        // Our key id, another key's signature over other content.
        const KeyPair other = make_keys(dir.path(), "forger");
        write_bytes(dir / "forged", "something else");
        const std::string forged =
            other.sign(dir / "forged", c.legacy, update::trusted_comment_for("0.4.0"));
        u.signature = with_line(forged, 1, [&](std::string line) {
            // Decoded base64 is shorter than its text, so line.size() bytes are enough room.
            std::vector<unsigned char> raw(line.size());
            std::size_t n = 0;
            sodium_base642bin(raw.data(), raw.size(), line.data(), line.size(), nullptr, &n,
                              nullptr, sodium_base64_VARIANT_ORIGINAL);
            auto ours = minisign::parse_public_key(keys.public_base64());
            std::copy(ours->key_id.begin(), ours->key_id.end(), raw.begin() + 2);
            return base64(std::string(raw.begin(), raw.begin() + static_cast<long>(n)));
        });
        // The child exits 0 only when the install fails with an error naming the signature.
        auto [status, peak] = in_child([&] {
            auto r = update::download_and_install(s, u, [](const update::DownloadEvent&) {});
            return !r && r.error().find("signature") != std::string::npos ? 0 : 1;
        });
        EXPECT_EQ(status, 0) << c.what;
        // The bound is 64 MiB plus the quarantine, so 320 MiB under AddressSanitizer. A package
        // held whole would be above 1 GiB.
        EXPECT_LT(peak, (64L + kQuarantineMb) << 20)
            << c.what << ": peak resident memory " << (peak >> 20) << " MB";
        // Printed so that the measured peak also shows in passing runs.
        std::printf("%s: peak resident memory %ld MB\n", c.what, peak >> 20);
        expect_untouched(c.what);
    }
}

// An endless body written under an 8 MiB file-size limit must fail with the text for no space on
// disk, and the installed tree must be left untouched.
TEST_F(HostileUpdates, AnEndlessBodyOnAFullDiskSaysSo) {
    auto server = serve("0.4.0", [](net_test::HttpReply& r) {
        r.body = std::string(64 << 10, 'x');
        r.repeat = std::uint64_t{1} << 40;
        r.announce_length = false;
        r.piece = 0;
    });
    auto s = settings(server);
    auto found = update::check(s);
    ASSERT_TRUE(found && *found);
    const fs::path answer = dir / "answer.txt";
    // A disk of 8 MiB: no file of the child may grow beyond it.
    auto [status, peak] = in_child([&] {
        ::signal(SIGXFSZ, SIG_IGN);
        // SIGXFSZ is ignored just above, so a write past this limit fails with EFBIG instead of
        // killing the child, and the updater gets an error to report.
        struct rlimit limit {
            8u << 20, 8u << 20
        };
        ::setrlimit(RLIMIT_FSIZE, &limit);
        auto r = update::download_and_install(s, **found, [](const update::DownloadEvent&) {});
        // The child's memory is not shared with the parent, so its result travels through a file.
        // The text is far below the 8 MiB limit.
        FILE* f = std::fopen(answer.c_str(), "w");
        std::fputs(r ? "ok" : r.error().c_str(), f);
        std::fclose(f);
        // The child returns 0 whatever the update's result, so any other status means it did not
        // get this far.
        return 0;
    });
    (void)peak;
    EXPECT_EQ(status, 0);
    const std::string text = read_bytes(answer);
    fs::remove(answer);
    // rfind from position 0 can match only at the start, so the text must begin with the phrase.
    EXPECT_EQ(text.rfind("Нет места на диске", 0), 0u) << text;
    expect_untouched("an endless body on a full disk");
}

// The package is served in pieces with 50 ms pauses, so the download is still running at the first
// Progress event. The callback calls service.cancel() from inside it, and the exact cancelled text
// is expected, with the tree unchanged.
TEST_F(Updates, GivingUpTheDownloadLeavesTheTreeAsItWas) {
    auto server = serve("0.4.0", [](net_test::HttpReply& r) {
        r.piece = 1024;
        r.pause = std::chrono::milliseconds(50);
    });
    update::Service service(settings(server));
    auto found = service.check();
    ASSERT_TRUE(found && *found);
    auto r = service.download_and_install((*found)->id, [&](const update::DownloadEvent& e) {
        if (e.kind == update::DownloadEvent::Kind::Progress)
            service.cancel();
    });
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), update::kCancelledText);
    EXPECT_EQ(listing(dir / "installed"), before);
    expect_no_leftovers();
}

}  // namespace
