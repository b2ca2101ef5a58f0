#include "rtklib/safe.hpp"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <mutex>
#include <system_error>
#include <utility>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <fmt/format.h>

#include "output_check.h"
#include "rtklib/engine_limits.h"
#include "rtklib/internal.hpp"
#include "rtklib/solution_parser.hpp"
#include "support/files.hpp"
#include "support/text.hpp"

// Last: the engine's header defines macros named lock, unlock and initlock.
#include "rtklib/engine_options.hpp"

namespace fs = std::filesystem;

namespace rtklib::safe {

using support::fail;
using support::lossy_utf8;
using Points = std::vector<TrajectoryPoint>;

namespace {

// Leaves a copy of the run's file `from` at `to` (a temporary name, then a
// rename, so a reader never sees half a file). An earlier run's file at `to`
// is never removed: a failed write leaves it as it was, and a folder that
// takes no file is no failure of the run.
void place_output(const fs::path& from, const fs::path& to) {
    if (auto bytes = support::read_file(from))
        (void)support::replace_file(to, *bytes);
}

// What the engine says through showmsg during the run in progress. The engine
// hands its callbacks no user pointer, so the sink is a global that is set and
// cleared only while RTKLIB_LOCK is held, by the run that holds it.
std::string* g_engine_messages = nullptr;
constexpr std::size_t kMaxEngineMessages = 1 << 20;

class MessageSink {
  public:
    explicit MessageSink(std::string& target) { g_engine_messages = &target; }
    ~MessageSink() { g_engine_messages = nullptr; }
    MessageSink(const MessageSink&) = delete;
    MessageSink& operator=(const MessageSink&) = delete;
};

// The engine frees and reallocates its megabyte-sized filter matrices every
// epoch; with glibc's defaults each free trims the heap or unmaps the block and
// the next epoch maps it again, which dominates long runs. Keeping such blocks
// in the heap made the 35-minute M8P flight run 3.3 times faster here (16.4 s
// to 5.0 s), output byte-identical. Process-wide, so set once, under the
// engine lock; free memory above 64 MB is still given back.
void tune_allocator_for_engine() {
#if defined(__GLIBC__)
    static std::once_flag once;
    std::call_once(once, [] {
        mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
        mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
    });
#endif
}

// The inputs exist, navigation is given, and the rover is not the base.
support::Result<void, RtklibError> check_inputs(const InputFiles& files) {
    using Kind = RtklibError::Kind;
    if (!examinable(files.rover)) {
        return fail(make_error(Kind::FileNotFound, fmt::format("Rover OBS: {}", files.rover)));
    }
    if (!examinable(files.base)) {
        return fail(make_error(Kind::FileNotFound, fmt::format("Base OBS: {}", files.base)));
    }
    if (files.nav.empty()) {
        return fail(make_error(Kind::InvalidInput, "No navigation files provided"));
    }
    if (files.nav.size() > max_navigation_files()) {
        return fail(make_error(
            Kind::InvalidInput,
            fmt::format("Слишком много навигационных файлов: {} (движок принимает не более {})",
                        files.nav.size(), max_navigation_files())));
    }
    for (const auto& nav : files.nav) {
        if (!examinable(nav)) {
            return fail(make_error(Kind::FileNotFound, fmt::format("NAV: {}", nav)));
        }
    }
    // The engine accepts one file as both receivers and reports the base's own
    // position at every epoch as the rover's track.
    std::error_code ec;
    if (fs::equivalent(files.rover, files.base, ec) && !ec) {
        return fail(make_error(Kind::InvalidInput, "Ровер и база — один и тот же файл"));
    }
    return {};
}

// The inputs as the engine gets them: the user's own paths, or, when any of
// them cannot go to the engine as it is, plain-named copies of all of them in
// the run folder (then work_dir names the folder).
support::Result<InputFiles, RtklibError> engine_inputs(const InputFiles& files,
                                                       const RunFolder& folder) {
    InputFiles effective = files;
    effective.work_dir.reset();
    std::vector<const std::string*> paths{&files.rover, &files.base};
    for (const auto& n : files.nav)
        paths.push_back(&n);
    bool copy = false;
    for (const std::string* path : paths) {
        auto needed = needs_copy(*path);
        if (!needed)
            return fail(std::move(needed).error());
        copy = copy || *needed;
    }
    if (!copy)
        return effective;
    const fs::path& dir = folder.path();
    auto rover = copy_to_ascii_workdir(files.rover, dir, "rover");
    if (!rover)
        return fail(std::move(rover).error());
    auto base = copy_to_ascii_workdir(files.base, dir, "base");
    if (!base)
        return fail(std::move(base).error());
    effective.rover = std::move(*rover);
    effective.base = std::move(*base);
    effective.nav.clear();
    for (std::size_t i = 0; i < files.nav.size(); ++i) {
        auto nav = copy_to_ascii_workdir(files.nav[i], dir, fmt::format("nav{}", i));
        if (!nav)
            return fail(std::move(nav).error());
        effective.nav.push_back(std::move(*nav));
    }
    effective.work_dir = lossy_utf8(dir.string());
    return effective;
}

// The engine's input paths, rover, base and navigation in this order, as the
// strings its argv points into.
support::Result<std::vector<std::string>, RtklibError> engine_arguments(
    const InputFiles& effective) {
    std::vector<const std::string*> paths{&effective.rover, &effective.base};
    for (const auto& n : effective.nav)
        paths.push_back(&n);
    std::vector<std::string> inputs;
    for (const std::string* path : paths) {
        auto c = path_to_cstring(*path);
        if (!c)
            return fail(std::move(c).error());
        // Only reachable when the temporary folder itself holds such bytes.
        if (!plain_for_engine(*c)) {
            return fail(make_error(RtklibError::Kind::InvalidPath, *path));
        }
        inputs.push_back(std::move(*c));
    }
    return inputs;
}

// The engine writes its solution and trace into the run's own folder; the
// user's copies are placed beside the rover afterwards, unless the inputs went
// through copies (then nothing is placed and the folder's go with it).
struct RunOutputs {
    fs::path solution;
    fs::path trace;
    std::optional<fs::path> placed_solution;

