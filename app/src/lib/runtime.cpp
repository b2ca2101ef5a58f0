#include "lib/runtime.hpp"

#include <algorithm>
#include <chrono>
#include <system_error>

namespace lib {

// A queue served by threads that grows on demand: whenever work arrives and
// fewer threads are idle than jobs wait, one more starts, so no job waits for
// another to end. A thread lets go after a while without work. Should the
// system refuse a new thread, the job waits for the next free one.
struct Runtime::Pool {
    Pool() = default;

    ~Pool() {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        wake.notify_all();
        std::vector<std::thread> to_join;
        {
            std::unique_lock lock(mutex);
            all_gone.wait(lock, [&] { return alive == 0; });
            to_join.swap(threads);
        }
        for (auto& t : to_join)
            t.join();
    }

    void push(std::function<void()> job) {
        {
            std::lock_guard lock(mutex);
            queue.push_back(std::move(job));
            reap();
            // Each idle thread takes one queued job; the rest need threads.
            if (queue.size() > idle)
                start_thread();
        }
        wake.notify_one();
    }

    // Joins the threads that have retired (they only have to return). Called
    // with the mutex held.
    void reap() {
        for (auto id : retired) {
            auto t = std::find_if(threads.begin(), threads.end(),
                                  [&](const std::thread& x) { return x.get_id() == id; });
            if (t != threads.end()) {
                t->join();
                threads.erase(t);
            }
        }
        retired.clear();
    }

    // Called with the mutex held.
    void start_thread() {
        ++alive;
        try {
            threads.emplace_back([this] { serve(); });
        } catch (const std::system_error&) {
            --alive;
        }
    }

    void serve() {
        std::unique_lock lock(mutex);
        for (;;) {
            ++idle;
            const bool got = wake.wait_for(lock, std::chrono::seconds(10),
                                           [&] { return stopping || !queue.empty(); });
            --idle;
            if (queue.empty() && (stopping || !got))
                break;
            auto job = std::move(queue.front());
            queue.pop_front();
            lock.unlock();
            job();
            lock.lock();
        }
        --alive;
        retired.push_back(std::this_thread::get_id());
        if (alive == 0)
            all_gone.notify_all();
    }

    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable all_gone;
    std::deque<std::function<void()>> queue;
    std::vector<std::thread> threads;
    std::vector<std::thread::id> retired;
    std::size_t alive = 0;
    std::size_t idle = 0;
    bool stopping = false;
};

Runtime::Runtime() : workers_(std::make_unique<Pool>()), blocking_(std::make_unique<Pool>()) {}

// Workers first: their tasks may still queue blocking work while they finish.
Runtime::~Runtime() {
    workers_.reset();
    blocking_.reset();
}

void Runtime::spawn(std::function<void()> task) {
    workers_->push(std::move(task));
}

void Runtime::push_blocking(std::function<void()> job) {
    blocking_->push(std::move(job));
}

Runtime& Runtime::global() {
    // Never destroyed: tasks still running at exit end with the process.
    static Runtime* runtime = new Runtime();
    return *runtime;
}

}  // namespace lib
