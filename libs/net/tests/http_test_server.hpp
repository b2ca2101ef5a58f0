#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for the download and update tests: each request is
// answered by a handler that also decides to stall or break off mid-body.
// Every connection is closed after one answer; the server stops with its
// owner.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

namespace net_test {

struct HttpRequest {
    std::string method, target;
    std::map<std::string, std::string> headers;  // names in lower case
};

struct HttpReply {
    int status = 200;
    std::string reason = "OK";
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // After this many body bytes, wait `stall` and then close the connection
    // without sending the rest.
    std::size_t stall_after = std::string::npos;
    std::chrono::milliseconds stall{0};
    // Send the body in pieces of this size with this pause between them.
    std::size_t piece = 0;
    std::chrono::milliseconds pause{0};
    // The body sent this many times over, for large bodies that need not be
    // held in memory; without announce_length no Content-Length is sent and
    // the end of the body is the end of the connection.
    std::uint64_t repeat = 1;
    bool announce_length = true;
    // Wait this long before the answer head, then answer as above.
    std::chrono::milliseconds head_delay{0};
};

// A file answered with byte ranges ("Range: bytes=N-") when honour_range.
inline HttpReply file_reply(const std::string& bytes, const HttpRequest& req,
                            bool honour_range = true) {
    HttpReply r;
    auto it = req.headers.find("range");
    if (honour_range && it != req.headers.end() && it->second.rfind("bytes=", 0) == 0) {
        std::size_t from = std::stoul(it->second.substr(6));
        if (from >= bytes.size()) {
            r.status = 416;
            r.reason = "Range Not Satisfiable";
            return r;
        }
        r.status = 206;
        r.reason = "Partial Content";
        r.headers.push_back(
            {"Content-Range", fmt::format("bytes {}-{}/{}", from, bytes.size() - 1, bytes.size())});
        r.body = bytes.substr(from);
        return r;
    }
    r.body = bytes;
    return r;
}

class TestServer {
  public:
    using Handler = std::function<HttpReply(const HttpRequest&)>;

    explicit TestServer(Handler handler) : handler_(std::move(handler)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = 0;
        ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        ::listen(fd_, 16);
        thread_ = std::thread([this] { accept_loop(); });
    }

    ~TestServer() {
        stop_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        thread_.join();
        for (auto& t : workers_) {
            t.join();
        }
    }

    std::string base() const { return fmt::format("http://127.0.0.1:{}", port_); }
    int port() const { return port_; }

    std::vector<HttpRequest> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

  private:
    void accept_loop() {
        // Bounded: a test makes a handful of requests.
        for (int served = 0; served < 200 && !stop_; ++served) {
            int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) {
                return;
            }
            std::lock_guard lock(mutex_);
            workers_.emplace_back([this, c] { serve(c); });
        }
    }

    void sleep_unless_stopped(std::chrono::milliseconds d) {
        auto end = std::chrono::steady_clock::now() + d;
        while (!stop_ && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    static bool send_all(int c, std::string_view data) {
        while (!data.empty()) {
            ssize_t n = ::send(c, data.data(), data.size(), MSG_NOSIGNAL);
            if (n <= 0) {
                return false;
            }
            data.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    void serve(int c) {
        std::string head;
        char buf[4096];
        while (head.find("\r\n\r\n") == std::string::npos) {
            ssize_t n = ::recv(c, buf, sizeof buf, 0);
            if (n <= 0) {
                ::close(c);
                return;
            }
            head.append(buf, static_cast<std::size_t>(n));
        }
        HttpRequest req;
        std::size_t line_end = head.find("\r\n");
        std::string first = head.substr(0, line_end);
        req.method = first.substr(0, first.find(' '));
        req.target = first.substr(first.find(' ') + 1, first.rfind(' ') - first.find(' ') - 1);
        std::size_t pos = line_end + 2;
        while (true) {
            std::size_t e = head.find("\r\n", pos);
            if (e == pos || e == std::string::npos) {
                break;
            }
            std::string line = head.substr(pos, e - pos);
            auto colon = line.find(':');
            std::string name = line.substr(0, colon);
            for (auto& ch : name)
                ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            std::string value = line.substr(colon + 1);
            while (!value.empty() && value.front() == ' ')
                value.erase(0, 1);
            req.headers[name] = value;
            pos = e + 2;
        }
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(req);
        }
        HttpReply r = handler_(req);
        sleep_unless_stopped(r.head_delay);
        std::string out =
            fmt::format("HTTP/1.1 {} {}\r\nConnection: close\r\n", r.status, r.reason);
        if (r.announce_length)
            out += fmt::format("Content-Length: {}\r\n", r.body.size() * r.repeat);
        for (const auto& [k, v] : r.headers) {
            out += k + ": " + v + "\r\n";
        }
        out += "\r\n";
        send_all(c, out);
        std::string_view body = r.body;
        if (r.stall_after != std::string::npos && r.stall_after < body.size()) {
            send_all(c, body.substr(0, r.stall_after));
            sleep_unless_stopped(r.stall);
            ::close(c);
            return;
        }
        if (r.repeat > 1) {
            for (std::uint64_t i = 0; i < r.repeat && !stop_; ++i)
                if (!send_all(c, body))
                    break;
        } else if (r.piece > 0) {
            while (!body.empty() && !stop_) {
                std::size_t n = std::min(r.piece, body.size());
                if (!send_all(c, body.substr(0, n)))
                    break;
                body.remove_prefix(n);
                if (!body.empty())
                    sleep_unless_stopped(r.pause);
            }
        } else {
            send_all(c, body);
        }
        ::shutdown(c, SHUT_WR);
        ::close(c);
    }

    Handler handler_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<std::thread> workers_;
    std::vector<HttpRequest> requests_;
};

}  // namespace net_test
