// The engine on real data: our option records against the engine's own
// rnx2rtkp with a configuration file of the same options (solution and trace
// byte for byte), and the runs that must fail or go through the work folder.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "models/config.hpp"
#include "processing/coordinate.hpp"
#include "rtklib/safe.hpp"
#include "rtklib/solution_parser.hpp"
#include "rtklib_test_support.hpp"
#include "support/numbers.hpp"

extern char** environ;

namespace {

using namespace rtklib_test;
using models::config::FilterType;
using models::config::FrequencyMode;
using models::config::GlonassAr;
using models::config::PpkConfig;
using models::config::ProcessingMode;
using models::observation::SatelliteSystem;
using models::result::FixQuality;
using rtklib::safe::InputFiles;
using rtklib::safe::RtklibDiagnostic;
using rtklib::safe::RtklibError;
using rtklib::safe::TrajectoryPoint;
using rtklib::safe::testing::EngineOverrides;
using Points = std::vector<TrajectoryPoint>;

// The solution and trace of one run of the engine's own rnx2rtkp. Its trace
// comes in two files: rnx2rtkp opens one before the engine starts, and the
// engine opens the second beside the solution once it begins the session;
// one after the other they are the whole trace.
struct ReferenceRun {
    fs::path solution;
    fs::path trace_before;
    fs::path trace;
    int status = -1;  // the wait status
};

// Runs the reference rnx2rtkp (b34L from the same tree, unchanged) on the
// inputs with the options (made by options_for with this folder) and a trace
// at level 2; it writes folder/reference.pos and its trace files. With
// `errors`, its standard error goes to that file and it may fail.
ReferenceRun reference_run(const fs::path& folder, const std::string& options,
                           const InputFiles& files,
                           const std::optional<fs::path>& errors = std::nullopt) {
    fs::path conf = folder / "reference.conf";
    ReferenceRun run{folder / "reference.pos", folder / "rnx2rtkp.trace",
                     folder / "reference.pos.trace"};
    std::ofstream(conf) << options;
    std::vector<std::string> args{
        RNX2RTKP_PATH,         "-x",        "2",       "-k", conf.string(), "-o",
        run.solution.string(), files.rover, files.base};
    for (const auto& n : files.nav)
        args.push_back(n);
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string error_file = errors ? errors->string() : "/dev/null";
    posix_spawn_file_actions_addopen(&actions, 2, error_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, RNX2RTKP_PATH, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(rc, 0) << "cannot start " << RNX2RTKP_PATH;
    int status = 0;
    if (rc == 0)
        waitpid(pid, &status, 0);
    if (!errors) {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "rnx2rtkp failed";
    }
    run.status = status;
    return run;
}

// The reference's options for a configuration, its trace opening kept in the folder.
std::string options_for(const fs::path& folder, const PpkConfig& config, bool dynamics,
                        ReferenceBase base, const models::frame::Enu& base_antdel) {
    return reference_options(config, dynamics, base, base_antdel,
                             (folder / "rnx2rtkp.trace").string());
}
std::string options_for(const fs::path& folder, const PpkConfig& config, bool dynamics,
                        ReferenceBase base) {
    return options_for(folder, config, dynamics, base, config.antenna_delta);
}

// Byte for byte; on a difference, the first line where the two part.
void expect_same_bytes(const std::string& a, const std::string& b) {
    ASSERT_FALSE(b.empty()) << "the reference's file is empty or missing";
    if (a == b)
        return;
    std::istringstream sa(a), sb(b);
    std::string la, lb;
    int line = 0;
    while (true) {
        ++line;
        const bool more_a = static_cast<bool>(std::getline(sa, la));
        const bool more_b = static_cast<bool>(std::getline(sb, lb));
        if (!more_a || !more_b || la != lb) {
            ADD_FAILURE() << "ours and the reference's part at line " << line
                          << ":\n  ours:      " << (more_a ? la : "(end)")
                          << "\n  reference: " << (more_b ? lb : "(end)");
            return;
        }
    }
}

// Our run's solution and trace, left beside the rover, against the reference's.
void expect_same_run(const InputFiles& files, const ReferenceRun& reference) {
    const fs::path folder = fs::path(files.rover).parent_path();
    {
        SCOPED_TRACE("solution");
        expect_same_bytes(read_text(folder / "solution.pos"), read_text(reference.solution));
    }
    SCOPED_TRACE("trace");
    expect_same_bytes(read_text(folder / "solution.trace"),
                      read_text(reference.trace_before) + read_text(reference.trace));
}

double distance(const TrajectoryPoint& a, const TrajectoryPoint& b) {
    return std::hypot(a.ecef.x - b.ecef.x, a.ecef.y - b.ecef.y, a.ecef.z - b.ecef.z);
}

// Same epochs, qualities and positions (to tolerance metres).
void expect_same_solution(const Points& ours, const Points& reference, double tolerance = 0.001) {
    ASSERT_EQ(ours.size(), reference.size());
    int mismatches = 0;
    for (std::size_t i = 0; i < ours.size() && mismatches < 5; ++i) {
        const auto& a = ours[i];
        const auto& b = reference[i];
        bool same = a.week == b.week && a.tow == b.tow && a.quality == b.quality &&
                    distance(a, b) <= tolerance;
        if (!same) {
            ++mismatches;
            ADD_FAILURE() << "epoch " << i << ": ours " << a.week << " " << a.tow << " Q"
                          << static_cast<int>(a.quality) << ", reference " << b.week << " " << b.tow
                          << " Q" << static_cast<int>(b.quality) << ", apart " << distance(a, b)
                          << " m";
        }
    }
}

std::size_t count(const Points& points, FixQuality q) {
    return static_cast<std::size_t>(
        std::count_if(points.begin(), points.end(), [&](const auto& p) { return p.quality == q; }));
}

// The reference position that the solution's header reports, as ECEF.
std::optional<std::array<double, 3>> header_ref_pos(const fs::path& solution) {
    std::istringstream in(read_text(solution));
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("% ref pos", 0) == 0) {
            auto colon = line.find(':');
            std::istringstream nums(line.substr(colon + 1));
            double lat = 0, lon = 0, h = 0;
            if (nums >> lat >> lon >> h) {
                const auto xyz = processing::coordinate::wgs84_to_ecef({lat, lon, h});
                return std::array<double, 3>{xyz.x, xyz.y, xyz.z};
            }
        }
    }
    return std::nullopt;
}

