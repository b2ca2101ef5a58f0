/*
 * Runs one HTTP GET at a time on a single libcurl easy handle, driven by a multi handle in
 * perform's own poll loop. For each request, get fills a Transfer on its stack that on_header,
 * on_body and on_progress all share. on_header collects the final header block and passes it to
 * the caller's on_head once, and on_body hands each body chunk to on_data. on_progress ends the
 * transfer on a cancel, the deadline, a read stall or too low a speed, recording the cause. get
 * then turns libcurl's code and these flags into an Outcome with its own Russian failure text.
 */
#include "net/http.hpp"

#include <iconv.h>
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstring>
#include <mutex>

#include <curl/curl.h>
#include <fmt/format.h>

#include "support/text.hpp"

namespace net::http {

namespace {

// Lives on get's stack for one request; the callbacks reach it through the user pointer, and
// on_head and on_data point at get's own parameters, so none of it outlives that call.
struct Transfer {
    CURL* curl;
    const std::function<bool(const Head&)>* on_head;
    const std::function<bool(std::string_view)>* on_data;
    // Set once a final block has gone to on_head; later header lines are trailers and are passed
    // over.
    bool head_done = false;
    // The caller's on_head or on_data answered false; get then reports Stopped whatever libcurl
    // returned.
    bool stopped = false;
    // The header block being read: a redirect or interim answer is followed
    // by the next block.
    bool block_has_location = false;
    Head block{};
    // The read time-out: time since the request went out or data last came.
    std::chrono::steady_clock::duration read_timeout{};
    // Until the request is out, neither the read time-out nor the speed window is measured.
    bool sent = false;
    bool read_timed_out = false;
    std::chrono::steady_clock::time_point last_data{};
    // The client's rules_, read by should_stop and on_progress.
    const Rules* rules = nullptr;
    std::chrono::steady_clock::time_point started{};
    bool deadline_passed = false;
    bool cancelled = false;
    // The low-speed window: when it began and the body bytes by then.
    std::chrono::steady_clock::time_point window_start{};
    curl_off_t window_bytes = 0;
    bool too_slow = false;
    // Bytes of the header block being read, which this client bounds itself.
    std::size_t head_bytes = 0;
    bool head_too_long = false;
    bool redirected = false;  // a redirect was followed
};

// libcurl refuses a header line above 100 KiB with "Out of memory"; a whole
// head this long is refused here first, with a cause of our own.
constexpr std::size_t max_head_bytes = 64 << 10;

// Checks the cancel flag before the deadline, so when both hold only cancelled is recorded. A zero
// deadline means none. The flag it sets lets get name the cause afterwards.
bool should_stop(Transfer* t) {
    if (t->rules->cancel && t->rules->cancel->load()) {
        t->cancelled = true;
        return true;
    }
    if (t->rules->deadline.count() > 0 &&
        std::chrono::steady_clock::now() - t->started > t->rules->deadline) {
        t->deadline_passed = true;
        return true;
    }
    return false;
}

// Only ASCII A to Z change, so bytes of UTF-8 text pass through as they are.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

// Spaces and tabs go from both ends, CR and LF only from the end, where each header line carries
// its CRLF.
std::string_view trim_ascii(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() &&
           (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

// libcurl calls this once per header line, including each status line and the blank line that ends
// a block. Returning anything other than the full length makes libcurl abort the transfer.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    t->last_data = std::chrono::steady_clock::now();
    std::string_view line(data, size * count);
    const std::size_t all = size * count;
    if (t->head_done) {
        return all;  // trailers
    }
    // The count is reset at each status line, so every block, redirects included, is held to
    // max_head_bytes separately.
    t->head_bytes += all;
    if (t->head_bytes > max_head_bytes) {
        t->head_too_long = true;
        return 0;
    }
    // A new status line starts a new block, so headers of a redirect or interim answer never reach
    // the final Head.
    if (line.rfind("HTTP/", 0) == 0) {
        t->block = Head{};
        t->block_has_location = false;
        t->head_bytes = all;
        return all;
    }
    std::string_view text = trim_ascii(line);
    if (!text.empty()) {
        auto colon = text.find(':');
        if (colon != std::string_view::npos) {
            std::string name = lower(trim_ascii(text.substr(0, colon)));
            std::string value(trim_ascii(text.substr(colon + 1)));
            if (name == "content-range") {
                t->block.content_range = value;
            } else if (name == "content-type") {
                t->block.content_type = value;
            } else if (name == "content-length") {
                std::uint64_t n = 0;
                // Taken only if the whole value is digits that fit in 64 bits: "1234" gives 1234,
                // while "12abc" or an overflowing value leaves content_length unset.
                auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
                if (ec == std::errc() && end == value.data() + value.size()) {
                    t->block.content_length = n;
                }
            } else if (name == "location") {
                t->block_has_location = true;
            }
        }
        return all;
    }
    // End of a header block.
    long code = 0;
    curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &code);
    // For example, 100 and 301 with Location are skipped to wait for the next block, while 304 or
    // 302 without Location is final and goes to on_head.
    if (code < 200 || (code >= 300 && code < 400 && t->block_has_location)) {
        // The code >= 300 test keeps interim 1xx answers from counting as a redirect.
        t->redirected = t->redirected || code >= 300;
        return all;  // interim answer or a redirect that is followed
    }
    t->block.status = code;
    t->head_done = true;
    // A false answer aborts the transfer before any body byte is delivered.
    if (!(*t->on_head)(t->block)) {
        t->stopped = true;
        return 0;
    }
    return all;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    t->last_data = std::chrono::steady_clock::now();
    const std::size_t all = size * count;
    if (!(*t->on_data)(std::string_view(data, all))) {
        t->stopped = true;
        // Returning a count other than all aborts; for an empty chunk 0 would equal all, so 1 is
        // returned instead.
        return all == 0 ? 1 : 0;
    }
    return all;
}

// Called by the client at least every 100 ms (perform) and whenever data
// move, so a stop is seen even while the server sends nothing.
int on_progress(void* user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    if (should_stop(t))
        return 1;
    auto now = std::chrono::steady_clock::now();
    // CURLINFO_PRETRANSFER_TIME_T stays 0 until the request is about to go out; from then on the
    // read clock and the first speed window start at that moment and at the bytes received so far.
    if (!t->sent) {
        // The clock starts once the connection is made and the request sent;
        // connecting has its own time-out.
        curl_off_t pretransfer = 0;
        curl_easy_getinfo(t->curl, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
        if (pretransfer > 0) {
            t->sent = true;
            t->last_data = now;
            t->window_start = now;
            t->window_bytes = dlnow;
        }
        return 0;
    }
    // last_data moves on every header line and body chunk, so any arriving data resets this clock.
    if (now - t->last_data > t->read_timeout) {
        t->read_timed_out = true;
        return 1;
    }
    const auto window = t->rules->low_speed_window;
    // Runs only when both limits are set and a whole window has passed. With a 10000 ms window and
    // 1000 bytes a second, 9000 bytes give 9,000,000 < 10,000,000, so the transfer is too slow.
    // The difference is clamped at zero.
    if (t->rules->low_speed_bytes > 0 && window.count() > 0 && now - t->window_start >= window) {
        const auto got =
            static_cast<std::uint64_t>(std::max<curl_off_t>(dlnow - t->window_bytes, 0));
        // Bytes a second over the window, in whole milliseconds.
        if (got * 1000 < t->rules->low_speed_bytes * static_cast<std::uint64_t>(window.count())) {
            t->too_slow = true;
            return 1;
        }
        // Each window is judged on its own bytes, not on the average since the start.
        t->window_start = now;
        t->window_bytes = dlnow;
    }
    return 0;
}

// The transfer in a loop of our own rather than curl_easy_perform, which
// looks at a silent connection only about once a second: the progress
// callback, and with it a stop, comes at least every 100 ms.
CURLcode perform(CURLM* multi, CURL* curl) {
    // Each pass runs libcurl's work and then waits up to 100 ms for activity. A callback that
    // aborts ends the transfer, and running then drops to 0.
    if (curl_multi_add_handle(multi, curl) != CURLM_OK) {
        return CURLE_FAILED_INIT;
    }
    CURLcode rc = CURLE_OK;
    int running = 1;
    while (running) {
        CURLMcode mc = curl_multi_perform(multi, &running);
        if (mc == CURLM_OK && running) {
            mc = curl_multi_poll(multi, nullptr, 0, 100, nullptr);
        }
        if (mc != CURLM_OK) {
            // A multi-level error has no matching easy code, so it becomes out-of-memory or a
            // receive error.
            rc = mc == CURLM_OUT_OF_MEMORY ? CURLE_OUT_OF_MEMORY : CURLE_RECV_ERROR;
            break;
        }
    }
    int left = 0;
    // The easy handle's own result comes only through its DONE message; without one rc keeps the
    // value from the loop.
    while (CURLMsg* m = curl_multi_info_read(multi, &left)) {
        if (m->msg == CURLMSG_DONE && m->easy_handle == curl) {
            rc = m->data.result;
        }
    }
    // Detaching the handle lets the next get add the same easy handle again.
    curl_multi_remove_handle(multi, curl);
    return rc;
}

// The text prefers libcurl's detailed error buffer and falls back to the generic message for the
// code when the buffer is empty.
Failure failure_of(CURLcode code, const char* errbuf) {
    Failure f;
    f.timed_out = code == CURLE_OPERATION_TIMEDOUT;
    f.connect = code == CURLE_COULDNT_CONNECT || code == CURLE_COULDNT_RESOLVE_HOST ||
                code == CURLE_COULDNT_RESOLVE_PROXY;
    f.text = errbuf && *errbuf ? std::string(errbuf) : std::string(curl_easy_strerror(code));
    return f;
}

// The causes this client knows itself, in its own words; libcurl's text stays
// for the rest (a reset connection, a certificate, a proxy).
void name_own_cause(Failure& f, CURLcode code, const Transfer& t) {
    // A callback abort reaches get only as a generic libcurl code, so these flags supply the real
    // cause. The slow-speed case is checked first and also counts as a time-out.
    if (t.too_slow) {
        f.timed_out = true;
        f.too_slow = true;
        f.text = "сервер передаёт данные слишком медленно";
    } else if (t.read_timed_out) {
        f.timed_out = true;
        f.text = "сервер перестал присылать данные";
    } else if (t.head_too_long || (code == CURLE_OUT_OF_MEMORY && !t.head_done)) {
        // libcurl refuses a header line above 100 KiB before this client
        // sees it, as "Out of memory".
        f.text = "слишком длинный заголовок ответа сервера";
    } else if (code == CURLE_UNSUPPORTED_PROTOCOL && t.redirected) {
        // A redirect to a scheme outside rules_.protocols ends with this code, since the same list
        // limits redirect targets.
        f.text = "сервер перенаправил запрос на недопустимый адрес";
    } else if (code == CURLE_TOO_MANY_REDIRECTS) {
        f.text = "слишком много перенаправлений";
    } else if (code == CURLE_PARTIAL_FILE) {
        f.text = "сервер оборвал ответ раньше его конца";
    }
}

}  // namespace

// libcurl's global setup runs once per process and its result is kept, so after a failed setup
// every later create fails with the same text.
support::Result<std::unique_ptr<Client>, std::string> Client::create(
    std::chrono::seconds connect_timeout, std::chrono::seconds read_timeout) {
    static std::once_flag once;
    static CURLcode global = CURLE_OK;
    std::call_once(once, [] { global = curl_global_init(CURL_GLOBAL_DEFAULT); });
    if (global != CURLE_OK) {
        return support::fail(std::string(curl_easy_strerror(global)));
    }
    // If either handle cannot be made, the returned failure drops c, and the destructor frees
    // whichever handle did get made.
    std::unique_ptr<Client> c(new Client());
    c->curl_ = curl_easy_init();
    c->multi_ = curl_multi_init();
    if (!c->curl_ || !c->multi_) {
        return support::fail(std::string("не удалось подготовить HTTP-клиент"));
    }
    c->connect_timeout_ = connect_timeout;
    c->read_timeout_ = read_timeout;
    return c;
}

Client::~Client() {
    if (multi_) {
        curl_multi_cleanup(static_cast<CURLM*>(multi_));
    }
    if (curl_) {
        curl_easy_cleanup(static_cast<CURL*>(curl_));
    }
}

Outcome Client::get(const std::string& url, std::uint64_t range_from,
                    const std::function<bool(const Head&)>& on_head,
                    const std::function<bool(std::string_view)>& on_data) {
    CURL* curl = static_cast<CURL*>(curl_);
    // Clears every option the previous get set, so nothing leaks from one request into the next.
    curl_easy_reset(curl);
    char errbuf[CURL_ERROR_SIZE] = {};
    Transfer t{.curl = curl,
               .on_head = &on_head,
               .on_data = &on_data,
               .read_timeout = read_timeout_,
               .rules = &rules_,
               .started = std::chrono::steady_clock::now()};
    // An open-ended range from range_from to the end, for example 1000 gives "1000-". It is sent
    // only when range_from is above 0.
    std::string range = fmt::format("{}-", range_from);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    // Keeps libcurl from using signals for its time-outs.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(connect_timeout_.count()));
    // The same list limits both the first address and every redirect target; rules_for_base gives
    // for example "https".
    if (!rules_.protocols.empty()) {
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, rules_.protocols.c_str());
        curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, rules_.protocols.c_str());
    }
    // The given file replaces the system CA path rather than adding to it.
    if (!rules_.ca_file.empty()) {
        curl_easy_setopt(curl, CURLOPT_CAINFO, rules_.ca_file.c_str());
        curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
    }
    // The progress callback stops at the deadline; this also covers a stall
    // in name lookup, where it is not called.
    if (rules_.deadline.count() > 0)
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS,
                         static_cast<long>(rules_.deadline.count() + 2000));
    // No data for the read time-out, too low a speed, a cancel or the
    // deadline ends the transfer (on_progress).
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
    // A range request asks for the bytes as stored: no Accept-Encoding.
    if (range_from > 0) {
        curl_easy_setopt(curl, CURLOPT_RANGE, range.c_str());
    }
    CURLcode rc = perform(static_cast<CURLM*>(multi_), curl);
    Outcome out;
    // Stopped wins over any error code. Otherwise an error is a head failure until the final
    // header block has reached on_head, and a body failure after.
    if (t.stopped) {
        out.kind = Outcome::Kind::Stopped;
    } else if (rc != CURLE_OK) {
        out.kind = t.head_done ? Outcome::Kind::BodyFailed : Outcome::Kind::HeadFailed;
        out.failure = failure_of(rc, errbuf);
        name_own_cause(out.failure, rc, t);
        // The deadline text overrides the causes above. It also applies when libcurl's own
        // time-out, set 2000 ms past the deadline, fired while the callback was not running.
        if (t.deadline_passed ||
            (rules_.deadline.count() > 0 && rc == CURLE_OPERATION_TIMEDOUT &&
             std::chrono::steady_clock::now() - t.started >= rules_.deadline)) {
            out.failure.timed_out = true;
            out.failure.deadline = true;
            out.failure.text = "истёк срок загрузки";
        }
        out.failure.cancelled = t.cancelled;
    } else if (!t.head_done) {
        out.kind = Outcome::Kind::HeadFailed;
        out.failure.text = "сервер не прислал заголовки ответа";
    }
    // errbuf is about to go out of scope, so the handle must not keep pointing at it.
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
    return out;
}

