// The HTTP client's own rules, apart from what its callers make of them.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <string_view>

#include "http_test_server.hpp"
#include "net/http.hpp"

namespace {

namespace http = net::http;
using net_test::HttpReply;
using net_test::HttpRequest;
using net_test::TestServer;

TEST(HttpClient, OnlyTheAllowedSchemesAreFollowed) {
    TestServer target([](const HttpRequest&) { return HttpReply{}; });
    TestServer redirecting([&](const HttpRequest& req) {
        HttpReply r;
        r.status = 302;
        r.reason = "Found";
        if (req.target == "/to-ftp")
            r.headers.push_back({"Location", "ftp://127.0.0.1:21/p.tar.gz"});
        else if (req.target == "/to-file")
            r.headers.push_back({"Location", "file:///etc/passwd"});
        else
            r.headers.push_back({"Location", target.base() + "/p.tar.gz"});
        return r;
    });
    const struct {
        const char* what;
        std::string protocols, url;
        bool reaches_target;
        bool ok;
    } cases[] = {
        {"https only refuses an http address", "https", target.base() + "/p", false, false},
        {"a redirect to ftp", "http", redirecting.base() + "/to-ftp", false, false},
        {"a redirect to a file", "http", redirecting.base() + "/to-file", false, false},
        {"the test setting follows plain http", "http,https", redirecting.base() + "/to-http", true,
         true},
    };
    for (const auto& c : cases) {
        const std::size_t before = target.requests().size();
        auto client = http::Client::create(std::chrono::seconds(5), std::chrono::seconds(5));
        ASSERT_TRUE(client);
        http::Rules rules;
        rules.protocols = c.protocols;
        (*client)->set_rules(rules);
        auto out = (*client)->get(
            c.url, 0, [](const auto&) { return true; }, [](std::string_view) { return true; });
        EXPECT_EQ(out.kind == http::Outcome::Kind::Done, c.ok)
            << c.what << ": " << out.failure.text;
        EXPECT_EQ(target.requests().size() > before, c.reaches_target) << c.what;
    }
}

}  // namespace