std::array<double, 3> approx_position(const fs::path& rinex) {
    std::istringstream in(read_text(rinex));
    std::string line;
    while (std::getline(in, line)) {
        if (line.find("APPROX POSITION XYZ") != std::string::npos) {
            std::istringstream nums(line.substr(0, 60));
            std::array<double, 3> xyz{};
            nums >> xyz[0] >> xyz[1] >> xyz[2];
            return xyz;
        }
    }
    return {};
}

// The 2005 sample of the engine's own package (30 s, one hour), in a folder.
InputFiles sample_2005(const fs::path& folder) {
    return InputFiles{copy_as(rinex_data() / "07590920.05o", folder, "07590920.05o"),
                      copy_as(rinex_data() / "30400920.05o", folder, "30400920.05o"),
                      {copy_as(rinex_data() / "07590920.05n", folder, "07590920.05n"),
                       copy_as(rinex_data() / "30400920.05n", folder, "30400920.05n")},
                      std::nullopt};
}

// The 2005 files have no Doppler, and with dynamics on the filter diverges on
// them; runs on them switch it off (in the reference too).
const EngineOverrides kNoDynamics{false, std::nullopt, std::nullopt};

support::Result<Points, RtklibError> run_2005(const PpkConfig& config, const InputFiles& files) {
    return rtklib::safe::testing::run_postpos_with(config, files, kNoDynamics);
}

// ---------------------------------------------------------------------------
// Option mapping against the reference engine.

struct ReferenceCase {
    const char* name;
    PpkConfig config;
};

TEST(EngineReference, Sample2005MatchesRnx2rtkpForEachOptionSet) {
    PpkConfig manual;
    manual.base_position = models::frame::Ecef{-3978242.4348, 3382841.1715, 3649902.7667};
    manual.antenna_delta = {0.0, 0.0, 0.5};
    PpkConfig forward_l1;
    forward_l1.filter_type = FilterType::Forward;
    forward_l1.frequency_mode = FrequencyMode::L1;
    forward_l1.systems = {SatelliteSystem::GPS};
    forward_l1.elevation_mask = 10.0;
    forward_l1.glonass_ar = GlonassAr::Off;
    PpkConfig backward_static;
    backward_static.filter_type = FilterType::Backward;
    backward_static.processing_mode = ProcessingMode::Static;
    backward_static.glonass_ar = GlonassAr::Autocal;
    PpkConfig three_frequencies;
    three_frequencies.frequency_mode = FrequencyMode::L1L2L5;
    three_frequencies.glonass_ar = GlonassAr::On;
    three_frequencies.elevation_mask = 12.5;
    const struct {
        const char* name;
        PpkConfig config;
        ReferenceBase base;
    } cases[] = {
        {"defaults, base from the header", PpkConfig{}, ReferenceBase::Header},
        {"manual base with antenna offset", manual, ReferenceBase::Given},
        {"forward, L1, GPS only, 10 degrees", forward_l1, ReferenceBase::Header},
        {"backward, static, GLONASS autocal", backward_static, ReferenceBase::Header},
        {"three frequencies, GLONASS on, 12.5 degrees", three_frequencies, ReferenceBase::Header},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        InputFiles files = sample_2005(dir.path());
        auto ours = run_2005(c.config, files);
        ASSERT_TRUE(ours.has_value()) << rtklib::safe::display_text(ours.error());
        EXPECT_GE(ours->size(), 100u);
        expect_same_run(
            files,
            reference_run(dir.path(), options_for(dir.path(), c.config, false, c.base), files));
    }
}

