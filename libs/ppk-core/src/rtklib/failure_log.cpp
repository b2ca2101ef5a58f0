#include "rtklib/safe.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "rtklib/internal.hpp"
#include "support/files.hpp"
#include "support/text.hpp"

namespace fs = std::filesystem;

namespace rtklib::safe {

using support::debug_quoted;
using support::lossy_utf8;

namespace {

std::string text_or_empty(const fs::path& path) {
    auto text = support::read_utf8_file(path);
    return text ? std::move(*text) : std::string();
}

// Each cause by the texts its engine release writes for it (trace at level 2,
// or showmsg), beside the texts of earlier releases: b34L writes neither "no
// matching ... obs data" nor "rtk positioning error".
struct CauseTexts {
    RtklibDiagnostic diagnosis;
    std::initializer_list<std::string_view> texts;
};

const CauseTexts kCauses[] = {
    // ephemeris.c; postpos.c when no navigation record was read at all.
    {RtklibDiagnostic::NoEphemeris, {"no broadcast ephemeris", "error : no nav data"}},
    // rtkpos.c (a base position that is zero); postpos.c when the base's
    // single-point positions give no average or its header no position.
    {RtklibDiagnostic::BasePositionError,
     {"initial base station position error", "no average of base station position",
      "no position in rinex header"}},
    // rtkpos.c: no base epoch at or after the rover's (forward), or the
    // nearest one further than the age limit (backward, or a later base).
    {RtklibDiagnostic::NoMatchingBaseObs,
     {"no matching obs data", "no matching base obs data",
      "no base station observation data for rtk", "age of differential error"}},
    // postpos.c: no observation epoch read from any input.
    {RtklibDiagnostic::NoObsData, {"no obs data"}},
    // rtkpos.c: the rover's single-point position or its first residuals fail.
    {RtklibDiagnostic::RtkPositioningError,
     {"rtk positioning error", "point pos error", "rover initial position error"}},
};

std::vector<RtklibDiagnostic> diagnose(std::string_view trace, std::string_view messages) {
    auto holds = [&](std::string_view needle) {
        return trace.find(needle) != std::string_view::npos ||
               messages.find(needle) != std::string_view::npos;
    };
    std::vector<RtklibDiagnostic> out;
    for (const auto& cause : kCauses) {
        if (std::any_of(cause.texts.begin(), cause.texts.end(), holds))
            out.push_back(cause.diagnosis);
    }
    if (out.empty())
        out.push_back(RtklibDiagnostic::Unknown);
    return out;
}

// A failure log of its own for every failure: "rtklib_{seconds}.log", or with
// "_2", "_3" ... before ".log" when that second has one already, so that
// failures of one second never overwrite one another. Made with O_EXCL, also
// against other processes; nullptr when none can be made.
std::FILE* create_log_file(const fs::path& folder, std::int64_t seconds,
                           std::optional<fs::path>& path) {
    for (int n = 1; n <= 1000; ++n) {
        fs::path candidate = folder / (n == 1 ? fmt::format("rtklib_{}.log", seconds)
                                              : fmt::format("rtklib_{}_{}.log", seconds, n));
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            std::FILE* f = ::fdopen(fd, "wb");
            if (f == nullptr)
                ::close(fd);
            path = std::move(candidate);
            return f;
        }
        if (errno != EEXIST)
            return nullptr;
    }
    return nullptr;
}

// The user's state folder of the XDG rules, where a Linux user finds logs: an
// absolute XDG_STATE_HOME, else ~/.local/state; without either the temporary folder.
fs::path log_folder() {
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state != nullptr && support::is_valid_utf8(state) && fs::path(state).is_absolute()) {
        return fs::path(state) / "Trelvanis PPK/logs";
    }
    const char* home = std::getenv("HOME");
    if (home != nullptr && support::is_valid_utf8(home)) {
        return fs::path(home) / ".local/state/Trelvanis PPK/logs";
    }
    return temp_folder() / "trelvanis-ppk-logs";
}

}  // namespace

