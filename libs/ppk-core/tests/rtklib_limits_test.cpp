// The engine run at its limits: the length of its input list, a solution it
// could not write whole, what a killed run leaves, failure logs of one second.

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "output_check.h"
#include "rtklib/safe.hpp"
#include "rtklib/solution_parser.hpp"
#include "rtklib_test_support.hpp"
#include "support/text.hpp"

// The engine's checked stdio calls (engine/output_check_gate.h), under the
// names its build gives them; the gate header itself would rename ours.
extern "C" {
FILE* rtklib_checked_fopen(const char* path, const char* mode);
int rtklib_checked_fclose(FILE* stream);
int rtklib_checked_fprintf(FILE* stream, const char* format, ...);
size_t rtklib_checked_fwrite(const void* data, size_t size, size_t count, FILE* stream);
}

namespace {

using namespace rtklib_test;
using rtklib::safe::InputFiles;
using rtklib::safe::RtklibError;
namespace solution = rtklib::solution_parser;

// The entries of the folder whose names start with prefix.
std::vector<std::string> entries_with(const fs::path& folder, const std::string& prefix) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec))
        if (e.path().filename().string().starts_with(prefix))
            out.push_back(e.path().filename().string());
    return out;
}

// A temporary folder of the test's own, so run folders can be watched.
struct PrivateTemp {
    explicit PrivateTemp(const ScratchDir& dir) : path(dir / "tmp"), env("TMPDIR", path.string()) {
        fs::create_directories(path);
    }
    fs::path path;
    ScopedEnv env;
};

// ---------------------------------------------------------------------------
// The engine's input list holds rover, base and at most 998 navigation files.

TEST(EngineInputList, NavigationFilesUpToTheEnginesBound) {
    ASSERT_EQ(rtklib::safe::max_navigation_files(), 998u) << "postpos.c's MAXINFILE less two";
    ScratchDir dir;
    PrivateTemp temp(dir);
    const fs::path data = rinex_data();
    InputFiles files{copy_as(data / "07590920.05o", dir.path(), "rover.05o"),
                     copy_as(data / "30400920.05o", dir.path(), "base.05o"),
                     {copy_as(data / "07590920.05n", dir.path(), "full.05n")},
                     std::nullopt};
    // The other entries name a small file of the same day: its header and
    // first record, so each read is cheap.
    std::string small;
    int after_header = -1;
    const std::string full = read_text(files.nav[0]);
    for (auto line : support::lines(full)) {
        small += std::string(line) + "\n";
        if (after_header >= 0 && ++after_header == 8)
            break;
        if (after_header < 0 && line.find("END OF HEADER") != std::string_view::npos)
            after_header = 0;
    }
    const fs::path small_nav = dir / "small.05n";
    ASSERT_TRUE(support::replace_file(small_nav, small));

    const rtklib::safe::testing::EngineOverrides no_dynamics{false, std::nullopt, std::nullopt};
    struct Case {
        std::size_t nav_files;
        bool runs;
    } cases[] = {{998, true}, {999, false}, {6000, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nav_files);
        InputFiles request = files;
        request.nav.resize(c.nav_files, small_nav.string());
        auto run = rtklib::safe::testing::run_postpos_with(PpkConfig{}, request, no_dynamics);
        if (c.runs) {
            ASSERT_TRUE(run) << rtklib::safe::display_text(run.error());
            EXPECT_GE(run->size(), 100u);
            continue;
        }
        ASSERT_FALSE(run);
        EXPECT_EQ(run.error().kind, RtklibError::Kind::InvalidInput);
        EXPECT_EQ(
            run.error().message,
            fmt::format("Слишком много навигационных файлов: {} (движок принимает не более 998)",
                        c.nav_files));
        EXPECT_TRUE(entries_with(temp.path, "ppk_work_").empty()) << "no run folder was made";
    }
}

// ---------------------------------------------------------------------------
// A solution the engine could not write whole.

// The record of the engine's checked writes, on files whose writes fail the
// way a full disk does (/dev/full) and on ordinary ones.
TEST(EngineOutputCheck, RecordsTheFirstFailureOfEachWrittenFile) {
    ScratchDir dir;
    const std::string good = (dir / "good.pos").string();
    const std::string read_only = (dir / "read.pos").string();
    ASSERT_TRUE(support::replace_file(read_only, "x\n"));
    rtklib_output_reset();
    const std::string line(200, 'x');
    for (const std::string& path : {std::string("/dev/full"), good}) {
        FILE* f = rtklib_checked_fopen(path.c_str(), "ab");
        ASSERT_NE(f, nullptr) << path;
        for (int i = 0; i < 100; ++i) {
            rtklib_checked_fprintf(f, "%s\n", line.c_str());
            rtklib_checked_fwrite(line.data(), line.size(), 1, f);
        }
        rtklib_checked_fclose(f);
    }
    FILE* r = rtklib_checked_fopen(read_only.c_str(), "r");
    ASSERT_NE(r, nullptr);
    rtklib_checked_fclose(r);
    const std::string missing_folder = (dir / "no-folder" / "solution.pos").string();
    EXPECT_EQ(rtklib_checked_fopen(missing_folder.c_str(), "wb"), nullptr);

    EXPECT_EQ(rtklib_output_error("/dev/full"), ENOSPC);
    EXPECT_EQ(rtklib_output_error(good.c_str()), 0);
    EXPECT_EQ(rtklib_output_error(read_only.c_str()), 0) << "files read are not watched";
    EXPECT_EQ(rtklib_output_error(missing_folder.c_str()), ENOENT);
    rtklib_output_reset();
    EXPECT_EQ(rtklib_output_error("/dev/full"), 0);
}