// Averaging single positions for the base needs no header; the header position
// is what the engine uses otherwise, and the solution says so.
TEST(EngineReference, Sample2005AveragedBaseAndHeaderReferencePosition) {
    ScratchDir dir;
    InputFiles files = sample_2005(dir.path());
    // A base copy without a usable header position makes the plan average.
    std::string base = read_text(files.base);
    auto at = base.find("APPROX POSITION XYZ");
    ASSERT_NE(at, std::string::npos);
    auto line_start = base.rfind('\n', at) + 1;
    base.replace(line_start, 60,
                 fmt::format("{:<60}", "        0.0000        0.0000        0.0000"));
    fs::path averaged = dir / "averaged";
    fs::create_directories(averaged);
    InputFiles avg = files;
    avg.base = (averaged / "30400920.05o").string();
    std::ofstream(avg.base) << base;
    avg.rover = copy_as(files.rover, averaged, "07590920.05o");
    EXPECT_EQ(rtklib::safe::plan_base(PpkConfig{}, avg.base).position_source,
              rtklib::safe::BaseSource::Averaged);
    auto ours = run_2005(PpkConfig{}, avg);
    ASSERT_TRUE(ours.has_value()) << rtklib::safe::display_text(ours.error());
    expect_same_run(
        avg,
        reference_run(averaged, options_for(averaged, PpkConfig{}, false, ReferenceBase::Averaged),
                      avg));

    auto header = run_2005(PpkConfig{}, files);
    ASSERT_TRUE(header.has_value());
    auto ref = header_ref_pos(fs::path(files.rover).parent_path() / "solution.pos");
    ASSERT_TRUE(ref.has_value());
    auto approx = approx_position(files.base);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR((*ref)[i], approx[i], 0.002);
}

// A header antenna offset moves the base antenna once: the rover comes out
// that much higher, as rnx2rtkp has it with the same offset given once.
TEST(EngineReference, HeaderAntennaOffsetCountsOnce) {
    ScratchDir dir;
    InputFiles files = sample_2005(dir.path());
    auto level = run_2005(PpkConfig{}, files);
    ASSERT_TRUE(level.has_value());

    std::string base = read_text(files.base);
    const std::string zero =
        "        0.0000        0.0000        0.0000                  ANTENNA: DELTA H/E/N";
    auto at = base.find(zero);
    ASSERT_NE(at, std::string::npos);
    base.replace(at, 14, "        1.5000");
    std::ofstream(files.base, std::ios::trunc) << base;
    auto plan = rtklib::safe::plan_base(PpkConfig{}, files.base);
    ASSERT_EQ(plan.antenna_source, rtklib::safe::BaseSource::RinexHeader);
    EXPECT_EQ(plan.antenna_delta, (models::frame::Enu{.east = 0.0, .north = 0.0, .up = 1.5}));

    auto raised = run_2005(PpkConfig{}, files);
    ASSERT_TRUE(raised.has_value());
    ASSERT_EQ(raised->size(), level->size());
    for (std::size_t i = 0; i < raised->size(); ++i) {
        EXPECT_NEAR((*raised)[i].height - (*level)[i].height, 1.5, 0.01) << "epoch " << i;
    }
    expect_same_run(files, reference_run(dir.path(),
                                         options_for(dir.path(), PpkConfig{}, false,
                                                     ReferenceBase::Header, {0.0, 0.0, 1.5}),
                                         files));
    auto ref = header_ref_pos(dir / "solution.pos");
    ASSERT_TRUE(ref.has_value());
    auto approx = approx_position(files.base);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR((*ref)[i], approx[i], 0.002);
}

// The shared flights with the job's defaults (what the page asks for), with
// three frequencies and with the backward filter, through copies in the
// test's own folder.
struct FlightCase {
    const char* name;
    const char* folder;
    std::vector<const char*> files;  // rover, base, navigation
    // Epochs and Fix epochs: defaults, three frequencies, backward.
    std::array<std::size_t, 3> epochs;
    std::array<std::size_t, 3> fix;
};

const FlightCase kFlights[] = {
    {"Fujisawa",
     "cssrlib-fujisawa-2021-09-22-kinematic",
     {"SEPT265G.21O", "3034265G.21O", "SEPT2650.21P"},
     {360, 360, 360},
     {252, 236, 165}},
    {"Doughiska M8P",
     "nuig-doughiska-2018-10-09-m8p-kinematic",
     {"rover-20181009-1221.obs", "base-20181009-1220.obs", "rover-20181009-1221.nav",
      "base-20181009-1220.nav"},
     {1942, 1942, 1937},
     {238, 238, 126}},
};

InputFiles flight_copy(const FlightCase& f, const fs::path& folder) {
    std::vector<std::string> paths;
    for (const char* name : f.files)
        paths.push_back(copy_as(flights_data() / f.folder / name, folder, name));
    return InputFiles{paths[0], paths[1], std::vector<std::string>(paths.begin() + 2, paths.end()),
                      std::nullopt};
}