// The trace that a failure log cannot hold must outlive the run folder: it
// moves out of it into the temporary folder under a name of its own.
std::optional<fs::path> keep_trace(const fs::path& trace) {
    std::string name = (temp_folder() / fmt::format("ppk_trace_{}_XXXXXX", ::getpid())).string();
    int fd = ::mkstemp(name.data());
    if (fd < 0)
        return std::nullopt;
    ::close(fd);
    std::error_code ec;
    fs::rename(trace, name, ec);
    if (ec) {
        fs::remove(name, ec);
        return std::nullopt;
    }
    return fs::path(name);
}

std::string_view debug_text(RtklibDiagnostic d) {
    switch (d) {
        case RtklibDiagnostic::NoEphemeris:
            return "NoEphemeris";
        case RtklibDiagnostic::BasePositionError:
            return "BasePositionError";
        case RtklibDiagnostic::NoMatchingBaseObs:
            return "NoMatchingBaseObs";
        case RtklibDiagnostic::NoObsData:
            return "NoObsData";
        case RtklibDiagnostic::RtkPositioningError:
            return "RtkPositioningError";
        case RtklibDiagnostic::Unknown:
            return "Unknown";
    }
    return "Unknown";
}

std::string debug_text(const std::vector<RtklibDiagnostic>& list) {
    std::string out = "[";
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i > 0)
            out += ", ";
        out += debug_text(list[i]);
    }
    return out + "]";
}

std::string display_text(const RtklibError& e) {
    using Kind = RtklibError::Kind;
    switch (e.kind) {
        case Kind::LockPoisoned:
            return "RTKLIB lock poisoned";
        case Kind::InvalidInput:
            return e.message;
        case Kind::PostposFailed:
            return fmt::format("RTKLIB postpos failed: {} (log: {})", debug_text(e.diagnostics),
                               e.log_path);
        case Kind::SolutionParse:
            return e.message;
        case Kind::Io:
            return fmt::format("IO error: {}", e.message);
        case Kind::InvalidPath:
            return fmt::format("Invalid path: {}", e.message);
        case Kind::FileNotFound:
            return fmt::format("File not found: {}", e.message);
        case Kind::SolutionIncomplete:
            return fmt::format("RTKLIB не смог записать решение целиком в {}: {}", e.folder,
                               e.message);
    }
    return e.message;
}

RtklibError write_failure_log(std::string_view message, std::int32_t engine_result,
                              const InputFiles& files, const fs::path& trace_path,
                              unsigned input_count, std::string_view engine_messages,
                              std::optional<RtklibDiagnostic> known_cause) {
    RtklibError error = make_error(RtklibError::Kind::PostposFailed);
    error.diagnostics = known_cause ? std::vector{*known_cause}
                                    : diagnose(text_or_empty(trace_path), engine_messages);

    fs::path folder = log_folder();
    std::error_code ec;
    fs::create_directories(folder, ec);
    auto now = std::chrono::duration_cast<std::chrono::seconds>(
                   std::chrono::system_clock::now().time_since_epoch())
                   .count();
    const std::int64_t seconds = now < 0 ? 0 : static_cast<std::int64_t>(now);

    std::string nav = "[";
    for (std::size_t i = 0; i < files.nav.size(); ++i) {
        if (i > 0)
            nav += ", ";
        nav += debug_quoted(files.nav[i]);
    }
    nav += "]";
    std::string head = fmt::format(
        "{}\npostpos returned {}\nrover: {}\nbase:  {}\nnav:   {}\ninputs: {}\ndiagnostics: {}",
        message, engine_result, files.rover, files.base, nav, input_count,
        debug_text(error.diagnostics));
    std::string content =
        fmt::format("{}\n\n=== RTKLIB TRACE ===\n{}", head, text_or_empty(trace_path));

    bool written = false;
    std::optional<fs::path> log;
    if (std::FILE* f = create_log_file(folder, seconds, log)) {
        written = std::fwrite(content.data(), 1, content.size(), f) == content.size();
        written = (std::fclose(f) == 0) && written;
    }
    error.log_path = lossy_utf8(written ? log->string() : trace_path.string());
    return error;
}

}  // namespace rtklib::safe
