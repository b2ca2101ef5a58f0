#pragma once
// The HTTP client of the maps commands and the updater (libcurl): TLS, the system's proxy
// settings, connect and read time-outs, bodies streamed piece by piece.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace net::http {

// A failed request: whether it timed out or could not connect, and the
// client's own text.
struct Failure {
    bool timed_out = false;
    bool connect = false;
    bool deadline = false;   // the transfer's overall deadline passed
    bool cancelled = false;  // the caller's cancel flag was set
    bool too_slow = false;   // below the low speed for a whole window (also timed_out)
    // The client's own text: a short Russian cause for what this client
    // itself knows (a time-out, a refused redirect, an over-long head, a body
    // cut short, too slow), otherwise libcurl's text.
    std::string text;
};

// What a client allows beyond its time-outs.
struct Rules {
    // The schemes allowed for the address and for every redirect, in libcurl's
    // list form ("https"); empty keeps libcurl's defaults.
    std::string protocols;
    // For a whole request, from its start; zero: none.
    std::chrono::milliseconds deadline{0};
    // A transfer that receives fewer than low_speed_bytes a second, taken
    // over each low_speed_window from the request on, ends as a time-out
    // (too_slow); a server that drips a byte now and then never meets the
    // read time-out. Zero: no such rule.
    std::uint64_t low_speed_bytes = 0;
    std::chrono::milliseconds low_speed_window{0};
    // Set from another thread to stop the transfer within 100 ms, also while
    // the server sends nothing (a failure with `cancelled`).
    const std::atomic<bool>* cancel = nullptr;
    // The certificate authorities trusted instead of the system's, as a PEM
    // file; only test programs set it, for their own local TLS server.
    std::string ca_file;
};

// The rules for requests to and below a base address: its own scheme only,
// also for redirects, so that an https address never falls back to plain
// http or another protocol.
Rules rules_for_base(std::string_view base);

struct Head {
    long status = 0;
    std::optional<std::string> content_range;
    std::optional<std::string> content_type;
    std::optional<std::uint64_t> content_length;
};

// How a streamed request ended.
struct Outcome {
    enum class Kind {
        Done,        // the whole body was received
        HeadFailed,  // no answer head: failure holds why
        BodyFailed,  // the body broke off: failure holds why
        Stopped,     // a callback asked to stop
    } kind = Kind::Done;
    Failure failure;
};

class Client {
  public:
    // The client's error text when it cannot be set up.
    static support::Result<std::unique_ptr<Client>, std::string> create(
        std::chrono::seconds connect_timeout, std::chrono::seconds read_timeout);
    ~Client();

    void set_rules(Rules rules) { rules_ = std::move(rules); }

    // GET url; range_from > 0 asks for the bytes from there on. on_head sees
    // the final answer head, on_data each piece of the body; either stops the
    // transfer by returning false (Stopped).
    Outcome get(const std::string& url, std::uint64_t range_from,
                const std::function<bool(const Head&)>& on_head,
                const std::function<bool(std::string_view)>& on_data);

  private:
    Client() = default;
    void* curl_ = nullptr;
    void* multi_ = nullptr;  // runs the transfers of curl_, keeping its connections
    std::chrono::seconds connect_timeout_{15}, read_timeout_{60};
    Rules rules_;
};

// A path for an address: every byte but the unreserved characters of RFC 3986
// and "/" percent-encoded, so that a file name with a blank, "#", "?", "%" or
// a letter outside ASCII names that file.
std::string escape_path(std::string_view path);

// "503 Service Unavailable": the status with its standard reason phrase.
std::string status_text(long status);

// The body's text as UTF-8, decoded from the charset the Content-Type names.
std::string decode_text(std::string_view body, const std::optional<std::string>& content_type);

}  // namespace net::http