TEST(EngineReference, SharedFlightsMatchRnx2rtkp) {
    PpkConfig three_frequencies;
    three_frequencies.frequency_mode = FrequencyMode::L1L2L5;
    PpkConfig backward;
    backward.filter_type = FilterType::Backward;
    const std::pair<const char*, PpkConfig> variants[] = {
        {"defaults", PpkConfig{}},  // the job's defaults, unchanged
        {"L1L2L5", three_frequencies},
        {"backward", backward},
    };
    for (const auto& f : kFlights) {
        for (std::size_t v = 0; v < std::size(variants); ++v) {
            const auto& [variant, config] = variants[v];
            SCOPED_TRACE(fmt::format("{}, {}", f.name, variant));
            ScratchDir dir;
            InputFiles files = flight_copy(f, dir.path());
            auto ours = rtklib::safe::run_postpos(config, files);
            ASSERT_TRUE(ours.has_value()) << rtklib::safe::display_text(ours.error());
            EXPECT_EQ(ours->size(), f.epochs[v]);
            EXPECT_EQ(count(*ours, FixQuality::Fix), f.fix[v]);
            expect_same_run(
                files,
                reference_run(dir.path(),
                              options_for(dir.path(), config, true, ReferenceBase::Header), files));
            auto ref = header_ref_pos(dir / "solution.pos");
            ASSERT_TRUE(ref.has_value());
            auto approx = approx_position(files.base);
            for (int i = 0; i < 3; ++i)
                EXPECT_NEAR((*ref)[i], approx[i], 0.002);
        }
    }
}

// The Fujisawa data's authors' base position, given by hand.
TEST(EngineReference, FujisawaWithAManualBaseMatchesRnx2rtkp) {
    ScratchDir dir;
    InputFiles files = flight_copy(kFlights[0], dir.path());
    PpkConfig config;
    config.base_position = models::frame::Ecef{-3959400.631, 3385704.533, 3667523.111};
    auto manual = rtklib::safe::run_postpos(config, files);
    ASSERT_TRUE(manual.has_value()) << rtklib::safe::display_text(manual.error());
    expect_same_run(
        files, reference_run(dir.path(),
                             options_for(dir.path(), config, true, ReferenceBase::Given), files));
}

// ---------------------------------------------------------------------------
// Failures on real files, the failure log, stale outputs.

// A temporary folder of the test's own, so work folders can be watched.
struct PrivateTemp {
    explicit PrivateTemp(const ScratchDir& dir) : path(dir / "tmp"), env("TMPDIR", path.string()) {
        fs::create_directories(path);
    }
    fs::path path;
    ScopedEnv env;
};

std::string nav_list(const std::vector<std::string>& nav) {
    std::string out = "[";
    for (std::size_t i = 0; i < nav.size(); ++i)
        out += (i ? ", \"" : "\"") + nav[i] + "\"";
    return out + "]";
}

// A base epoch line damaged so that its satellite count reads as 955: the
// engine as it came reads that many satellite numbers from an array of 96
// (the sanitizers stop it there) and takes the lines after it as that epoch's
// satellites. Ours skips the epoch as unreadable: the solution is the one of
// the base file without that epoch, bit for bit.
TEST(EngineDamagedInput, EpochOfMoreSatellitesThanAnEpochHoldsIsSkipped) {
    const std::string base = read_text(flights_data() / kFlights[0].folder / kFlights[0].files[1]);
    const std::string line = "> 2021 09 22 06 33 59.0000000  0 18";
    const auto at = base.find(line);
    ASSERT_NE(at, std::string::npos);
    std::string damaged = base;
    damaged.replace(at + 19, 10, "18446744073709551616");
    std::string without = base;
    without.erase(at, base.find("\n>", at) + 1 - at);  // the epoch line and its 18 lines

    ScratchDir clean_dir;
    InputFiles clean = flight_copy(kFlights[0], clean_dir.path());
    std::ofstream(clean.base, std::ios::trunc | std::ios::binary) << without;
    auto want = rtklib::safe::run_postpos(PpkConfig{}, clean);
    ASSERT_TRUE(want.has_value());

    ScratchDir dir;
    InputFiles files = flight_copy(kFlights[0], dir.path());
    std::ofstream(files.base, std::ios::trunc | std::ios::binary) << damaged;
    auto ours = rtklib::safe::run_postpos(PpkConfig{}, files);
    ASSERT_TRUE(ours.has_value()) << rtklib::safe::display_text(ours.error());
    expect_same_solution(*ours, *want, 0.0);
    EXPECT_NE(read_text(dir / "solution.trace").find("rinex obs invalid epoch: nsat=955"),
              std::string::npos);

    const fs::path errors = dir / "rnx2rtkp.errors";
    const ReferenceRun reference =
        reference_run(dir.path(), options_for(dir.path(), PpkConfig{}, true, ReferenceBase::Header),
                      files, errors);
#if defined(__SANITIZE_ADDRESS__)
    EXPECT_FALSE(WIFEXITED(reference.status) && WEXITSTATUS(reference.status) == 0);
    EXPECT_NE(read_text(errors).find("index 96 out of bounds for type 'int [96]'"),
              std::string::npos)
        << read_text(errors);
#else
    // Unchecked, the engine as it came answers success with shifted epochs.
    ASSERT_TRUE(WIFEXITED(reference.status) && WEXITSTATUS(reference.status) == 0);
    auto shifted = rtklib::solution_parser::parse_pos_file(reference.solution);
    ASSERT_TRUE(shifted.has_value());
    double apart = 0.0;
    for (std::size_t i = 0; i < std::min(shifted->size(), want->size()); ++i)
        if ((*shifted)[i].tow == (*want)[i].tow)
            apart = std::max(apart, distance((*shifted)[i], (*want)[i]));
    EXPECT_GT(apart, 0.002);
#endif
}

