#include "lib/runtime.hpp"

#include <algorithm>
#include <chrono>

namespace lib {

// A queue served by threads. A fixed pool starts all its threads at once; a
// growing pool starts one more whenever work arrives and every thread is busy,
// up to its bound, and lets a thread go after a while without work.
struct Runtime::Pool {
    explicit Pool(std::size_t fixed_threads, std::size_t max_threads)
        : max_threads(max_threads), growing(fixed_threads == 0) {
        std::lock_guard lock(mutex);
        for (std::size_t i = 0; i < fixed_threads; ++i) start_thread();
    }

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
        for (auto& t : to_join) t.join();
    }

    void push(std::function<void()> job) {
        {
            std::lock_guard lock(mutex);
            queue.push_back(std::move(job));
            reap();
            if (growing && idle == 0 && alive < max_threads) start_thread();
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

    // Called with the mutex held, or from the constructor.
    void start_thread() {
        ++alive;
        threads.emplace_back([this] { serve(); });
    }

    void serve() {
        std::unique_lock lock(mutex);
        for (;;) {
            ++idle;
            bool got = true;
            if (growing) {
                got = wake.wait_for(lock, std::chrono::seconds(10),
                                    [&] { return stopping || !queue.empty(); });
            } else {
                wake.wait(lock, [&] { return stopping || !queue.empty(); });
            }
            --idle;
            if (queue.empty() && (stopping || !got)) break;
            auto job = std::move(queue.front());
            queue.pop_front();
            lock.unlock();
            job();
            lock.lock();
        }
        --alive;
        retired.push_back(std::this_thread::get_id());
        if (alive == 0) all_gone.notify_all();
    }

    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable all_gone;
    std::deque<std::function<void()>> queue;
    std::vector<std::thread> threads;
    std::vector<std::thread::id> retired;
    std::size_t max_threads;
    std::size_t alive = 0;
    std::size_t idle = 0;
    bool growing;
    bool stopping = false;
};

Runtime::Runtime(std::size_t workers, std::size_t max_blocking) {
    if (workers == 0) workers = std::max<std::size_t>(2, std::thread::hardware_concurrency());
    workers_ = std::make_unique<Pool>(workers, workers);
    blocking_ = std::make_unique<Pool>(0, std::max<std::size_t>(1, max_blocking));
}

// Workers first: their tasks may still queue blocking work while they finish.
Runtime::~Runtime() {
    workers_.reset();
    blocking_.reset();
}

void Runtime::spawn(std::function<void()> task) { workers_->push(std::move(task)); }

void Runtime::push_blocking(std::function<void()> job) { blocking_->push(std::move(job)); }

Runtime& Runtime::global() {
    // Never destroyed: tasks still running at exit end with the process.
    static Runtime* runtime = new Runtime();
    return *runtime;
}

}  // namespace lib
