// The engine on real data: our option records against Debian's rnx2rtkp with a
// configuration file of the same options, and the runs that must fail or go
// through the work folder.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cmath>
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

// The same options in rnx2rtkp's configuration vocabulary, written out from
// the fixed tuning independently of the code under test.
std::string reference_options(const PpkConfig& c, bool dynamics, bool header_base) {
    int navsys = 0;
    for (auto s : c.systems) {
        switch (s) {
            case SatelliteSystem::GPS: navsys |= 1; break;
            case SatelliteSystem::GLONASS: navsys |= 4; break;
            case SatelliteSystem::Galileo: navsys |= 8; break;
            case SatelliteSystem::QZSS: navsys |= 16; break;
            case SatelliteSystem::BeiDou: navsys |= 32; break;
            case SatelliteSystem::NavIC: navsys |= 64; break;
        }
    }
    std::string o;
    o += fmt::format("pos1-posmode={}\n", c.processing_mode == ProcessingMode::Static ? "static" : "kinematic");
    o += fmt::format("pos1-frequency={}\n", c.frequency_mode == FrequencyMode::L1     ? "l1"
                                            : c.frequency_mode == FrequencyMode::L1L2 ? "l1+2"
                                                                                      : "l1+2+3");
    o += fmt::format("pos1-soltype={}\n", c.filter_type == FilterType::Forward    ? "forward"
                                          : c.filter_type == FilterType::Backward ? "backward"
                                                                                  : "combined");
    o += fmt::format("pos1-elmask={}\n", support::shortest(c.elevation_mask));
    o += fmt::format("pos1-dynamics={}\n", dynamics ? "on" : "off");
    o += fmt::format("pos1-navsys={}\n", navsys);
    o += fmt::format("pos2-gloarmode={}\n", c.glonass_ar == GlonassAr::Off ? "off" : "on");
    if (c.base_position) {
        o += fmt::format("ant2-postype=xyz\nant2-pos1={:.4f}\nant2-pos2={:.4f}\nant2-pos3={:.4f}\n",
                         (*c.base_position)[0], (*c.base_position)[1], (*c.base_position)[2]);
    } else {
        o += fmt::format("ant2-postype={}\n", header_base ? "rinexhead" : "single");
    }
    o += fmt::format("ant2-antdele={}\nant2-antdeln={}\nant2-antdelu={}\n", c.antenna_delta[0],
                     c.antenna_delta[1], c.antenna_delta[2]);
    o += R"(pos1-snrmask_r=off
pos1-snrmask_b=off
pos1-tidecorr=off
pos1-ionoopt=brdc
pos1-tropopt=saas
pos1-sateph=brdc
pos2-armode=fix-and-hold
pos2-bdsarmode=on
pos2-arthres=3
pos2-arthres1=0.9999
pos2-arthres2=0.25
pos2-arthres3=0.1
pos2-arthres4=0.05
pos2-arlockcnt=0
pos2-arelmask=0
pos2-arminfix=10
pos2-armaxiter=1
pos2-elmaskhold=0
pos2-aroutcnt=5
pos2-maxage=30
pos2-slipthres=0.05
pos2-rejionno=30
pos2-rejgdop=30
pos2-niter=1
out-solformat=llh
out-outhead=on
out-outopt=on
out-timesys=gpst
out-timeform=tow
out-timendec=3
out-degform=deg
out-outsingle=off
out-height=ellipsoidal
stats-eratio1=100
stats-eratio2=100
stats-errphase=0.003
stats-errphaseel=0.003
stats-errphasebl=0
stats-errdoppler=1
stats-stdbias=30
stats-stdiono=0.03
stats-stdtrop=0.3
stats-prnaccelh=3
stats-prnaccelv=1
stats-prnbias=0.0001
stats-prniono=0.001
stats-prntrop=0.0001
stats-prnpos=0
stats-clkstab=0
ant2-initrst=on
misc-timeinterp=on
)";
    return o;
}

// Runs Debian's rnx2rtkp on the inputs with the options; its solution.
Points reference_run(const fs::path& folder, const std::string& options, const InputFiles& files) {
    fs::path conf = folder / "reference.conf";
    fs::path out = folder / "reference.pos";
    std::ofstream(conf) << options;
    std::vector<std::string> args{RNX2RTKP_PATH, "-k", conf.string(), "-o", out.string(), files.rover,
                                  files.base};
    for (const auto& n : files.nav) args.push_back(n);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, RNX2RTKP_PATH, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(rc, 0) << "cannot start " << RNX2RTKP_PATH;
    int status = 0;
    if (rc == 0) waitpid(pid, &status, 0);
    auto points = rtklib::solution_parser::parse_pos_file(out);
    EXPECT_TRUE(points.has_value()) << "reference solution unreadable";
    return points ? *points : Points{};
}

double distance(const TrajectoryPoint& a, const TrajectoryPoint& b) {
    return std::hypot(a.ecef_x - b.ecef_x, a.ecef_y - b.ecef_y, a.ecef_z - b.ecef_z);
}

