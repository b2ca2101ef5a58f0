// The engine run's own logic without the engine: base plan, paths, copies,
// existence checks, the failure log and the lock.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <future>
#include <limits>
#include <stdexcept>
#include <thread>

#include "rtklib/safe.hpp"
#include "rtklib_test_support.hpp"

namespace {

using namespace rtklib_test;
using models::config::PpkConfig;
using rtklib::safe::BaseSource;
using rtklib::safe::InputFiles;
using rtklib::safe::RtklibDiagnostic;
using rtklib::safe::RtklibError;

using models::frame::Ecef;
using models::frame::Enu;

// A header line: data in columns 1-60, label from 61.
std::string header_line(const std::string& data, const std::string& label) {
    return fmt::format("{:<60}{}\n", data, label);
}

TEST(HeaderTriple, KeepsTheFiniteNumbersOnly) {
    struct Case {
        const char* line;
        std::vector<double> numbers;
    } cases[] = {
        {"  3774703.1925  -596650.4634  5089493.2542", {3774703.1925, -596650.4634, 5089493.2542}},
        {"1.5 x 0.1 nan 0.2 inf", {1.5, 0.1, 0.2}},
        {"\t1e3  +2  -.5  ", {1000.0, 2.0, -0.5}},
        {"1,5 2;3", {}},
        {"", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rtklib::safe::parse_header_triple(c.line), c.numbers) << c.line;
    }
}

struct PlanCase {
    const char* name;
    std::string header;
    std::optional<Ecef> base_position;
    Enu antenna_delta;
    BaseSource position_source;
    BaseSource antenna_source;
    Ecef position;  // when used
    Enu delta;
    std::optional<Ecef> header_xyz;
};

TEST(BasePlan, SourcesFollowTheConfigurationAndTheHeader) {
    const std::string xyz =
        header_line("  3774703.1925  -596650.4634  5089493.2542", "APPROX POSITION XYZ");
    const std::string ant =
        header_line("        1.5000        0.1000        0.2000", "ANTENNA: DELTA H/E/N");
    const std::string end = header_line("", "END OF HEADER");
    const Ecef header_pos{3774703.1925, -596650.4634, 5089493.2542};
    const Ecef manual{1.0e6, 2.0e6, 6.0e6};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const PlanCase cases[] = {
        {"header position and offset",
         xyz + ant + end,
         std::nullopt,
         {0, 0, 0},
         BaseSource::RinexHeader,
         BaseSource::RinexHeader,
         header_pos,
         {0.1, 0.2, 1.5},
         header_pos},
        {"zero position rejected, a later one taken",
         header_line("        0.0000        0.0000        0.0000", "APPROX POSITION XYZ") + xyz +
             end,
         std::nullopt,
         {0, 0, 0},
         BaseSource::RinexHeader,
         BaseSource::None,
         header_pos,
         {0, 0, 0},
         header_pos},
        {"the first accepted position wins",
         xyz + header_line("  1.0 2.0 6000000.0", "APPROX POSITION XYZ") + end,
         std::nullopt,
         {0, 0, 0},
         BaseSource::RinexHeader,
         BaseSource::None,
         header_pos,
         {0, 0, 0},
         header_pos},
        {"offset component of 100 rejected",
         xyz + header_line("      100.0000        0.1000        0.2000", "ANTENNA: DELTA H/E/N") +
             end,
         std::nullopt,
         {0, 0, 0},
         BaseSource::RinexHeader,
         BaseSource::None,
         header_pos,
         {0, 0, 0},
         header_pos},
        {"all-zero header offset is none",
         xyz + header_line("        0.0000        0.0000        0.0000", "ANTENNA: DELTA H/E/N") +
             end,
         std::nullopt,
         {0, 0, 0},
         BaseSource::RinexHeader,
         BaseSource::None,
         header_pos,
         {0, 0, 0},
         header_pos},
        {"manual position ignores the header offset",
         xyz + ant + end,
         manual,
         {0, 0, 0},
         BaseSource::Manual,
         BaseSource::None,
         manual,
         {0, 0, 0},
         header_pos},
        {"manual offset",
         xyz + ant + end,
         std::nullopt,
         {0.3, 0.0, 1.2},
         BaseSource::RinexHeader,
         BaseSource::Manual,
         header_pos,
         {0.3, 0.0, 1.2},
         header_pos},
        {"no header position: averaged, header offset unused",
         ant + end,
         std::nullopt,
         {0, 0, 0},
         BaseSource::Averaged,
         BaseSource::None,
         {0, 0, 0},
         {0, 0, 0},
         std::nullopt},
        {"nothing after END OF HEADER is read",
         end + xyz + ant,
         std::nullopt,
         {0, 0, 0},
         BaseSource::Averaged,
         BaseSource::None,
         {0, 0, 0},
         {0, 0, 0},
         std::nullopt},
        {"a label needs more than 60 bytes",
         "  3774703.1925  -596650.4634  5089493.2542 APPROX POSITION XYZ\n",
         std::nullopt,
         {0, 0, 0},
         BaseSource::Averaged,
         BaseSource::None,
         {0, 0, 0},
         {0, 0, 0},
         std::nullopt},
        {"invalid UTF-8 in a line is replaced, not fatal",
         std::string("\xff\xfe") + std::string(58, ' ') + "COMMENT\n" + xyz + end + "\xff\n",
         std::nullopt,
         {0, 0, 0},
         BaseSource::RinexHeader,
         BaseSource::None,
         header_pos,
         {0, 0, 0},
         header_pos},
        {"CRLF line ends",
         "  3774703.1925  -596650.4634  5089493.2542                  APPROX POSITION XYZ\r\n",
         std::nullopt,
         {0, 0, 0},
         BaseSource::RinexHeader,
         BaseSource::None,
         header_pos,
         {0, 0, 0},
         header_pos},
    };
    ScratchDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path base = dir / "base.obs";
        std::ofstream(base, std::ios::binary | std::ios::trunc) << c.header;
        PpkConfig config;
        config.base_position = c.base_position;
        config.antenna_delta = c.antenna_delta;
        auto plan = rtklib::safe::plan_base(config, base.string());
        EXPECT_EQ(plan.position_source, c.position_source);
        EXPECT_EQ(plan.antenna_source, c.antenna_source);
        EXPECT_EQ(plan.use_position, c.position_source != BaseSource::Averaged);
        if (plan.use_position) {
            EXPECT_EQ(plan.position, c.position);
        }
        EXPECT_EQ(plan.antenna_delta, c.delta);
        EXPECT_EQ(plan.header_xyz, c.header_xyz);
    }

