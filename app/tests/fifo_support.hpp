#pragma once
// A FIFO whose writer turns up only after a delay, so that a command that
// opens it and waits is freed again: the test then fails on the time the
// command took instead of hanging.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

namespace testing_support {

class LateFifo {
  public:
    static constexpr std::chrono::seconds delay{3};

    explicit LateFifo(std::filesystem::path path) : path_(std::move(path)) {
        ok_ = ::mkfifo(path_.c_str(), 0600) == 0;
        writer_ = std::thread([this] {
            std::unique_lock lock(mutex_);
            if (wake_.wait_for(lock, delay, [this] { return done_; })) {
                return;
            }
            // Succeeds only when someone waits to read: it then sees the end.
            int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                ::close(fd);
            }
        });
    }
    ~LateFifo() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        wake_.notify_all();
        writer_.join();
    }
    LateFifo(const LateFifo&) = delete;
    LateFifo& operator=(const LateFifo&) = delete;

    bool made() const { return ok_; }
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
    bool ok_ = false;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    std::thread writer_;
};

// Runs f and tells whether it came back before the FIFO's writer turned up.
template <class F>
bool answers_at_once(F&& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::steady_clock::now() - start < LateFifo::delay;
}

}  // namespace testing_support