void expect_same_solution(const Points& ours, const Points& reference) {
    ASSERT_EQ(ours.size(), reference.size());
    int mismatches = 0;
    for (std::size_t i = 0; i < ours.size() && mismatches < 5; ++i) {
        const auto& a = ours[i];
        const auto& b = reference[i];
        bool same = a.week == b.week && a.tow == b.tow && a.quality == b.quality && distance(a, b) <= 0.001;
        if (!same) {
            ++mismatches;
            ADD_FAILURE() << "epoch " << i << ": ours " << a.week << " " << a.tow << " Q"
                          << static_cast<int>(a.quality) << ", reference " << b.week << " " << b.tow << " Q"
                          << static_cast<int>(b.quality) << ", apart " << distance(a, b) << " m";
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
            if (nums >> lat >> lon >> h) return processing::coordinate::wgs84_to_ecef(lat, lon, h);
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
    manual.base_position = std::array<double, 3>{-3978242.4348, 3382841.1715, 3649902.7667};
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
    const ReferenceCase cases[] = {
        {"defaults, base from the header", PpkConfig{}},
        {"manual base with antenna offset", manual},
        {"forward, L1, GPS only, 10 degrees", forward_l1},
        {"backward, static", backward_static},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        InputFiles files = sample_2005(dir.path());
        auto ours = run_2005(c.config, files);
        ASSERT_TRUE(ours.has_value()) << rtklib::safe::display_text(ours.error());
        EXPECT_GE(ours->size(), 100u);
        Points reference = reference_run(dir.path(), reference_options(c.config, false, true), files);
        expect_same_solution(*ours, reference);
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
    base.replace(line_start, 60, fmt::format("{:<60}", "        0.0000        0.0000        0.0000"));
    fs::path averaged = dir / "averaged";
    fs::create_directories(averaged);
    InputFiles avg = files;
    avg.base = (averaged / "30400920.05o").string();
    std::ofstream(avg.base) << base;
    avg.rover = copy_as(files.rover, averaged, "07590920.05o");
    EXPECT_EQ(rtklib::safe::plan_base(PpkConfig{}, avg.base).position_source, rtklib::safe::BaseSource::Averaged);
    auto ours = run_2005(PpkConfig{}, avg);
    ASSERT_TRUE(ours.has_value()) << rtklib::safe::display_text(ours.error());
    expect_same_solution(*ours, reference_run(averaged, reference_options(PpkConfig{}, false, false), avg));

    auto header = run_2005(PpkConfig{}, files);
    ASSERT_TRUE(header.has_value());
    auto ref = header_ref_pos(fs::path(files.rover).parent_path() / "solution.pos");
    ASSERT_TRUE(ref.has_value());
    auto approx = approx_position(files.base);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR((*ref)[i], approx[i], 0.002);
}

TEST(EngineReference, FujisawaFlightMatchesRnx2rtkp) {
    ScratchDir dir;
    fs::path src = flights_data() / "cssrlib-fujisawa-2021-09-22-kinematic";
    InputFiles files{copy_as(src / "SEPT265G.21O", dir.path(), "SEPT265G.21O"),
                     copy_as(src / "3034265G.21O", dir.path(), "3034265G.21O"),
                     {copy_as(src / "SEPT2650.21P", dir.path(), "SEPT2650.21P")},
                     std::nullopt};
    PpkConfig config;  // the job's defaults, unchanged
    auto ours = rtklib::safe::run_postpos(config, files);
    ASSERT_TRUE(ours.has_value()) << rtklib::safe::display_text(ours.error());
    EXPECT_EQ(ours->size(), 360u);
    expect_same_solution(*ours, reference_run(dir.path(), reference_options(config, true, true), files));
    auto ref = header_ref_pos(dir / "solution.pos");
    ASSERT_TRUE(ref.has_value());
    auto approx = approx_position(files.base);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR((*ref)[i], approx[i], 0.002);

    // The data's authors' base position, given by hand.
    config.base_position = std::array<double, 3>{-3959400.631, 3385704.533, 3667523.111};
    auto manual = rtklib::safe::run_postpos(config, files);
    ASSERT_TRUE(manual.has_value()) << rtklib::safe::display_text(manual.error());
    expect_same_solution(*manual, reference_run(dir.path(), reference_options(config, true, true), files));
}

TEST(EngineReference, M8pFlightMatchesRnx2rtkp) {
    ScratchDir dir;
    fs::path src = flights_data() / "nuig-doughiska-2018-10-09-m8p-kinematic";
    InputFiles files{copy_as(src / "rover-20181009-1221.obs", dir.path(), "rover-20181009-1221.obs"),
                     copy_as(src / "base-20181009-1220.obs", dir.path(), "base-20181009-1220.obs"),
                     {copy_as(src / "rover-20181009-1221.nav", dir.path(), "rover-20181009-1221.nav"),
                      copy_as(src / "base-20181009-1220.nav", dir.path(), "base-20181009-1220.nav")},
                     std::nullopt};
    PpkConfig config;
    auto ours = rtklib::safe::run_postpos(config, files);
    ASSERT_TRUE(ours.has_value()) << rtklib::safe::display_text(ours.error());
    EXPECT_GT(count(*ours, FixQuality::Fix), 1000u);
    expect_same_solution(*ours, reference_run(dir.path(), reference_options(config, true, true), files));
    auto ref = header_ref_pos(dir / "solution.pos");
    ASSERT_TRUE(ref.has_value());
    auto approx = approx_position(files.base);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR((*ref)[i], approx[i], 0.002);
}

}  // namespace
