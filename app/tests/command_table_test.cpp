// Dispatch of calls through the command table: names, arguments, threads.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <future>
#include <iterator>
#include <latch>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "commands/ppk/files.hpp"
#include "commands/standard_table.hpp"
#include "lib/command_table.hpp"
#include "lib/runtime.hpp"
#include "recording_app.hpp"

namespace {

using lib::Answer;

// `handled` is whether dispatch_text found the command. `answer` is filled by the answer callback,
// at once for sync rows and later for async ones.
struct Call {
    bool handled = false;
    std::future<Answer> answer;
};

Call call(const lib::CommandTable& table, const lib::Injected& injected, std::string_view name,
          const std::string& args_json, lib::Runtime* runtime = nullptr) {
    // Shared ownership keeps the promise alive for an async answer that arrives after call
    // returns. It also lets the lambda be copied.
    auto promise = std::make_shared<std::promise<Answer>>();
    Call c;
    c.answer = promise->get_future();
    c.handled = lib::dispatch_text(
        table, injected, name, args_json, [promise](Answer a) { promise->set_value(std::move(a)); },
        runtime);
    return c;
}

TEST(CommandTable, StandardRows) {
    struct Row {
        const char* name;
        lib::Runs runs;
        lib::Inject inject;
        std::vector<std::string> keys;
    };
    using lib::Inject;
    using lib::Runs;
    const Row expected[] = {
        {"run_ppk", Runs::async, Inject::app, {"request"}},
        {"validate_file", Runs::sync, Inject::none, {"path"}},
        {"parse_mrk", Runs::sync, Inject::none, {"path"}},
        {"export_csv", Runs::sync, Inject::none, {"request"}},
        {"maps_state", Runs::sync, Inject::maps, {}},
        {"maps_remove", Runs::sync, Inject::maps, {"id"}},
        {"maps_cancel", Runs::sync, Inject::maps, {"id"}},
        // The download reaches the application handle through the maps state.
        {"maps_download", Runs::async, Inject::maps, {"id"}},
        {"maps_refresh_catalog", Runs::async, Inject::maps, {}},
        {"maps_cancel_refresh", Runs::sync, Inject::maps, {}},
        {"maps_import", Runs::async, Inject::maps, {"paths"}},
        {"eula_state", Runs::sync, Inject::app, {}},
        {"eula_accept", Runs::sync, Inject::app, {}},
        {"legal_notices", Runs::sync, Inject::app, {}},
    };
    // Comparing counts makes any added or removed command fail the test, not only a changed one.
    EXPECT_EQ(commands::standard_table().rows().size(), std::size(expected));
    for (const auto& row : expected) {
        const auto* found = commands::standard_table().find(row.name);
        ASSERT_NE(found, nullptr) << row.name;
        EXPECT_EQ(found->runs, row.runs) << row.name;
        EXPECT_EQ(found->inject, row.inject) << row.name;
        EXPECT_EQ(found->argument_keys, row.keys) << row.name;
    }
}

TEST(CommandTable, NamesMatchExactly) {
    testing_support::RecordingApp app;
    lib::Injected injected{&app, nullptr};
    int answered = 0;
    // Case, surrounding spaces, a hyphen and the empty name all miss; the callback never runs, so
    // `answered` stays 0.
    for (const char* name :
         {"Parse_mrk", "parse_mrk ", " parse_mrk", "PARSE_MRK", "parse-mrk", ""}) {
        EXPECT_FALSE(lib::dispatch_text(commands::standard_table(), injected, name,
                                        R"({"path":"/nonexistent"})", [&](Answer) { ++answered; }))
            << '"' << name << '"';
    }
    EXPECT_EQ(answered, 0);
    EXPECT_EQ(lib::unknown_command_text("Parse_mrk"), "command Parse_mrk not found");
}

TEST(CommandTable, ArgumentsAreReadBeforeTheHandler) {
    lib::Injected injected;
    struct Case {
        const char* args;
        const char* text;
    };
    // Argument keys are matched case-sensitively ("Path" misses). A wrong type reports the JSON
    // value found, and a non-object or unparsable text gets its own fixed text.
    const Case cases[] = {
        {"{}",
         "invalid args `path` for command `parse_mrk`: command parse_mrk missing required key "
         "path"},
        {R"({"Path":"/x"})",
         "invalid args `path` for command `parse_mrk`: command parse_mrk missing required key "
         "path"},
        {R"({"path":5})",
         "invalid args `path` for command `parse_mrk`: invalid type: integer `5`, expected a "
         "string"},
        {R"({"path":null})",
         "invalid args `path` for command `parse_mrk`: invalid type: null, expected a string"},
        {"[1]", "invalid args for command `parse_mrk`: the arguments are not a JSON object"},
        {"{", "invalid args for command `parse_mrk`: the arguments are not a JSON object"},
        // Keys nobody reads are ignored; the handler runs and answers its own text.
        {R"({"path":"/nonexistent/x.MRK","extra":1})", "Файл не найден: /nonexistent/x.MRK"},
    };
    for (const auto& c : cases) {
        auto result = call(commands::standard_table(), injected, "parse_mrk", c.args);
        ASSERT_TRUE(result.handled);
        // wait_for with zero time is ready only if the sync answer was set before dispatch_text
        // returned.
        ASSERT_EQ(result.answer.wait_for(std::chrono::seconds(0)), std::future_status::ready)
            << "sync answers at once";
        auto answer = result.answer.get();
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.text, c.text) << c.args;
    }