Rules rules_for_base(std::string_view base) {
    Rules rules;
    const auto colon = base.find("://");
    // Without a scheme the client takes the address as http.
    rules.protocols = colon == std::string_view::npos ? "http" : lower(base.substr(0, colon));
    return rules;
}

// Letters, digits, "-._~" and "/" stay as they are, so path segments keep their slashes. Each
// other byte becomes %XX in upper-case hex: a space gives "%20" and "%" gives "%25".
std::string escape_path(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    for (const char c : path) {
        const auto u = static_cast<unsigned char>(c);
        const bool plain = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') ||
                           (u >= '0' && u <= '9') || c == '-' || c == '.' || c == '_' || c == '~' ||
                           c == '/';
        if (plain) {
            out += c;
        } else {
            out += fmt::format("%{:02X}", u);
        }
    }
    return out;
}

// A linear search of the table. A code not in it, such as 599, gives "599 <unknown status code>".
std::string status_text(long status) {
    static const std::pair<long, const char*> reasons[] = {
        {100, "Continue"},
        {101, "Switching Protocols"},
        {102, "Processing"},
        {200, "OK"},
        {201, "Created"},
        {202, "Accepted"},
        {203, "Non Authoritative Information"},
        {204, "No Content"},
        {205, "Reset Content"},
        {206, "Partial Content"},
        {207, "Multi-Status"},
        {208, "Already Reported"},
        {226, "IM Used"},
        {300, "Multiple Choices"},
        {301, "Moved Permanently"},
        {302, "Found"},
        {303, "See Other"},
        {304, "Not Modified"},
        {305, "Use Proxy"},
        {307, "Temporary Redirect"},
        {308, "Permanent Redirect"},
        {400, "Bad Request"},
        {401, "Unauthorized"},
        {402, "Payment Required"},
        {403, "Forbidden"},
        {404, "Not Found"},
        {405, "Method Not Allowed"},
        {406, "Not Acceptable"},
        {407, "Proxy Authentication Required"},
        {408, "Request Timeout"},
        {409, "Conflict"},
        {410, "Gone"},
        {411, "Length Required"},
        {412, "Precondition Failed"},
        {413, "Payload Too Large"},
        {414, "URI Too Long"},
        {415, "Unsupported Media Type"},
        {416, "Range Not Satisfiable"},
        {417, "Expectation Failed"},
        {418, "I'm a teapot"},
        {421, "Misdirected Request"},
        {422, "Unprocessable Entity"},
        {423, "Locked"},
        {424, "Failed Dependency"},
        {426, "Upgrade Required"},
        {428, "Precondition Required"},
        {429, "Too Many Requests"},
        {431, "Request Header Fields Too Large"},
        {451, "Unavailable For Legal Reasons"},
        {500, "Internal Server Error"},
        {501, "Not Implemented"},
        {502, "Bad Gateway"},
        {503, "Service Unavailable"},
        {504, "Gateway Timeout"},
        {505, "HTTP Version Not Supported"},
        {506, "Variant Also Negotiates"},
        {507, "Insufficient Storage"},
        {508, "Loop Detected"},
        {510, "Not Extended"},
        {511, "Network Authentication Required"},
    };
    for (const auto& [code, reason] : reasons) {
        if (code == status) {
            return fmt::format("{} {}", status, reason);
        }
    }
    return fmt::format("{} <unknown status code>", status);
}

