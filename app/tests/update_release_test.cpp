// What the updater offers: version precedence, the release description as
// read, and the server's answers to a check, with the transport's rules for
// the description and the package.
#include <gtest/gtest.h>

#include <compare>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "tls_test_server.hpp"
#include "update/semver.hpp"
#include "update/updater.hpp"
#include "update_test_support.hpp"

namespace {

using namespace update;
using namespace update_test;

// Every pair of the 17 versions is compared, 289 comparisons in all. Each result must equal the
// comparison of their positions, which checks order, equality with itself and antisymmetry at
// once.
TEST(UpdaterVersions, PrecedenceFollowsSemVer) {
    // Each is below the next.
    const char* chain[] = {"0.2.9",
                           "0.3.0-alpha",
                           "0.3.0-alpha.1",
                           "0.3.0-alpha.beta",
                           "0.3.0-beta",
                           "0.3.0-beta.2",
                           "0.3.0-beta.11",
                           "0.3.0-rc.1",
                           "0.3.0",
                           "0.3.1-0",
                           "0.3.1",
                           "0.9.0",
                           "0.10.0",
                           "1.0.0",
                           "1.0.10",
                           "2.0.0",
                           "18446744073709551615.0.0"};
    // The chain covers numeric identifiers below alphanumeric ones (alpha.1 before alpha.beta) and
    // numeric rather than text order (beta.2 before beta.11, 0.9.0 before 0.10.0). It also covers
    // a pre-release below its release (rc.1 before 0.3.0) and 2^64 - 1 as the largest major.
    std::vector<SemanticVersion> versions;
    for (const char* text : chain) {
        auto v = parse_semantic_version(text);
        ASSERT_TRUE(v) << text;
        versions.push_back(*v);
    }
    for (std::size_t i = 0; i < versions.size(); ++i)
        for (std::size_t j = 0; j < versions.size(); ++j)
            EXPECT_EQ(compare_precedence(versions[i], versions[j]), i <=> j)
                << chain[i] << " against " << chain[j];
}

// Build metadata after + is ignored, so such pairs compare equal. All-digit identifiers compare as
// numbers and sort below alphanumeric ones, and text compares by byte, so "B" (66) is below "a"
// (97).
TEST(UpdaterVersions, BuildMetadataAndLongNumericIdentifiers) {
    const struct {
        const char *a, *b;
        std::strong_ordering order;
    } cases[] = {
        {"1.0.0+build.1", "1.0.0+build.2", std::strong_ordering::equal},
        {"1.0.0-rc.1+x", "1.0.0-rc.1", std::strong_ordering::equal},
        // Numeric identifiers beyond 64 bits still compare as numbers.
        {"1.0.0-99999999999999999999", "1.0.0-100000000000000000000", std::strong_ordering::less},
        {"1.0.0-2", "1.0.0-10", std::strong_ordering::less},
        {"1.0.0-10", "1.0.0-a", std::strong_ordering::less},
        {"1.0.0-B", "1.0.0-a", std::strong_ordering::less},  // ASCII order
    };
    for (const auto& c : cases) {
        auto a = parse_semantic_version(c.a), b = parse_semantic_version(c.b);
        ASSERT_TRUE(a && b) << c.a << " " << c.b;
        EXPECT_EQ(compare_precedence(*a, *b), c.order) << c.a << " against " << c.b;
    }
    // Refused: a major of 2^64, which overflows 64 bits, a missing patch, an empty pre-release or
    // build, leading zeros, a "v" prefix, an underscore and the empty string.
    for (const char* bad : {"18446744073709551616.0.0", "1.0", "1.0.0-", "1.0.0-01", "01.0.0",
                            "v1.0.0", "1.0.0-a_b", "1.0.0+", ""})
        EXPECT_FALSE(parse_semantic_version(bad)) << bad;
}

// Builds a release description. with_platform false leaves only darwin-aarch64, so the
// linux-x86_64 entry is missing. notes is spliced in as raw JSON, which lets a caller pass null.
// The doubled braces are literal braces for fmt.
std::string release_json(const std::string& version, bool with_platform = true,
                         const std::string& notes = "\"Исправления\"") {
    std::string platforms =
        with_platform
            ? R"({"linux-x86_64": {"url": "https://example.invalid/p.tar.gz", "signature": "c2ln"}, "darwin-aarch64": {"url": "https://example.invalid/m.tar.gz", "signature": "c2ln"}})"
            : R"({"darwin-aarch64": {"url": "https://example.invalid/m.tar.gz", "signature": "c2ln"}})";
    return fmt::format(
        R"({{"version": "{}", "notes": {}, "pub_date": "2026-12-01T10:00:00Z", "platforms": {}}})",
        version, notes, platforms);
}

// read_release fails on a malformed description and gives an empty value for a release not newer
// than the current 0.3.0. A "v" prefix is accepted, 0.3.1-alpha counts as newer, and +rebuilt
// compares equal.
TEST(UpdaterRelease, OffersOnlyANewerVersion) {
    const struct {
        std::string json;
        bool offered;
    } cases[] = {
        {release_json("0.4.0"), true},
        {release_json("v0.4.0"), true},
        {release_json("0.3.1-alpha"), true},
        {release_json("0.3.0"), false},
        {release_json("0.3.0+rebuilt"), false},
        {release_json("0.3.0-rc.1"), false},
        {release_json("0.2.9"), false},
        // The platform is looked up only for a release that is offered.
        {release_json("0.3.0", false), false},
    };
    for (const auto& c : cases) {
        auto r = update::read_release(c.json, "0.3.0");
        ASSERT_TRUE(r) << c.json << ": " << r.error();
        EXPECT_EQ(r->has_value(), c.offered) << c.json;
    }
    // The "v" prefix is dropped from the returned version.
    auto r = update::read_release(release_json("v0.4.0"), "0.3.0");
    ASSERT_TRUE(r && *r);
    EXPECT_EQ((*r)->version, "0.4.0");
    EXPECT_EQ((*r)->body, "Исправления");
    EXPECT_EQ((*r)->date, "2026-12-01T10:00:00Z");
    EXPECT_EQ((*r)->url, "https://example.invalid/p.tar.gz");
    EXPECT_EQ((*r)->signature, "c2ln");
    // JSON null notes yield no body at all, not an empty string.
    auto without_notes = update::read_release(release_json("0.4.0", true, "null"), "0.3.0");
    ASSERT_TRUE(without_notes && *without_notes);
    EXPECT_EQ((*without_notes)->body, std::nullopt);
}

// Each error must contain the word that sorts it. platform: no linux entry or no platforms. JSON:
// non-JSON text. version: absent. semantic: does not parse. url: a file scheme. signature:
// missing.
TEST(UpdaterRelease, FailuresCarryTheWordsThePageSortsBy) {
    const struct {
        std::string json;
        const char* holds;
    } cases[] = {
        {release_json("0.4.0", false), "platform"},
        {R"({"version": "0.4.0"})", "platform"},
        {"<html>", "JSON"},
        {R"({"notes": "x"})", "version"},
        {R"({"version": "four"})", "semantic"},
        {R"({"version": "0.4.0", "platforms": {"linux-x86_64": {"url": "file:///etc/passwd", "signature": "x"}}})",
         "url"},
        {R"({"version": "0.4.0", "platforms": {"linux-x86_64": {"url": "https://x.invalid/p"}}})",
         "signature"},
    };
    for (const auto& c : cases) {
        auto r = update::read_release(c.json, "0.3.0");
        ASSERT_FALSE(r) << c.json;
        EXPECT_NE(r.error().find(c.holds), std::string::npos) << c.json << ": " << r.error();
    }
    // A missing platform reads as "no ... platform" for the page.
    auto missing = update::read_release(release_json("0.4.0", false), "0.3.0");
    // "no" must come before the last "platform", so the text reads as the platform's absence.
    const std::string& t = missing.error();
    EXPECT_LT(t.find("no"), t.rfind("platform")) << t;
}

// Equal versions, older ones and pre-releases of the current one each give a successful check with
// nothing offered.
TEST_F(Updates, EqualAndOlderReleasesAreNotOffered) {
    for (const char* version : {"0.3.0", "0.2.0", "0.3.0-rc.2"}) {
        auto server = serve(version);
        auto found = update::check(settings(server));
        ASSERT_TRUE(found) << version << ": " << found.error();
        EXPECT_FALSE(*found) << version;
    }
}

// A 204 answer is a successful check with nothing offered, not an error.
TEST_F(Updates, ServerAnswersThatOfferNothingOrFail) {
    net_test::TestServer server([](const net_test::HttpRequest& req) {
        net_test::HttpReply r;
        if (req.target == "/none/latest.json") {
            r.status = 204;
            r.reason = "No Content";
        } else if (req.target == "/other/latest.json") {
            r.body =
                R"({"version": "0.4.0", "platforms": {"windows-x86_64": {"url": "http://x/y", "signature": "s"}}})";
        } else {
            r.status = 404;
            r.reason = "Not Found";
        }
        return r;
    });
    auto s = settings(server);
    s.endpoint = server.base() + "/none/latest.json";
    auto none = update::check(s);
    ASSERT_TRUE(none) << none.error();
    EXPECT_FALSE(*none);

    // A description with only a windows entry gives a platform error, and an unknown path carries
    // the server's status and reason. A closed port fails as network, and ftp is refused with a
    // text naming https.
    const struct {
        std::string endpoint;
        const char* holds;
    } failures[] = {
        {server.base() + "/other/latest.json", "platform"},
        {server.base() + "/missing/latest.json", "404 Not Found"},
        // Nobody listens on port 1.
        {"http://127.0.0.1:1/api/updates/latest.json", "network"},
        {"ftp://127.0.0.1/latest.json", "https"},
    };
    for (const auto& f : failures) {
        s.endpoint = f.endpoint;
        auto r = update::check(s);
        ASSERT_FALSE(r) << f.endpoint;
        EXPECT_NE(r.error().find(f.holds), std::string::npos) << f.endpoint << ": " << r.error();
    }
}

// The sorting word must be on the error's first line, and the detail on a later line. contacted
// says whether any request reached the server.
TEST_F(HostileUpdates, ServerFailuresPutTheServersWordsAfterTheSortedLine) {
    const struct {
        const char* what;
        std::function<void(update::Settings&, const net_test::TestServer&)> settings;
        std::function<net_test::HttpReply()> reply;
        const char* lead;    // on the first line
        const char* detail;  // on a later line, or empty
        bool contacted;
    } cases[] = {
        {"a build without a key",
         [](update::Settings& s, const net_test::TestServer&) { s.public_key.clear(); },
         [] { return net_test::HttpReply{}; }, "Обновления в этой сборке отключены", "", false},
        {"a plain http address without the test setting",
         [](update::Settings& s, const net_test::TestServer&) { s.allow_plain_http = false; },
         [] { return net_test::HttpReply{}; }, "network", "Адрес: http://", false},
        {"an error status", [](update::Settings&, const net_test::TestServer&) {},
         [] {
             net_test::HttpReply r;
             r.status = 500;
             // The server's reason holds three sort words at once. The expected detail carries the
             // standard 500 phrase instead, so the server's reason is not expected in the text.
             r.reason = "network timeout signature";
             return r;
         },
         "network error", "Ответ сервера: 500 Internal Server Error", true},
        {"a description that comes too slowly",
         [](update::Settings& s, const net_test::TestServer&) {
             s.check_deadline = std::chrono::milliseconds(1500);
         },
         [] {
             net_test::HttpReply r;
             // 102 bytes paced with 300 ms pauses cannot arrive within the 1500 ms check deadline.
             // The expected detail shows that deadline in whole seconds, as 1.
             r.body = std::string(100, ' ') + "{}";
             r.piece = 1;
             r.pause = std::chrono::milliseconds(300);
             return r;
         },
         "timeout", "не уложилась в 1 с", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        net_test::TestServer server([&](const net_test::HttpRequest&) { return c.reply(); });
        auto s = settings(server);
        c.settings(s, server);
        auto r = update::check(s);
        ASSERT_FALSE(r);
        const std::string& t = r.error();
        const std::size_t nl = t.find('\n');
        EXPECT_NE(t.substr(0, nl).find(c.lead), std::string::npos) << t;
        // An empty detail means the case checks only the first line.
        if (*c.detail) {
            ASSERT_NE(nl, std::string::npos) << t;
            EXPECT_NE(t.find(c.detail, nl), std::string::npos) << t;
        }
        // The build without a key and the plain-http refusal are decided from the settings alone,
        // before any request.
        EXPECT_EQ(!server.requests().empty(), c.contacted);
    }
}

// Over real TLS with a test authority: neither the description nor the
// package is followed from https to plain http, which would bypass the
// transport's protection of the description and of the package.
TEST_F(HostileUpdates, AnHttpsAddressIsNeverFollowedToPlainHttp) {
    // A plain http server that would serve the real package or an empty description, and records
    // any request that reaches it.
    net_test::TestServer plain([&](const net_test::HttpRequest& req) {
        net_test::HttpReply r;
        r.body = req.target == "/pkg/update.tar.gz" ? package_bytes : "{}";
        return r;
    });
    // The backend lambda captures this by reference and it is filled in once the TLS front starts,
    // so the description built later carries the https base.
    std::string tls_base;  // known once the front runs
    net_test::TestServer backend([&](const net_test::HttpRequest& req) {
        net_test::HttpReply r;
        if (req.target == "/api/updates/latest.json") {
            r.headers.push_back({"Content-Type", "application/json"});
            r.body = fmt::format(
                R"({{"version": "0.4.0", "platforms": {{"linux-x86_64": {{"url": "{}/pkg/update.tar.gz", "signature": "{}"}}}}}})",
                tls_base, signature);
            return r;
        }
        // Every other path is redirected with 302 to the plain server: the package to its package
        // path, anything else, such as /moved, to latest.json.
        r.status = 302;
        r.reason = "Found";
        r.headers.push_back({"Location", plain.base() + (req.target == "/pkg/update.tar.gz"
                                                             ? "/pkg/update.tar.gz"
                                                             : "/api/updates/latest.json")});
        return r;
    });
    net_test::TlsFront tls(dir / "tls", backend);
    // Skips when the TLS front cannot be started here.
    if (!tls.ready())
        GTEST_SKIP() << tls.why_not();
    tls_base = tls.base();
    auto s = settings(backend);
    // Plain http is not allowed and the test authority is trusted, so only the https front is
    // usable.
    s.allow_plain_http = false;
    s.ca_file = tls.ca_file();

    // The description request is redirected to plain http, and following it must fail as a network
    // error.
    s.endpoint = tls.base() + "/moved/latest.json";
    auto moved = update::check(s);
    ASSERT_FALSE(moved);
    EXPECT_NE(moved.error().find("network"), std::string::npos) << moved.error();

    // This description comes over https and names the package on the https front, whose request is
    // then redirected to plain http.
    s.endpoint = tls.base() + "/api/updates/latest.json";
    auto found = update::check(s);
    ASSERT_TRUE(found) << found.error();
    ASSERT_TRUE(*found);
    auto r = update::download_and_install(s, **found, record());
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("network"), std::string::npos) << r.error();
    // No request reached the plain server, so neither redirect was followed.
    EXPECT_TRUE(plain.requests().empty()) << "plain http was never asked";
    expect_untouched("a package redirected to plain http");
}

}  // namespace