    auto record = call(commands::standard_table(), injected, "export_csv",
                       R"({"request":{"path":"/tmp/x.csv"}})");
    EXPECT_EQ(record.answer.get().text,
              "invalid args `request` for command `export_csv`: missing field `positions`");
    // The request may also be given as a JSON array read by position. This one reaches the
    // handler, which refuses the empty position list itself.
    auto answered = call(commands::standard_table(), injected, "export_csv",
                         R"({"request":["/tmp/x.csv",[]]})");
    EXPECT_EQ(answered.answer.get().text, "Нет позиций для экспорта.");

    // run_ppk needs the application handle; without one the call is refused.
    lib::Runtime runtime;
    auto no_app =
        call(commands::standard_table(), injected, "run_ppk", R"({"request":{}})", &runtime);
    EXPECT_EQ(no_app.answer.get().text, "state not managed for field `app` on command `run_ppk`");
}

// Arguments nested far deeper than any record are refused before anything
// copies them (a copy recurses once per level and ran out of stack at 200,000).
TEST(CommandTable, DeeplyNestedArgumentsAreRefused) {
    testing_support::RecordingApp app;
    lib::Injected injected{&app, nullptr};
    lib::Runtime runtime;
    // nested(3) gives "[[[]]]".
    auto nested = [](std::size_t levels) {
        return std::string(levels, '[') + std::string(levels, ']');
    };
    struct Case {
        const char* command;
        std::size_t levels;  // below the argument object
        std::string answer;
    };
    const std::string refused_mrk = lib::nesting_text("parse_mrk");
    const std::string refused_ppk = lib::nesting_text("run_ppk");
    // The argument object is one level, so 63 arrays make 64 levels and pass, while 64 arrays make
    // 65 and are refused.
    const Case cases[] = {
        {"parse_mrk", 63, "Файл не найден: /nonexistent/x.MRK"},
        {"parse_mrk", 64, refused_mrk},
        {"parse_mrk", 200'000, refused_mrk},
        {"run_ppk", 63, "Не выбран файл наблюдений ровера (OBS). Выберите RINEX-файл с дрона."},
        {"run_ppk", 200'000, refused_ppk},
    };
    for (const auto& c : cases) {
        // For run_ppk, the request's empty fields let the handler run and answer its own refusal
        // when nesting passes.
        const std::string args =
            std::string(c.command) == "parse_mrk"
                ? R"({"path":"/nonexistent/x.MRK","extra":)" + nested(c.levels) + "}"
                : R"({"request":{"rover_obs":"","base_obs":"","nav_files":[],"mrk_file":""},"extra":)" +
                      nested(c.levels) + "}";
        auto result = call(commands::standard_table(), injected, c.command, args, &runtime);
        ASSERT_TRUE(result.handled);
        auto answer = result.answer.get();
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.text, c.answer) << c.command << " " << c.levels;
    }
    EXPECT_EQ(refused_mrk,
              "invalid args for command `parse_mrk`: the arguments nest more than 64 levels deep");
}

TEST(CommandTable, SyncOnCallerAsyncOnWorkersBlockingOnItsOwnPool) {
    lib::Runtime runtime;
    std::latch release(1);
    std::thread::id handler_thread, blocking_thread;
    lib::CommandTable table;
    // The async handler blocks on the blocking pool until the sync "release" row counts the latch
    // down. That row can only run if sync calls answer on the caller while the async one waits.
    table.add(lib::make_row<std::string>("wait", lib::Runs::async, {"word"}, [&](std::string word) {
        handler_thread = std::this_thread::get_id();
        blocking_thread = runtime.run_blocking([&] {
            release.wait();
            return std::this_thread::get_id();
        });
        return support::Result<std::string, std::string>(word + " done");
    }));
    table.add(lib::make_row<>("release", lib::Runs::sync, {}, [&]() { release.count_down(); }));
    table.add(lib::make_row<>("refuse", lib::Runs::sync, {}, []() {
        return support::Result<void, std::string>(support::fail(std::string("нет\nдва")));
    }));
    // A duplicate name is refused, and the first "refuse" row stays in the table, as its answer
    // below shows.
    EXPECT_FALSE(table.add(lib::make_row<>("refuse", lib::Runs::sync, {}, []() {})));
    table.add(lib::make_row<>("throw", lib::Runs::async, {},
                              []() -> std::string { throw std::runtime_error("boom"); }));
    // An exception in a handler becomes a failed answer naming the command and the exception's
    // text.
    auto thrown = call(table, {}, "throw", "{}", &runtime).answer.get();
    EXPECT_FALSE(thrown.ok);
    EXPECT_EQ(thrown.text, "internal error in command `throw`: boom");

    auto waiting = call(table, {}, "wait", R"({"word":"x"})", &runtime);
    ASSERT_TRUE(waiting.handled);
    // The async call is still running while sync calls answer.
    EXPECT_EQ(waiting.answer.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    auto refused = call(table, {}, "refuse", "{}", &runtime).answer.get();
    EXPECT_FALSE(refused.ok);
    // A failure text with a newline passes through unchanged.
    EXPECT_EQ(refused.text, "нет\nдва");
    auto released = call(table, {}, "release", "{}", &runtime).answer.get();
    EXPECT_TRUE(released.ok);
    // A handler returning void answers JSON null.
    EXPECT_EQ(released.text, "null");

    auto answer = waiting.answer.get();
    EXPECT_TRUE(answer.ok);
    // A string result is answered JSON-encoded, with its quotes.
    EXPECT_EQ(answer.text, "\"x done\"");
    EXPECT_NE(handler_thread, std::this_thread::get_id());
    EXPECT_NE(blocking_thread, handler_thread);
    EXPECT_NE(blocking_thread, std::this_thread::get_id());
}

}  // namespace

namespace row_failure {
// A module's failure as a value, with the text its module keeps beside it.
struct Refusal {
    std::string what;
};
// Kept beside Refusal so the row can turn a Refusal into its answer text, as the test below shows.
std::string display_text(const Refusal& r) {
    return "Отказано: " + r.what;
}
}  // namespace row_failure

namespace {

// The row turns a handler's failure value into the text of its module; the
// answer on success is the value alone.
TEST(CommandTable, AFailureValueAnswersItsModulesText) {
    lib::CommandTable table;
    table.add(lib::make_row<std::string>(
        "typed", lib::Runs::sync, {"word"},
        [](std::string word) -> support::Result<std::string, row_failure::Refusal> {
            if (word.empty())
                return support::fail(row_failure::Refusal{"пустое слово"});
            return word;
        }));
    auto refused = call(table, {}, "typed", R"({"word":""})").answer.get();
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.text, "Отказано: пустое слово");
    auto answered = call(table, {}, "typed", R"({"word":"да"})").answer.get();
    EXPECT_TRUE(answered.ok);
    EXPECT_EQ(answered.text, "\"да\"");
    // A std::string result is listed with the answer type "string".
    EXPECT_EQ(table.find("typed")->answer_type, "string");

    // A command of the standard table answers its failure's text unchanged.
    const std::string missing = "/nonexistent/flight.MRK";
    auto mrk = call(commands::standard_table(), {}, "parse_mrk", R"({"path":")" + missing + R"("})")
                   .answer.get();
    EXPECT_FALSE(mrk.ok);
    // The unqualified display_text is found by argument-dependent lookup on the type of
    // parse_mrk's error.
    EXPECT_EQ(mrk.text, display_text(commands::ppk::parse_mrk(missing).error()));
}

// Waits, bounded, until `count` parties have arrived; true when all did.
class Gathering {
  public:
    explicit Gathering(std::size_t count) : count_(count) {}
    // The last to arrive wakes the rest. The 20-second bound makes a pool that never starts some
    // task fail the test instead of hanging it.
    bool arrive_and_wait() {
        std::unique_lock lock(mutex_);
        if (++arrived_ == count_)
            all_.notify_all();
        return all_.wait_for(lock, std::chrono::seconds(20), [&] { return arrived_ >= count_; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable all_;
    std::size_t count_;
    std::size_t arrived_ = 0;
};

// Tasks that hold their thread for their whole length (downloads, imports,
// jobs) never keep a later one from starting: here every task waits for all
// the others, far more of them than there are cores, on either pool.
TEST(Runtime, EveryTaskStartsWhateverElseRuns) {
    // hardware_concurrency may give 0, hence at least 1. With 4 cores the worker case runs 11
    // tasks, each waiting for all the others.
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    struct Case {
        const char* pool;
        std::size_t tasks;
    };
    for (const Case c : {Case{"workers", 2 * cores + 3}, Case{"blocking", 100}}) {
        SCOPED_TRACE(c.pool);
        lib::Runtime runtime;
        Gathering all(c.tasks);
        std::vector<std::future<bool>> done;
        for (std::size_t i = 0; i < c.tasks; ++i) {
            if (std::string_view(c.pool) == "blocking") {
                // spawn_blocking hands back a future, whereas spawn does not, so the worker case
                // passes a promise instead.
                done.push_back(runtime.spawn_blocking([&all] { return all.arrive_and_wait(); }));
            } else {
                auto promise = std::make_shared<std::promise<bool>>();
                done.push_back(promise->get_future());
                runtime.spawn([&all, promise] { promise->set_value(all.arrive_and_wait()); });
            }
        }
        // The sum of the bools equals the task count only if every task saw all the others arrive.
        std::size_t gathered = 0;
        for (auto& d : done)
            gathered += d.get();
        EXPECT_EQ(gathered, c.tasks);
    }
}

TEST(Runtime, BlockingWorkDoesNotStarveTheWorkers) {
    lib::Runtime runtime;
    // The latch of 8 releases only when all eight blocking jobs run at once. Meanwhile the worker
    // pool must still run the spawned task. The indices 0 to 7 sum to 28.
    std::latch all(8);
    std::vector<std::future<int>> jobs;
    for (int i = 0; i < 8; ++i)
        jobs.push_back(runtime.spawn_blocking([&all, i] {
            all.arrive_and_wait();
            return i;
        }));
    std::promise<bool> worker_ran;
    runtime.spawn([&] { worker_ran.set_value(true); });
    EXPECT_TRUE(worker_ran.get_future().get());
    int sum = 0;
    for (auto& j : jobs)
        sum += j.get();
    EXPECT_EQ(sum, 28);
}

}  // namespace