// The charset is taken after "charset=" in the lower-cased Content-Type, cut at ";", space or tab,
// with surrounding quotes removed. For example, "text/html; charset=\"windows-1251\"" gives
// windows-1251.
std::string decode_text(std::string_view body, const std::optional<std::string>& content_type) {
    std::string charset;
    if (content_type) {
        std::string ct = lower(*content_type);
        auto at = ct.find("charset=");
        if (at != std::string::npos) {
            charset = ct.substr(at + 8);
            charset = charset.substr(0, charset.find_first_of("; \t"));
            if (charset.size() >= 2 && charset.front() == '"' && charset.back() == '"') {
                charset = charset.substr(1, charset.size() - 2);
            }
        }
    }
    if (!charset.empty() && charset != "utf-8" && charset != "utf8") {
        iconv_t cd = iconv_open("UTF-8", charset.c_str());
        if (cd != reinterpret_cast<iconv_t>(-1)) {
            // Four output bytes for every input byte plus 16. If the output still runs short,
            // iconv fails and the lossy path below is used.
            std::string out(body.size() * 4 + 16, '\0');
            char* in = const_cast<char*>(body.data());
            std::size_t in_left = body.size();
            char* dst = out.data();
            std::size_t out_left = out.size();
            std::size_t r = iconv(cd, &in, &in_left, &dst, &out_left);
            iconv_close(cd);
            if (r != static_cast<std::size_t>(-1)) {
                out.resize(out.size() - out_left);
                return out;
            }
        }
    }
    // Reached for UTF-8, no charset, a charset iconv does not know, or a failed conversion.
    return support::lossy_utf8(body);
}

}  // namespace net::http
