#pragma once
// The one door to the RTKLIB engine: existence checks, one run at a time under
// RTKLIB_LOCK, option records filled afresh, plain-named copies of the inputs
// when their paths cannot be handed to the engine as they are, and a failure
// log that says what the engine's trace points at.
//
// Its parts are the files of this folder, one per job: engine_lock, run_folder,
// options (the option table), run, failure_log and base_plan. rtklib.h stays
// inside them (through engine_options.hpp, included last by options.cpp and
// run.cpp): it defines macros (lock, unlock, initlock) that break <mutex> and Qt.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "models/frame.hpp"

#include "models/config.hpp"
#include "models/result.hpp"
#include "parsers/rinex.hpp"
#include "support/result.hpp"

namespace rtklib::safe {

using models::config::PpkConfig;
using models::result::TrajectoryPoint;

// The input paths of one engine run.
struct InputFiles {
    std::string rover;
    std::string base;
    std::vector<std::string> nav;  // in the order the user gave them
    // Callers leave it absent; run_postpos sets it on its own copy when the
    // inputs go through a work folder.
    std::optional<std::string> work_dir;
};

// A likely cause of an engine failure, recognised in its trace and messages.
enum class RtklibDiagnostic {
    NoEphemeris,
    BasePositionError,
    NoMatchingBaseObs,
    NoObsData,
    RtkPositioningError,
    Unknown,
};

// The member's name: "NoEphemeris".
std::string_view debug_text(RtklibDiagnostic d);
// "[NoEphemeris, NoObsData]".
std::string debug_text(const std::vector<RtklibDiagnostic>& list);

struct RtklibError {
    enum class Kind {
        LockPoisoned,
        InvalidInput,   // message: "No navigation files provided"
        PostposFailed,  // diagnostics (never empty) and log_path
        SolutionParse,  // message: the solution reader's display text
        Io,             // message: the system's error text
        InvalidPath,    // message: the path text
        FileNotFound,   // message: "Rover OBS: {}", "Base OBS: {}", "NAV: {}" or the bare path
        // The engine could not write its solution whole (a full disk, a size
        // limit): message the system's error text, os_error its errno, folder
        // the folder the engine wrote into.
        SolutionIncomplete,
    };
    Kind kind = Kind::Io;
    std::string message;
    std::vector<RtklibDiagnostic> diagnostics;
    std::string log_path;
    std::string folder;
    int os_error = 0;
    // PostposFailed: the caller's rover or base path when the engine's own
    // reader takes no observation from that file (cut to its header, another
    // kind of file, every epoch refused). Such a file is the cause: the
    // diagnoses are then NoObsData alone.
    std::optional<std::string> rover_without_observations;
    std::optional<std::string> base_without_observations;
};

// English technical text; the processing command wraps it for the user.
std::string display_text(const RtklibError& e);

// Where the base station's position or antenna offset comes from.
enum class BaseSource { Manual, RinexHeader, Averaged, None };

struct BasePlan {
    bool use_position = false;                      // the engine gets a fixed base position
    models::frame::Ecef position;                   // meaningful only with use_position
    std::optional<models::frame::Ecef> header_xyz;  // accepted header position
    models::frame::Enu antenna_delta;
    BaseSource position_source = BaseSource::Averaged;
    BaseSource antenna_source = BaseSource::None;
};

// Holding it is the right to run the engine: RTKLIB keeps its state in
// globals, and two overlapping runs crash the process. It guards no data of
// ours; it is never held together with any other lock.
class EngineLock {
  public:
    class Guard {
      public:
        Guard(Guard&& other) noexcept;
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        Guard& operator=(Guard&&) = delete;
        // Leaving by an exception poisons the lock for the rest of the process.
        ~Guard();

      private:
        friend class EngineLock;
        explicit Guard(EngineLock& owner);
        EngineLock* owner_;
        std::unique_lock<std::mutex> lock_;
        int exceptions_at_entry_;
    };

    // Waits while another run holds the lock; nothing when it is poisoned
    // (it is released again at once).
    std::optional<Guard> acquire();
    bool poisoned() const noexcept;