// Inputs whose lines end with CR alone reach the engine as copies with LF line
// ends: the same solution as the LF flight's, and the user's files untouched.
TEST(EngineWorkFolder, CrOnlyLineEndsGiveTheLfFlightsSolution) {
    ScratchDir lf_dir;
    InputFiles lf = flight_copy(kFlights[0], lf_dir.path());
    auto want = rtklib::safe::run_postpos(PpkConfig{}, lf);
    ASSERT_TRUE(want.has_value());

    ScratchDir dir;
    PrivateTemp tmp(dir);
    InputFiles files = flight_copy(kFlights[0], dir / "data");
    std::vector<std::string> paths{files.rover, files.base};
    paths.insert(paths.end(), files.nav.begin(), files.nav.end());
    std::vector<std::string> cr_only;
    for (const auto& path : paths) {
        std::string text = read_text(path);
        std::replace(text.begin(), text.end(), '\n', '\r');
        std::ofstream(path, std::ios::trunc | std::ios::binary) << text;
        cr_only.push_back(text);
    }
    auto ours = rtklib::safe::run_postpos(PpkConfig{}, files);
    ASSERT_TRUE(ours.has_value()) << rtklib::safe::display_text(ours.error());
    expect_same_solution(*ours, *want, 0.0);
    for (std::size_t i = 0; i < paths.size(); ++i)
        EXPECT_EQ(read_text(paths[i]), cr_only[i]) << paths[i];
    EXPECT_TRUE(fs::is_empty(tmp.path));  // the copies went with the run folder

    // LF CR: a CR after every LF is an empty line or part of the end; no
    // LF file can be told from it, and the engine never reads it in part.
    std::string lf_cr = read_text(lf.base);
    for (std::size_t at = lf_cr.find('\n'); at != std::string::npos; at = lf_cr.find('\n', at + 2))
        lf_cr.insert(at + 1, "\r");
    std::ofstream(files.base, std::ios::trunc | std::ios::binary) << lf_cr;
    auto refused = rtklib::safe::run_postpos(PpkConfig{}, files);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, RtklibError::Kind::InvalidInput);
    EXPECT_EQ(refused.error().message, "Line ends that no LF file can be told from: " + files.base);
    EXPECT_TRUE(fs::is_empty(tmp.path));
}

struct FailureCase {
    const char* name;
    bool empty_rover;
    bool empty_base;
    bool wrong_day_nav;
    const char* message;  // the log's first line
    std::vector<RtklibDiagnostic> diagnostics;
};

TEST(EngineFailures, ProvokedFailuresWriteTheLogWithTheTrace) {
    const char* const no_epochs = "postpos succeeded but produced no solution epochs";
    // An input without observations stops the engine before its output.
    const char* const no_file = "postpos succeeded but wrote no solution file";
    const FailureCase cases[] = {
        {"wrong-day navigation",
         false,
         false,
         true,
         no_epochs,
         {RtklibDiagnostic::NoEphemeris, RtklibDiagnostic::RtkPositioningError}},
        {"empty rover and base", true, true, false, no_file, {RtklibDiagnostic::NoObsData}},
        {"empty rover", true, false, false, no_file, {RtklibDiagnostic::NoObsData}},
        {"empty base", false, true, false, no_file, {RtklibDiagnostic::NoObsData}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        ScopedEnv home("HOME", dir.path().string());
        ScopedEnv state("XDG_STATE_HOME", std::nullopt);
        InputFiles files = sample_2005(dir / "data");
        if (c.empty_rover)
            std::ofstream(files.rover, std::ios::trunc).flush();
        if (c.empty_base)
            std::ofstream(files.base, std::ios::trunc).flush();
        if (c.wrong_day_nav)
            files.nav = {copy_as(rinex_data() / "brdc1820.10n", dir / "data", "brdc1820.10n")};

        auto result = run_2005(PpkConfig{}, files);
        ASSERT_FALSE(result.has_value());
        const RtklibError& e = result.error();
        fs::path logs = dir / ".local/state/Trelvanis PPK/logs";
        ASSERT_EQ(e.kind, RtklibError::Kind::PostposFailed) << rtklib::safe::display_text(e);
        EXPECT_EQ(rtklib::safe::debug_text(e.diagnostics), rtklib::safe::debug_text(c.diagnostics));
        // The inputs the engine read no observation from are named.
        EXPECT_EQ(e.rover_without_observations,
                  c.empty_rover ? std::optional(files.rover) : std::nullopt);
        EXPECT_EQ(e.base_without_observations,
                  c.empty_base ? std::optional(files.base) : std::nullopt);

        ASSERT_EQ(fs::path(e.log_path).parent_path(), logs);
        EXPECT_EQ(fs::path(e.log_path).filename().string().rfind("rtklib_", 0), 0u);
        // A failed run leaves nothing beside the rover: its trace is in the log.
        EXPECT_FALSE(fs::exists(dir / "data" / "solution.trace"));
        const std::string head = fmt::format(
            "{}\npostpos returned 0\nrover: {}\n"
            "base:  {}\nnav:   {}\ninputs: {}\ndiagnostics: {}\n\n=== RTKLIB TRACE ===\n",
            c.message, files.rover, files.base, nav_list(files.nav), 2 + files.nav.size(),
            rtklib::safe::debug_text(c.diagnostics));
        const std::string log = read_text(e.log_path);
        ASSERT_TRUE(log.starts_with(head)) << log.substr(0, 400);
        if (c.wrong_day_nav) {
            EXPECT_NE(log.find("no broadcast ephemeris", head.size()), std::string::npos);
        }
    }
}

// One file as both receivers gives the base's own position at every epoch.
TEST(EngineFailures, BaseEqualToRoverIsRefused) {
    ScratchDir dir;
    InputFiles files = sample_2005(dir.path());
    files.base = files.rover;
    auto r = run_2005(PpkConfig{}, files);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, RtklibError::Kind::InvalidInput);
    EXPECT_EQ(r.error().message, "Ровер и база — один и тот же файл");
    EXPECT_FALSE(fs::exists(dir / "solution.pos"));
}

