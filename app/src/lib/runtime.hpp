#pragma once
// The asynchronous runtime of the command surface: a pool of worker threads
// for the async commands' tasks and a separate pool for blocking work (the
// engine run, file copies). Both grow on demand: a download, an import or a
// job holds its thread for its whole length, so a fixed number of threads
// would leave the next command unanswered (and uncancellable) until one ends.
// Every task starts at once; idle threads retire after a while.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace lib {

class Runtime {
  public:
    Runtime();
    // Finishes the queued work, then joins every thread.
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    // Queues a task on the worker pool; the task is never joined by the caller.
    void spawn(std::function<void()> task);

    // Queues blocking work on the blocking pool and gives its future.
    template <class F>
    auto spawn_blocking(F&& f) -> std::future<std::invoke_result_t<F>> {
        using R = std::invoke_result_t<F>;
        auto packaged = std::make_shared<std::packaged_task<R()>>(std::forward<F>(f));
        auto future = packaged->get_future();
        push_blocking([packaged] { (*packaged)(); });
        return future;
    }

    // Runs blocking work on the blocking pool and waits for it: what a task
    // does with its heavy step.
    template <class F>
    auto run_blocking(F&& f) -> std::invoke_result_t<F> {
        return spawn_blocking(std::forward<F>(f)).get();
    }

    // The process-wide runtime that the command table uses. It lives until
    // the process ends: running tasks end with the process, never joined.
    static Runtime& global();

  private:
    struct Pool;
    void push_blocking(std::function<void()> job);

    std::unique_ptr<Pool> workers_;
    std::unique_ptr<Pool> blocking_;
};

// Runs blocking work on the global runtime's blocking pool and waits for it.
template <class F>
auto run_blocking(F&& f) -> std::invoke_result_t<F> {
    return Runtime::global().run_blocking(std::forward<F>(f));
}

}  // namespace lib