  private:
    std::mutex mutex_;
    std::atomic<bool> poisoned_{false};
};

extern EngineLock RTKLIB_LOCK;

// The private folder of one engine run in the temporary folder, made 0700
// under a name nobody can foresee ("ppk_work_{pid}_" and six random
// characters). It holds the plain-named copies of the inputs and the engine's
// solution and trace, so that runs of different processes never share a file
// and the rover's folder need not be writable. It goes, with everything in
// it, when the object does: on every way out of the run.
class RunFolder {
  public:
    // Io with the system's text when the folder cannot be made.
    static support::Result<RunFolder, RtklibError> make();
    RunFolder(RunFolder&& other) noexcept;
    RunFolder(const RunFolder&) = delete;
    RunFolder& operator=(const RunFolder&) = delete;
    RunFolder& operator=(RunFolder&&) = delete;
    ~RunFolder();

    const std::filesystem::path& path() const { return path_; }

  private:
    explicit RunFolder(std::filesystem::path path) : path_(std::move(path)) {}
    std::filesystem::path path_;
};

// The most navigation files one run takes: the engine's own bound on its
// input list (rover and base included). More are refused as InvalidInput.
std::size_t max_navigation_files();

// Removes the run folders ("ppk_work_{pid}_" and six characters) that runs of
// processes now gone left in the temporary folder, and those of a process id
// that was since taken by a later process. Any error is ignored.
void remove_stale_run_folders();

// One engine run over the files with the configuration: the solution's epochs
// in file order, never empty. Blocks for the whole run.
support::Result<std::vector<TrajectoryPoint>, RtklibError> run_postpos(const PpkConfig& config,
                                                                       const InputFiles& files);

// Where the engine takes the base position and antenna offset from. Never
// fails: an unreadable base file yields no header values.
BasePlan plan_base(const PpkConfig& config, const std::string& base_path);
// The same from the header values of a scan of the base file that the caller
// has made anyway (parsers::rinex::scan_file with header_values).
BasePlan plan_base(const PpkConfig& config, const parsers::rinex::HeaderValues& header);

// Copies source into work_dir as "{stem}.{ext}"; the copy's path.
support::Result<std::string, RtklibError> copy_to_ascii_workdir(
    const std::string& source, const std::filesystem::path& work_dir, std::string_view stem);

// The path's bytes as a C string (c_str() of the result); InvalidPath when it
// holds a NUL.
support::Result<std::string, RtklibError> path_to_cstring(std::string_view path);

// Where the run's "solution.pos" is left for the user: in the work folder
// (which goes with the run), else beside the rover file. The engine itself
// writes into its RunFolder; the solution and its trace are then placed here.
std::filesystem::path generate_output_path(const InputFiles& files);

// The finite numbers among the white-space separated tokens of the line; the
// header scan's own reading of the base's header numbers.
using parsers::rinex::parse_header_triple;

// Writes the failure log (trace included) and returns the PostposFailed error.
// Every failure gets a file of its own: "rtklib_{seconds}.log", or
// "rtklib_{seconds}_{n}.log" when that second has one already.
// engine_messages: what the engine said through showmsg during the run; it is
// searched for diagnoses together with the trace. known_cause: a cause the
// run found itself (an input without observations); it is then the only
// diagnosis.
RtklibError write_failure_log(std::string_view message, std::int32_t engine_result,
                              const InputFiles& files, const std::filesystem::path& trace_path,
                              unsigned input_count, std::string_view engine_messages = {},
                              std::optional<RtklibDiagnostic> known_cause = std::nullopt);

namespace testing {

// Test-only changes of the engine run, for cases where the fixed tuning does not
// fit old reference data or a shorter span keeps a comparison meaningful.
struct EngineOverrides {
    std::optional<bool> dynamics;
    // GPS week and seconds of week handed to the engine as its time limits.
    std::optional<std::pair<int, double>> start;
    std::optional<std::pair<int, double>> end;
};

support::Result<std::vector<TrajectoryPoint>, RtklibError> run_postpos_with(
    const PpkConfig& config, const InputFiles& files, const EngineOverrides& overrides);

}  // namespace testing

}  // namespace rtklib::safe