// In a child process: the run under a file-size limit that cuts the
// solution (RLIMIT_FSIZE; the limit's signal ignored, so writes beyond it
// fail with EFBIG as on a full disk). Answers through its exit status.
int cut_run(const InputFiles& files, const fs::path& temp, std::size_t limit) {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit size{limit, limit};
    ::setrlimit(RLIMIT_FSIZE, &size);
    auto run = rtklib::safe::run_postpos(PpkConfig{}, files);
    if (run)
        return 10;  // a cut solution read as a result
    const RtklibError& e = run.error();
    if (e.kind != RtklibError::Kind::SolutionIncomplete)
        return 11;
    if (e.os_error != EFBIG || e.message != "File too large (os error 27)")
        return 12;
    if (e.folder != temp.string())
        return 13;
    if (rtklib::safe::display_text(e) !=
        fmt::format("RTKLIB не смог записать решение целиком в {}: {}", temp.string(), e.message))
        return 14;
    return 0;
}

TEST(EngineCutSolution, IsAFailureOfItsOwnAndLeavesTheEarlierOutputs) {
    ScratchDir dir;
    PrivateTemp temp(dir);
    const fs::path src = flights_data() / "nuig-doughiska-2018-10-09-m8p-kinematic";
    const fs::path flight = dir / "flight";
    InputFiles files{copy_as(src / "rover-20181009-1221.obs", flight, "rover-20181009-1221.obs"),
                     copy_as(src / "base-20181009-1220.obs", flight, "base-20181009-1220.obs"),
                     {copy_as(src / "rover-20181009-1221.nav", flight, "rover-20181009-1221.nav"),
                      copy_as(src / "base-20181009-1220.nav", flight, "base-20181009-1220.nav")},
                     std::nullopt};
    // An earlier run's outputs beside the rover: a cut run leaves them as they were.
    ASSERT_TRUE(support::replace_file(flight / "solution.pos", "% earlier\n"));
    ASSERT_TRUE(support::replace_file(flight / "solution.trace", "earlier\n"));

    // The whole solution of this flight is about 270 kB; 100 kB cuts it.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        ::_exit(cut_run(files, temp.path, 100 * 1024));
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(support::read_file(flight / "solution.pos").value(), "% earlier\n");
    EXPECT_EQ(support::read_file(flight / "solution.trace").value(), "earlier\n");
    EXPECT_TRUE(entries_with(temp.path, "ppk_work_").empty()) << "the run folder went";
}