    // A NaN component counts as given; a missing file gives no header values.
    PpkConfig config;
    config.antenna_delta = {nan, 0.0, 0.0};
    auto plan = rtklib::safe::plan_base(config, (dir / "missing.obs").string());
    EXPECT_EQ(plan.position_source, BaseSource::Averaged);
    EXPECT_EQ(plan.antenna_source, BaseSource::Manual);
    EXPECT_TRUE(std::isnan(plan.antenna_delta.east));
    EXPECT_FALSE(plan.header_xyz.has_value());

    // A FIFO is not read at all: no header values, at once. A writer turns up
    // after 3 s, so that a reader that waits for one is freed again.
    const fs::path pipe = dir / "pipe.obs";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    std::promise<void> answered;
    std::thread writer([&pipe, done = answered.get_future()] {
        if (done.wait_for(std::chrono::seconds(3)) == std::future_status::ready)
            return;
        int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0)
            ::close(fd);
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(rtklib::safe::plan_base(PpkConfig{}, pipe.string()).header_xyz.has_value());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    answered.set_value();
    writer.join();
}

TEST(EnginePaths, CStringsAndOutputPaths) {
    auto ok = rtklib::safe::path_to_cstring("/data/Полёт/rover.obs");
    ASSERT_TRUE(ok.has_value());
    EXPECT_STREQ(ok->c_str(), "/data/Полёт/rover.obs");
    auto bad = rtklib::safe::path_to_cstring(std::string_view("/data/a\0b.obs", 13));
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().kind, RtklibError::Kind::InvalidPath);
    EXPECT_EQ(bad.error().message, std::string("/data/a\0b.obs", 13));

    struct Case {
        InputFiles files;
        const char* output;
    } cases[] = {
        {{"/data/flight/rover.obs", "/b.obs", {}, std::nullopt}, "/data/flight/solution.pos"},
        {{"flight/rover.obs", "b.obs", {}, std::nullopt}, "flight/solution.pos"},
        {{"rover.obs", "b.obs", {}, std::nullopt}, "solution.pos"},
        {{"/rover.obs", "b.obs", {}, std::nullopt}, "/solution.pos"},
        {{"/data/Полёт/rover.obs", "b.obs", {}, std::string("/tmp/ppk_work_7")},
         "/tmp/ppk_work_7/solution.pos"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rtklib::safe::generate_output_path(c.files).string(), c.output) << c.files.rover;
    }
}