// A solution and trace left by an earlier run must not pass for this run's,
// and a failed run leaves them as they were: the user's earlier results.
TEST(EngineFailures, StaleSolutionOfAnEarlierRunIsNeverReadBackNorRemoved) {
    ScratchDir dir;
    ScopedEnv home("HOME", dir.path().string());
    InputFiles files = sample_2005(dir.path());
    auto good = run_2005(PpkConfig{}, files);
    ASSERT_TRUE(good.has_value());
    ASSERT_TRUE(fs::exists(dir / "solution.pos"));
    std::ofstream(dir / "solution.trace", std::ios::app) << "rtk positioning error\n";
    const std::string solution = read_text(dir / "solution.pos");
    const std::string trace = read_text(dir / "solution.trace");

    std::ofstream(files.rover, std::ios::trunc).flush();
    std::ofstream(files.base, std::ios::trunc).flush();
    auto stale = run_2005(PpkConfig{}, files);
    ASSERT_FALSE(stale.has_value()) << "an earlier run's " << good->size() << " epochs came back";
    EXPECT_EQ(stale.error().kind, RtklibError::Kind::PostposFailed);
    EXPECT_EQ(rtklib::safe::debug_text(stale.error().diagnostics), "[NoObsData]");
    EXPECT_EQ(read_text(dir / "solution.pos"), solution);
    EXPECT_EQ(read_text(dir / "solution.trace"), trace);

    // A failure the log explains (navigation of another day) keeps them too.
    files = sample_2005(dir.path());
    files.nav = {copy_as(rinex_data() / "brdc1820.10n", dir.path(), "brdc1820.10n")};
    auto failed = run_2005(PpkConfig{}, files);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().kind, RtklibError::Kind::PostposFailed);
    EXPECT_EQ(read_text(dir / "solution.pos"), solution);
    EXPECT_EQ(read_text(dir / "solution.trace"), trace);
}

// Without a folder the log goes to the temporary folder; when it cannot be
// written, the error names the trace.
TEST(EngineFailures, LogFolderFallbacks) {
    ScratchDir dir;
    ScopedEnv tmp("TMPDIR", dir.path().string());
    ScopedEnv state("XDG_STATE_HOME", std::nullopt);
    InputFiles files = sample_2005(dir / "data");
    files.nav = {copy_as(rinex_data() / "brdc1820.10n", dir / "data", "brdc1820.10n")};
    {
        ScopedEnv home("HOME", std::nullopt);
        auto r = run_2005(PpkConfig{}, files);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(fs::path(r.error().log_path).parent_path(), dir / "trelvanis-ppk-logs");
        EXPECT_TRUE(fs::exists(r.error().log_path));
    }
    {
        std::ofstream(dir / "not-a-folder") << "x";
        ScopedEnv home("HOME", (dir / "not-a-folder").string());
        auto r = run_2005(PpkConfig{}, files);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().kind, RtklibError::Kind::PostposFailed);
        // Nothing of a failed run lies beside the rover: the trace named
        // instead of the log is kept in the temporary folder.
        EXPECT_TRUE(fs::exists(r.error().log_path)) << r.error().log_path;
        EXPECT_EQ(fs::path(r.error().log_path).parent_path(), dir.path());
        EXPECT_FALSE(fs::exists(dir / "data" / "solution.trace"));

        // Through copies there is nothing beside the rover: the trace named
        // instead of the log outlives the run folder.
        InputFiles copied = sample_2005(dir / "Данные");
        copied.nav = {copy_as(rinex_data() / "brdc1820.10n", dir / "Данные", "brdc1820.10n")};
        auto c = run_2005(PpkConfig{}, copied);
        ASSERT_FALSE(c.has_value());
        EXPECT_EQ(c.error().kind, RtklibError::Kind::PostposFailed);
        EXPECT_TRUE(fs::exists(c.error().log_path)) << c.error().log_path;
        EXPECT_EQ(fs::path(c.error().log_path).parent_path(), dir.path());
    }
}

// ---------------------------------------------------------------------------
// Paths that the engine cannot take as they are go through plain-named copies.