    // Only a run that gave a solution places its outputs: a failed one leaves
    // what an earlier run put there as it was (its trace is in the failure
    // log, or kept in the temporary folder).
    void place() const {
        if (!placed_solution)
            return;
        fs::path placed_trace = *placed_solution;
        placed_trace.replace_extension("trace");
        place_output(solution, *placed_solution);
        place_output(trace, placed_trace);
    }
};

support::Result<RunOutputs, RtklibError> run_outputs(const RunFolder& folder,
                                                     const InputFiles& effective) {
    using Kind = RtklibError::Kind;
    RunOutputs outputs;
    outputs.solution = folder.path() / "solution.pos";
    const std::string solution = outputs.solution.string();
    if (!support::is_valid_utf8(solution)) {
        return fail(make_error(Kind::InvalidPath, lossy_utf8(solution)));
    }
    if (!plain_for_engine(solution)) {
        return fail(make_error(Kind::InvalidPath, solution));
    }
    outputs.trace = outputs.solution;
    outputs.trace.replace_extension("trace");
    if (!effective.work_dir)
        outputs.placed_solution = generate_output_path(effective);
    return outputs;
}

// One postpos call with its trace; the engine's return code (0 done, 1
// aborted, else failed). The caller holds RTKLIB_LOCK.
int call_postpos(const EngineOptions& options, const std::vector<std::string>& inputs,
                 const RunOutputs& outputs, const testing::EngineOverrides& overrides) {
    std::vector<const char*> argv;
    for (const auto& s : inputs)
        argv.push_back(s.c_str());
    std::string out_c = outputs.solution.string();
    std::string trace_c = outputs.trace.string();
    gtime_t ts{}, te{};
    if (overrides.start)
        ts = gpst2time(overrides.start->first, overrides.start->second);
    if (overrides.end)
        te = gpst2time(overrides.end->first, overrides.end->second);

    tracelevel(2);
    traceopen(trace_c.c_str());
    int result = postpos(ts, te, 0.0, 0.0, &options.prc, &options.sol, &options.fil, argv.data(),
                         static_cast<int>(argv.size()), out_c.c_str(), "", "");
    traceclose();
    return result;
}

// The error of a run whose solution the engine could not write whole, as the
// checked writes of its build recorded it (engine/output_check.h).
std::optional<RtklibError> solution_write_error(const RunOutputs& outputs,
                                                const fs::path& run_folder) {
    const int error = rtklib_output_error(outputs.solution.c_str());
    if (error == 0)
        return std::nullopt;
    RtklibError e =
        make_error(RtklibError::Kind::SolutionIncomplete, support::os_error_text(error));
    e.os_error = error;
    // The folder the user can act on: the one the run's own folder lies in.
    e.folder = lossy_utf8(run_folder.parent_path().string());
    return e;
}

// Whether the engine's own reader takes at least one observation from the
// file, as postpos reads it (any system, every epoch). The caller holds
// RTKLIB_LOCK; the trace is closed, so the reading writes none.
bool engine_reads_observations(const std::string& path) {
    obs_t obs{};
    readrnx(path.c_str(), 1, "", &obs, nullptr, nullptr);
    const bool any = obs.n > 0;
    freeobs(&obs);
    return any;
}

// The rover and base files the engine takes no observation from, as the
// caller named them. Such a file is the failure's cause: the postpos of this
// release then ends without a solution file, or reads the base as the rover,
// and its trace points elsewhere.
struct FilesWithoutObservations {
    std::optional<std::string> rover;
    std::optional<std::string> base;
};

FilesWithoutObservations files_without_observations(const InputFiles& files,
                                                    const InputFiles& effective) {
    FilesWithoutObservations out;
    if (!engine_reads_observations(effective.rover))
        out.rover = files.rover;
    if (!engine_reads_observations(effective.base))
        out.base = files.base;
    return out;
}

// What the run answers after the engine returned: the solution's epochs, or
// the error that the failure log explains.
support::Result<Points, RtklibError> run_answer(int result, const RunOutputs& outputs,
                                                const InputFiles& files,
                                                const InputFiles& effective, unsigned input_count,
                                                std::string_view engine_messages) {
    const char* message = nullptr;
    std::error_code ec;
    if (result == 0 && !fs::exists(outputs.solution, ec)) {
        // The engine stopped before its output (no observations, no
        // navigation, no base position): a failure it explains, not a reader's.
        message = "postpos succeeded but wrote no solution file";
    } else if (result == 0) {
        auto points =
            solution_parser::parse_pos_file(outputs.solution, solution_parser::LastLine::MustEnd);
        if (!points) {
            return fail(make_error(RtklibError::Kind::SolutionParse,
                                   solution_parser::display_text(points.error())));
        }
        if (!points->empty()) {
            return std::move(*points);
        }
        message = "postpos succeeded but produced no solution epochs";
    } else if (result == 1) {
        message = "processing aborted";
    } else {
        message = "postpos reported an error";
    }
    const FilesWithoutObservations empty = files_without_observations(files, effective);
    std::optional<RtklibDiagnostic> cause;
    if (empty.rover || empty.base)
        cause = RtklibDiagnostic::NoObsData;
    RtklibError error = write_failure_log(message, result, files, outputs.trace, input_count,
                                          engine_messages, cause);
    error.rover_without_observations = empty.rover;
    error.base_without_observations = empty.base;
    if (error.log_path == lossy_utf8(outputs.trace.string())) {
        // No log was written and the trace would go with the run folder.
        if (auto kept = keep_trace(outputs.trace))
            error.log_path = lossy_utf8(kept->string());
    }
    return fail(std::move(error));
}

// The run's steps in order. The lock is held from before the run folder is
// made until after it is gone, and the engine's messages are collected for
// as long.
support::Result<Points, RtklibError> run(const PpkConfig& config, const InputFiles& files,
                                         const testing::EngineOverrides& overrides) {
    if (auto checked = check_inputs(files); !checked) {
        return fail(std::move(checked).error());
    }

    auto guard = RTKLIB_LOCK.acquire();
    if (!guard) {
        return fail(make_error(RtklibError::Kind::LockPoisoned));
    }
    std::string engine_messages;
    MessageSink sink(engine_messages);
    tune_allocator_for_engine();

    auto folder = RunFolder::make();
    if (!folder) {
        return fail(std::move(folder).error());
    }
    auto effective = engine_inputs(files, *folder);
    if (!effective) {
        return fail(std::move(effective).error());
    }

    auto options = std::make_unique<EngineOptions>();
    fill_options(*options, config, plan_base(config, files.base), overrides);

    auto inputs = engine_arguments(*effective);
    if (!inputs) {
        return fail(std::move(inputs).error());
    }
    const auto input_count = static_cast<unsigned>(inputs->size());
    auto outputs = run_outputs(*folder, *effective);
    if (!outputs) {
        return fail(std::move(outputs).error());
    }

    rtklib_output_reset();
    const int result = call_postpos(*options, *inputs, *outputs, overrides);
    if (auto cut = solution_write_error(*outputs, folder->path())) {
        return fail(std::move(*cut));
    }
    auto answer = run_answer(result, *outputs, files, *effective, input_count, engine_messages);
    if (answer)
        outputs->place();
    return answer;
}

}  // namespace

std::size_t max_navigation_files() {
    // The engine's input list is rover, base, then the navigation files.
    return RTKLIB_MAXINFILE - 2;
}

support::Result<Points, RtklibError> run_postpos(const PpkConfig& config, const InputFiles& files) {
    return run(config, files, testing::EngineOverrides{});
}

namespace testing {

support::Result<Points, RtklibError> run_postpos_with(const PpkConfig& config,
                                                      const InputFiles& files,
                                                      const EngineOverrides& overrides) {
    return run(config, files, overrides);
}

}  // namespace testing

}  // namespace rtklib::safe

// Callbacks the engine requires of its host program, under its own names.
extern "C" {

int showmsg(const char* format, ...) {
    std::string* sink = rtklib::safe::g_engine_messages;
    if (sink == nullptr || format == nullptr || *format == '\0') {
        return 0;  // never asks the engine to abort
    }
    char buffer[1024];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n <= 0)
        return 0;
    std::string_view text(buffer, std::min(static_cast<std::size_t>(n), sizeof buffer - 1));
    // Progress lines come once per epoch and carry no cause.
    if (text.starts_with("processing :") || text.starts_with("reading    :"))
        return 0;
    if (sink->size() + text.size() < rtklib::safe::kMaxEngineMessages) {
        sink->append(text);
        sink->push_back('\n');
    }
    return 0;
}

void settspan(gtime_t, gtime_t) {}

void settime(gtime_t) {}

}  // extern "C"