TEST(EngineWorkFolderCopy, NamesByStemAndPlainExtension) {
    ScratchDir dir;
    fs::path work = dir / "work";
    fs::create_directories(work);
    struct Case {
        const char* source;
        const char* stem;
        const char* copy;
    } cases[] = {
        {"Полёт.21O", "rover", "rover.21O"}, {"base.obs.gz", "base", "base.gz"},
        {"navigation", "nav0", "nav0.dat"},  {"nav.н", "nav1", "nav1.dat"},
        {"nav.a;b", "nav2", "nav2.dat"},     {".hidden", "nav3", "nav3.dat"},
    };
    for (const auto& c : cases) {
        fs::path source = dir / c.source;
        std::ofstream(source) << c.source;
        auto copy = rtklib::safe::copy_to_ascii_workdir(source.string(), work, c.stem);
        ASSERT_TRUE(copy.has_value()) << c.source;
        EXPECT_EQ(*copy, (work / c.copy).string());
        EXPECT_EQ(read_text(*copy), c.source);
    }
    // Overwrites a copy of the same name.
    std::ofstream(dir / "second.21O") << "second";
    auto again = rtklib::safe::copy_to_ascii_workdir((dir / "second.21O").string(), work, "rover");
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(read_text(work / "rover.21O"), "second");

    auto missing = rtklib::safe::copy_to_ascii_workdir((dir / "gone.obs").string(), work, "rover");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().kind, RtklibError::Kind::FileNotFound);
    EXPECT_EQ(missing.error().message, (dir / "gone.obs").string());

    auto no_folder =
        rtklib::safe::copy_to_ascii_workdir((dir / "second.21O").string(), dir / "none", "rover");
    ASSERT_FALSE(no_folder.has_value());
    EXPECT_EQ(no_folder.error().kind, RtklibError::Kind::Io);
    EXPECT_NE(no_folder.error().message.find("(os error 2)"), std::string::npos);
}

TEST(EngineRunChecks, ExistenceChecksComeFirstInOrder) {
    ScratchDir dir;
    std::ofstream(dir / "r.obs") << "x";
    std::ofstream(dir / "b.obs") << "x";
    const std::string r = (dir / "r.obs").string(), b = (dir / "b.obs").string(),
                      gone = (dir / "gone").string();
    struct Case {
        InputFiles files;
        RtklibError::Kind kind;
        std::string message;
    } cases[] = {
        {{gone, gone, {}, std::nullopt}, RtklibError::Kind::FileNotFound, "Rover OBS: " + gone},
        {{r, gone, {}, std::nullopt}, RtklibError::Kind::FileNotFound, "Base OBS: " + gone},
        {{r, b, {}, std::nullopt}, RtklibError::Kind::InvalidInput, "No navigation files provided"},
        {{r, b, {b, gone, r}, std::nullopt}, RtklibError::Kind::FileNotFound, "NAV: " + gone},
        {{std::string(r + '\0'), b, {b}, std::nullopt},
         RtklibError::Kind::FileNotFound,
         "Rover OBS: " + r + '\0'},
    };
    for (const auto& c : cases) {
        auto result = rtklib::safe::run_postpos(PpkConfig{}, c.files);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().kind, c.kind);
        EXPECT_EQ(result.error().message, c.message);
    }
}