TEST(EngineWorkFolder, PlainPathsWriteBesideTheRover) {
    ScratchDir dir;
    ScopedEnv tmp("TMPDIR", (dir / "tmp").string());
    fs::create_directories(dir / "tmp");
    InputFiles files = sample_2005(dir / "plain");
    auto r = run_2005(PpkConfig{}, files);
    ASSERT_TRUE(r.has_value()) << rtklib::safe::display_text(r.error());
    EXPECT_TRUE(fs::exists(dir / "plain" / "solution.pos"));
    EXPECT_TRUE(fs::exists(dir / "plain" / "solution.trace"));
    EXPECT_TRUE(fs::is_empty(dir / "tmp"));
    // The solution left beside the rover is the one the run read.
    auto placed = rtklib::solution_parser::parse_pos_file(dir / "plain" / "solution.pos");
    ASSERT_TRUE(placed.has_value());
    expect_same_solution(*placed, *r, 0.0);

    // A bare file name writes into the current folder.
    fs::path cwd = fs::current_path();
    fs::current_path(dir / "plain");
    fs::remove(dir / "plain" / "solution.pos");
    InputFiles bare = files;
    bare.rover = "07590920.05o";
    auto b = run_2005(PpkConfig{}, bare);
    fs::current_path(cwd);
    ASSERT_TRUE(b.has_value());
    EXPECT_EQ(b->size(), r->size());
    EXPECT_TRUE(fs::exists(dir / "plain" / "solution.pos"));
}

// A temporary folder whose own path the engine could not take ("+" is none of
// its plain bytes) is no fault of the user's data: the run folder goes to
// /tmp instead, with plain inputs and with copies alike.
TEST(EngineWorkFolder, TemporaryFolderTheEngineCannotTakeIsPassedOver) {
    ScratchDir dir;
    const fs::path odd = dir / "tmp+odd";
    fs::create_directories(odd);
    ScopedEnv tmp("TMPDIR", odd.string());
    auto plain = run_2005(PpkConfig{}, sample_2005(dir / "plain"));
    ASSERT_TRUE(plain.has_value()) << rtklib::safe::display_text(plain.error());
    auto copied = run_2005(PpkConfig{}, sample_2005(dir / "Полёт"));
    ASSERT_TRUE(copied.has_value()) << rtklib::safe::display_text(copied.error());
    expect_same_solution(*copied, *plain, 0.0);
    EXPECT_TRUE(fs::is_empty(odd));
    const std::string ours = fmt::format("ppk_work_{}_", ::getpid());
    for (const auto& entry : fs::directory_iterator("/tmp"))
        EXPECT_FALSE(entry.path().filename().string().starts_with(ours)) << entry.path();
}

struct NameCase {
    const char* name;
    std::string folder;
    const char* rover;
};

TEST(EngineWorkFolder, UnsafeOrNonAsciiNamesRunOnCopiesAndLeaveNothing) {
    ScratchDir dir;
    PrivateTemp temp(dir);
    const fs::path& tmp = temp.path;
    auto plain = run_2005(PpkConfig{}, sample_2005(dir / "plain"));
    ASSERT_TRUE(plain.has_value());

    const NameCase cases[] = {
        {"Cyrillic folder", "Полёт 1", "07590920.05o"},
        {"semicolon", "data", "rover;rm -rf x.05o"},
        {"glob star", "data", "rover*.05o"},
        {"keyword percent", "data", "rover%Y%m.05o"},
        {"quote and dollar", "data", "r\"$(touch INJECTED)\".obs"},
        // The engine copies paths into 1024-byte buffers.
        {"longer than the engine's buffers",
         fmt::format("{0}/{0}/{0}/{0}/{0}", std::string(220, 'a')), "07590920.05o"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir run_dir;
        InputFiles files = sample_2005(run_dir / c.folder);
        if (fs::path(files.rover).filename() != c.rover) {
            std::string rover = copy_as(files.rover, run_dir / c.folder, c.rover);
            fs::remove(files.rover);
            files.rover = rover;
        }
        auto r = run_2005(PpkConfig{}, files);
        ASSERT_TRUE(r.has_value()) << rtklib::safe::display_text(r.error());
        expect_same_solution(*r, *plain);
        EXPECT_FALSE(fs::exists(run_dir / c.folder / "solution.pos"));
        EXPECT_FALSE(fs::exists(tmp / fmt::format("ppk_work_{}", ::getpid())))
            << "work folder left behind";
        EXPECT_FALSE(fs::exists(fs::current_path() / "INJECTED"));
        EXPECT_FALSE(fs::exists(run_dir / c.folder / "INJECTED"));
    }
}

// Compressed inputs are unpacked by the engine through a shell command: only
// the plain-named copy may reach it.
TEST(EngineWorkFolder, CompressedInputUnpacksFromThePlainCopy) {
    ScratchDir dir;
    PrivateTemp temp(dir);
    const fs::path& tmp = temp.path;
    auto plain = run_2005(PpkConfig{}, sample_2005(dir / "plain"));
    ASSERT_TRUE(plain.has_value());

    InputFiles files = sample_2005(dir / "data");
    fs::path packed = dir / "data" / "r$(touch INJECTED).05o.gz";
    std::string cmd = fmt::format("gzip -c '{}' > '{}'", files.rover, packed.string());
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    files.rover = packed.string();
    fs::path cwd = fs::current_path();
    fs::current_path(dir / "data");
    auto r = run_2005(PpkConfig{}, files);
    fs::current_path(cwd);
    ASSERT_TRUE(r.has_value()) << rtklib::safe::display_text(r.error());
    expect_same_solution(*r, *plain);
    EXPECT_FALSE(fs::exists(dir / "data" / "INJECTED"));
    EXPECT_TRUE(fs::is_empty(tmp));
}

// A copy that fails ends the run with Io and takes the copies made so far
// (the user's data) away with the run folder.
TEST(EngineWorkFolder, AFailedCopyLeavesNothing) {
    ScratchDir dir;
    PrivateTemp temp(dir);
    fs::path src = dir / "Данные";
    InputFiles files = sample_2005(src);
    fs::create_directories(src / "folder.nav");
    files.nav.push_back((src / "folder.nav").string());
    auto r = run_2005(PpkConfig{}, files);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, RtklibError::Kind::Io);
    EXPECT_TRUE(fs::is_empty(temp.path));
    files.nav.pop_back();
    auto again = run_2005(PpkConfig{}, files);
    ASSERT_TRUE(again.has_value()) << rtklib::safe::display_text(again.error());
    EXPECT_TRUE(fs::is_empty(temp.path));
}