// The engine ends every line it writes: in its output, a last line without
// one is the end of a cut file; in any other text the line is read.
TEST(SolutionReader, CutLastLineOfTheEnginesOutput) {
    const std::string whole =
        "% header\n"
        "2022 217400.000 53.1 -9.0 60.0 1 8 0.01 0.01 0.02 0 0 0 0.0 3.0\n";
    const std::string cut_data = whole + "2022 217401.000 53.1 -9.0 60.";
    struct Case {
        const char* what;
        std::string text;
        solution::LastLine last;
        std::optional<std::size_t> points;  // nothing: refused
    } cases[] = {
        {"whole, must end", whole, solution::LastLine::MustEnd, 1},
        {"cut, must end", cut_data, solution::LastLine::MustEnd, std::nullopt},
        {"cut comment, must end", whole + "% com", solution::LastLine::MustEnd, std::nullopt},
        {"blank tail, must end", whole + "  ", solution::LastLine::MustEnd, 1},
        {"cut, may lack its end", cut_data, solution::LastLine::MayLackEnd, 1},
        {"last line without end, may lack it", whole.substr(0, whole.size() - 1),
         solution::LastLine::MayLackEnd, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto r = solution::parse_pos_content(c.text, c.last);
        if (c.points) {
            ASSERT_TRUE(r) << solution::display_text(r.error());
            EXPECT_EQ(r->size(), *c.points);
        } else {
            ASSERT_FALSE(r);
            EXPECT_EQ(solution::display_text(r.error()),
                      "Invalid solution format at line 3: the line has no line end (the file was "
                      "cut)");
        }
    }
}

// ---------------------------------------------------------------------------
// What a killed run leaves in the temporary folder.

TEST(EngineLeftovers, RunFoldersOfGoneProcessesAreRemoved) {
    ScratchDir dir;
    PrivateTemp temp(dir);
    const fs::path src = flights_data() / "cssrlib-fujisawa-2021-09-22-kinematic";
    // A rover folder that is not ASCII sends the inputs through copies in the
    // run folder; the first write there ends the child (the size limit's
    // signal, at its default, kills it like SIGKILL would: no clean-up runs).
    const fs::path flight = dir / "полёт";
    InputFiles files{copy_as(src / "SEPT265G.21O", flight, "SEPT265G.21O"),
                     copy_as(src / "3034265G.21O", flight, "3034265G.21O"),
                     {copy_as(src / "SEPT2650.21P", flight, "SEPT2650.21P")},
                     std::nullopt};
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const rlimit size{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &size);
        auto run = rtklib::safe::run_postpos(PpkConfig{}, files);
        ::_exit(run ? 1 : 2);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
    const auto left = entries_with(temp.path, fmt::format("ppk_work_{}_", child));
    ASSERT_EQ(left.size(), 1u) << "the killed run's folder is there";

    // Folders of the same form whose process lives stay: this process's own,
    // made now; so do names of another form. One of this process's id but
    // older than the process is a gone process's whose id came round again.
    const std::string mine = fmt::format("ppk_work_{}_abcdef", ::getpid());
    const std::string reused = fmt::format("ppk_work_{}_ghijkl", ::getpid());
    const std::vector<std::string> other_forms = {
        fmt::format("ppk_work_{}_abc", child), fmt::format("ppk_work_{}", child),
        fmt::format("ppk_trace_{}_abcdef", child), "ppk_work_x1_abcdef"};
    fs::create_directories(temp.path / mine);
    fs::create_directories(temp.path / reused / "inner");
    const timeval old_times[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimes((temp.path / reused).c_str(), old_times), 0);
    for (const auto& name : other_forms)
        fs::create_directories(temp.path / name);

    rtklib::safe::remove_stale_run_folders();
    EXPECT_FALSE(fs::exists(temp.path / left[0]));
    EXPECT_TRUE(fs::exists(temp.path / mine));
    EXPECT_FALSE(fs::exists(temp.path / reused));
    for (const auto& name : other_forms)
        EXPECT_TRUE(fs::exists(temp.path / name)) << name;
}

// ---------------------------------------------------------------------------
// Failure logs.

TEST(FailureLog, OneLogPerFailureAlsoWithinOneSecond) {
    ScratchDir dir;
    ScopedEnv home("HOME", dir.path().string());
    ScopedEnv state("XDG_STATE_HOME", std::nullopt);
    const fs::path folder = dir / ".local/state/Trelvanis PPK/logs";
    const InputFiles files{"/r.obs", "/b.obs", {"/n.nav"}, std::nullopt};
    // Two failures in the same second, as two jobs at once give them.
    std::vector<std::string> paths;
    for (int attempt = 0; attempt < 5; ++attempt) {
        paths.clear();
        fs::remove_all(folder);
        const auto before = std::chrono::system_clock::now();
        for (const char* message : {"first failure", "second failure", "third failure"})
            paths.push_back(
                rtklib::safe::write_failure_log(message, -1, files, dir / "none.trace", 3)
                    .log_path);
        if (std::chrono::floor<std::chrono::seconds>(before) ==
            std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()))
            break;
    }
    ASSERT_EQ(paths.size(), 3u);
    EXPECT_EQ(entries_with(folder, "rtklib_").size(), 3u);
    const std::string n0 = fs::path(paths[0]).filename(), n1 = fs::path(paths[1]).filename(),
                      n2 = fs::path(paths[2]).filename();
    // "rtklib_", the Unix seconds, ".log"; the later ones of that second "_2", "_3".
    ASSERT_TRUE(n0.starts_with("rtklib_") && n0.ends_with(".log")) << n0;
    const std::string seconds = n0.substr(7, n0.size() - 11);
    EXPECT_FALSE(seconds.empty());
    EXPECT_TRUE(std::all_of(seconds.begin(), seconds.end(), [](char c) {
        return c >= '0' && c <= '9';
    })) << n0;
    EXPECT_EQ(n1, fmt::format("rtklib_{}_2.log", seconds));
    EXPECT_EQ(n2, fmt::format("rtklib_{}_3.log", seconds));
    const char* messages[] = {"first failure", "second failure", "third failure"};
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(read_text(paths[static_cast<std::size_t>(i)]).starts_with(messages[i]))
            << "each answer names its own log";
}

}  // namespace