TEST(FailureLog, ContentDiagnosesAndEscapes) {
    ScratchDir dir;
    const char* old_home = std::getenv("HOME");
    std::string saved = old_home ? old_home : "";
    ::setenv("HOME", dir.path().c_str(), 1);
    ScopedEnv state("XDG_STATE_HOME", std::nullopt);

    fs::path trace = dir / "solution.trace";
    std::ofstream(trace) << "2 no obs data\n3 no broadcast ephemeris: G01\n";
    InputFiles files{
        "/d/Полёт/rover.obs", "/d/base.obs", {"/d/a\"b.nav", "C:\\nav\t1.nav"}, std::nullopt};
    RtklibError e = rtklib::safe::write_failure_log("processing aborted", 1, files, trace, 4);
    EXPECT_EQ(e.kind, RtklibError::Kind::PostposFailed);
    EXPECT_EQ(rtklib::safe::debug_text(e.diagnostics), "[NoEphemeris, NoObsData]");
    EXPECT_EQ(fs::path(e.log_path).parent_path(), dir / ".local/state/Trelvanis PPK/logs");
    EXPECT_EQ(
        read_text(e.log_path),
        "processing aborted\npostpos returned 1\nrover: /d/Полёт/rover.obs\nbase:  /d/base.obs\n"
        "nav:   [\"/d/a\\\"b.nav\", \"C:\\\\nav\\t1.nav\"]\ninputs: 4\n"
        "diagnostics: [NoEphemeris, NoObsData]\n\n=== RTKLIB TRACE ===\n"
        "2 no obs data\n3 no broadcast ephemeris: G01\n");

    struct Case {
        std::string trace;
        std::string messages;
        const char* diagnostics;
    } cases[] = {
        {"initial base station position error\nrtk positioning error\nno matching base obs data\n",
         "", "[BasePositionError, NoMatchingBaseObs, RtkPositioningError]"},
        {"nothing known here\n", "", "[Unknown]"},
        {"", "error : no obs data\n", "[NoObsData]"},
        {"no matching obs data", "", "[NoMatchingBaseObs]"},
        // What b34L itself writes for each cause.
        {"2 06:30:00.00: no base station observation data for rtk\n", "", "[NoMatchingBaseObs]"},
        {"2 06:35:59.00: age of differential error (age=10800.0)\n", "", "[NoMatchingBaseObs]"},
        {"2 12:40:00.00: point pos error (lack of valid sats ns=7)\n", "", "[RtkPositioningError]"},
        {"2 12:40:00.00: rover initial position error\n", "", "[RtkPositioningError]"},
        {"1 no average of base station position\n", "error : station pos computation\n",
         "[BasePositionError]"},
        {"1 no position in rinex header\n", "", "[BasePositionError]"},
        {"1 \n", "error : no nav data\n", "[NoEphemeris]"},
        {"2 no broadcast ephemeris: 2005/04/02 00:00:00 sat= 3 iode= -1\n"
         "2 00:00:00.00: point pos error (lack of valid sats ns=6)\n",
         "", "[NoEphemeris, RtkPositioningError]"},
        // Rover and base without a common satellite: no cause of the five.
        {"2 06:30:00.00: no common satellite\n", "", "[Unknown]"},
    };
    for (const auto& c : cases) {
        std::ofstream(trace, std::ios::trunc) << c.trace;
        auto d = rtklib::safe::write_failure_log("m", -1, files, trace, 4, c.messages);
        EXPECT_EQ(rtklib::safe::debug_text(d.diagnostics), c.diagnostics) << c.trace << c.messages;
    }
    // A cause the run found itself stands alone, whatever the trace holds.
    std::ofstream(trace, std::ios::trunc) << "no base station observation data for rtk\n";
    auto known = rtklib::safe::write_failure_log("m", 0, files, trace, 4, "",
                                                 rtklib::safe::RtklibDiagnostic::NoObsData);
    EXPECT_EQ(rtklib::safe::debug_text(known.diagnostics), "[NoObsData]");
    EXPECT_NE(read_text(known.log_path).find("\ndiagnostics: [NoObsData]\n"), std::string::npos);
    // A missing trace, or one that is not UTF-8, counts as empty.
    fs::remove(trace);
    auto none = rtklib::safe::write_failure_log("m", -1, files, trace, 4);
    EXPECT_EQ(rtklib::safe::debug_text(none.diagnostics), "[Unknown]");
    EXPECT_TRUE(read_text(none.log_path).ends_with("=== RTKLIB TRACE ===\n"));
    std::ofstream(trace) << "no obs data \xff\n";
    auto invalid = rtklib::safe::write_failure_log("m", -1, files, trace, 4);
    EXPECT_EQ(rtklib::safe::debug_text(invalid.diagnostics), "[Unknown]");

    if (old_home) {
        ::setenv("HOME", saved.c_str(), 1);
    } else {
        ::unsetenv("HOME");
    }
}

// Each run's folder is new, private whatever the umask, and gone with its
// contents when the run lets go of it.
TEST(RunFolder, PrivateUniqueAndRemoved) {
    ScratchDir dir;
    ScopedEnv tmp("TMPDIR", dir.path().string());
    const mode_t old_mask = ::umask(0);
    auto a = rtklib::safe::RunFolder::make();
    auto b = rtklib::safe::RunFolder::make();
    ::umask(old_mask);
    ASSERT_TRUE(a.has_value() && b.has_value());
    EXPECT_NE(a->path(), b->path());
    for (const auto* f : {&*a, &*b}) {
        EXPECT_EQ(f->path().parent_path(), dir.path());
        EXPECT_TRUE(
            f->path().filename().string().starts_with(fmt::format("ppk_work_{}_", ::getpid())));
        EXPECT_EQ(fs::status(f->path()).permissions() & fs::perms::all, fs::perms::owner_all);
    }
    fs::path kept = a->path();
    std::ofstream(kept / "solution.pos") << "x";
    fs::create_directories(kept / "inner" / "deeper");
    {
        auto moved = std::move(*a);
        EXPECT_EQ(moved.path(), kept);
    }
    EXPECT_FALSE(fs::exists(kept));

    ScopedEnv missing("TMPDIR", (dir / "missing").string());
    auto fallback = rtklib::safe::RunFolder::make();
    ASSERT_TRUE(fallback.has_value());
    EXPECT_EQ(fallback->path().parent_path(), fs::path("/tmp"));
}