// The run folder's name cannot be foreseen: a link planted under the name of
// this process receives nothing, and the run goes on.
TEST(EngineWorkFolder, PlantedLinkReceivesNothing) {
    ScratchDir dir;
    PrivateTemp temp(dir);
    fs::path decoy = dir / "decoy";
    fs::create_directories(decoy);
    fs::path planted = temp.path / fmt::format("ppk_work_{}", ::getpid());
    fs::create_directory_symlink(decoy, planted);
    for (const char* folder : {"Данные", "plain"}) {
        auto r = run_2005(PpkConfig{}, sample_2005(dir / folder));
        ASSERT_TRUE(r.has_value()) << folder << ": " << rtklib::safe::display_text(r.error());
    }
    EXPECT_TRUE(fs::is_empty(decoy));
    std::vector<fs::path> left;
    for (const auto& entry : fs::directory_iterator(temp.path))
        left.push_back(entry.path());
    EXPECT_EQ(left, std::vector<fs::path>{planted});
}

// The engine writes into the run folder: a rover folder that takes no file
// (here every output name is a folder already) costs the job nothing.
TEST(EngineWorkFolder, RoverFolderThatTakesNoOutput) {
    ScratchDir dir;
    PrivateTemp temp(dir);
    auto plain = run_2005(PpkConfig{}, sample_2005(dir / "plain"));
    ASSERT_TRUE(plain.has_value());
    InputFiles files = sample_2005(dir / "closed");
    for (const char* name : {"solution.pos", "solution.trace"}) {
        fs::create_directories(dir / "closed" / name / "inside");
    }
    auto r = run_2005(PpkConfig{}, files);
    ASSERT_TRUE(r.has_value()) << rtklib::safe::display_text(r.error());
    expect_same_solution(*r, *plain);
    EXPECT_TRUE(fs::is_directory(dir / "closed" / "solution.pos" / "inside"));
    EXPECT_TRUE(fs::is_empty(temp.path));
}

// ---------------------------------------------------------------------------
// Two jobs at once: the engine runs one after the other, each gets its own result.

TEST(EngineConcurrency, RunsFromTwoThreadsNeverOverlap) {
    ScratchDir dir;
    InputFiles files = sample_2005(dir.path());  // both write solution.pos here
    PpkConfig forward;
    forward.filter_type = FilterType::Forward;
    forward.frequency_mode = FrequencyMode::L1;
    PpkConfig combined;
    auto want_forward = run_2005(forward, files);
    auto want_combined = run_2005(combined, files);
    ASSERT_TRUE(want_forward.has_value() && want_combined.has_value());
    ASSERT_EQ(want_forward->size(), want_combined->size());
    double apart = 0.0;
    for (std::size_t i = 0; i < want_forward->size(); ++i) {
        apart = std::max(apart, distance((*want_forward)[i], (*want_combined)[i]));
    }
    ASSERT_GT(apart, 0.0) << "the two results must differ";

    auto worker = [&](const PpkConfig& config, const Points& want, int* failures) {
        for (int i = 0; i < 3; ++i) {
            auto got = run_2005(config, files);
            if (!got || got->size() != want.size() ||
                !std::equal(
                    got->begin(), got->end(), want.begin(), [](const auto& a, const auto& b) {
                        return a.tow == b.tow && a.quality == b.quality && distance(a, b) == 0.0;
                    })) {
                ++*failures;
            }
        }
    };
    int failures_a = 0, failures_b = 0;
    std::thread a(worker, std::cref(forward), std::cref(*want_forward), &failures_a);
    std::thread b(worker, std::cref(combined), std::cref(*want_combined), &failures_b);
    a.join();
    b.join();
    EXPECT_EQ(failures_a, 0);
    EXPECT_EQ(failures_b, 0);
}

}  // namespace