// The log goes to the user's XDG state folder: an absolute XDG_STATE_HOME, else
// ~/.local/state. Without a home folder it goes to the temporary folder, and a
// TMPDIR that names a missing folder means /tmp, as for the work folder, never
// the current one.
TEST(FailureLog, FolderOfTheLog) {
    ScratchDir dir;
    fs::path trace = dir / "solution.trace";
    std::ofstream(trace) << "no obs data\n";
    InputFiles files{"/d/rover.obs", "/d/base.obs", {"/d/n.nav"}, std::nullopt};
    const std::string home = (dir / "home").string();
    struct Case {
        std::optional<std::string> state;
        std::optional<std::string> home;
        std::string tmpdir;
        fs::path folder;
    } cases[] = {
        {(dir / "state").string(), home, dir.path().string(), dir / "state/Trelvanis PPK/logs"},
        {std::nullopt, home, dir.path().string(), dir / "home/.local/state/Trelvanis PPK/logs"},
        {"", home, dir.path().string(), dir / "home/.local/state/Trelvanis PPK/logs"},
        {"relative/state", home, dir.path().string(), dir / "home/.local/state/Trelvanis PPK/logs"},
        {std::nullopt, std::nullopt, dir.path().string(), dir / "trelvanis-ppk-logs"},
        {std::nullopt, std::nullopt, (dir / "missing").string(),
         fs::path("/tmp/trelvanis-ppk-logs")},
    };
    for (const auto& c : cases) {
        ScopedEnv state("XDG_STATE_HOME", c.state);
        ScopedEnv home_env("HOME", c.home);
        ScopedEnv tmp("TMPDIR", c.tmpdir);
        RtklibError e = rtklib::safe::write_failure_log("m", 1, files, trace, 3);
        EXPECT_EQ(fs::path(e.log_path).parent_path(), c.folder) << c.folder;
        EXPECT_TRUE(fs::exists(e.log_path)) << c.folder;
        if (c.folder.string().starts_with("/tmp/"))
            fs::remove(e.log_path);
    }
}

// Poisoning is for the rest of the process: each case runs in a child.
TEST(EngineLockDeathTest, AnAbandonedLockRefusesEveryLaterRun) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ScratchDir dir;
    std::ofstream(dir / "r.obs") << "x";
    std::ofstream(dir / "b.obs") << "x";
    InputFiles files{(dir / "r.obs").string(),
                     (dir / "b.obs").string(),
                     {(dir / "b.obs").string()},
                     std::nullopt};
    auto child = [&] {
        try {
            auto guard = rtklib::safe::RTKLIB_LOCK.acquire();
            if (!guard)
                std::exit(10);
            throw std::runtime_error("a run ends abnormally");
        } catch (const std::runtime_error&) {
        }
        if (!rtklib::safe::RTKLIB_LOCK.poisoned())
            std::exit(11);
        for (int i = 0; i < 2; ++i) {
            auto r = rtklib::safe::run_postpos(PpkConfig{}, files);
            if (r || r.error().kind != RtklibError::Kind::LockPoisoned)
                std::exit(12);
        }
        // The existence checks still come first, and nothing is written.
        InputFiles missing = files;
        missing.rover = (dir / "gone").string();
        auto r = rtklib::safe::run_postpos(PpkConfig{}, missing);
        if (r || r.error().kind != RtklibError::Kind::FileNotFound)
            std::exit(13);
        if (fs::exists(dir / "solution.pos") || fs::exists(dir / "solution.trace"))
            std::exit(14);
        std::exit(0);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");

    // A guard that ends normally leaves the lock usable.
    {
        auto guard = rtklib::safe::RTKLIB_LOCK.acquire();
        ASSERT_TRUE(guard.has_value());
    }
    EXPECT_FALSE(rtklib::safe::RTKLIB_LOCK.poisoned());
    EXPECT_TRUE(rtklib::safe::RTKLIB_LOCK.acquire().has_value());
}

}  // namespace
