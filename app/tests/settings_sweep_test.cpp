// Every value of every setting the processing page offers, through run_ppk on
// both shared flights: each run fails with one of the job's own texts, or
// places every camera near the default run's. This guards settings whose
// engine values are fixed by construction: one that is wrong for a value
// (an unread ratio, a solution order the search does not expect) moves the
// cameras by kilometres or places none.

#include <gtest/gtest.h>

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "commands/ppk/checks.hpp"
#include "commands/ppk/job.hpp"
#include "commands/ppk/records.hpp"
#include "processing/coordinate.hpp"
#include "recording_app.hpp"
#include "rtklib/safe.hpp"
#include "support/files.hpp"
#include "support/text.hpp"

namespace {

namespace fs = std::filesystem;
using namespace commands::ppk;
using models::config::FilterType;
using models::config::FrequencyMode;
using models::config::GlonassAr;
using testing_support::RecordingApp;

const fs::path kFlights = fs::path(TRELVANIS_SHARED_DATA) / "flights";

struct Flight {
    const char* name;
    const char* folder;
    std::vector<const char*> files;  // rover, base, navigation
    std::uint32_t week;
    double first_mark, last_mark, mark_step;  // seconds of week, between epochs
    // The rover's epochs kept, by their time of day ("hh mm" of the epoch
    // line, from and before), so that every run takes a second or less.
    std::optional<std::pair<std::string, std::string>> rover_window;
    // The systems the rover observes in its first epochs, as the job's
    // message names them.
    const char* observed;
};

const Flight kSweepFlights[] = {
    {"Fujisawa",
     "cssrlib-fujisawa-2021-09-22-kinematic",
     {"SEPT265G.21O", "3034265G.21O", "SEPT2650.21P"},
     2176,
     282605.5,
     282955.5,
     10.0,
     std::nullopt,
     "Galileo, GPS, QZSS"},
    {"Doughiska",
     "nuig-doughiska-2018-10-09-m8p-kinematic",
     {"rover-20181009-1221.obs", "base-20181009-1220.obs", "rover-20181009-1221.nav",
      "base-20181009-1220.nav"},
     2022,
     217830.5,
     218370.5,
     20.0,
     std::pair<std::string, std::string>{"12 30", "12 40"},
     "GPS, ГЛОНАСС"},
};

// The failures a run may end with: the job's texts that explain a result the
// data cannot give (the engine's diagnoses, no mark on the trajectory). The
// generic text of an unknown cause is none of them: every setting's cause is
// known.
const char* const kExplainedFailures[] = {
    "Не найдены эфемериды спутников",  "Не определена позиция базовой станции",
    "Нет совпадающих наблюдений базы", "Нет данных наблюдений",
    "Ошибка RTK-позиционирования",     "Ни одна позиция камеры не попала в диапазон траектории.",
};

constexpr std::string_view kNoSystem =
    "Не выбрано ни одного созвездия. Включите хотя бы GPS, Galileo или BeiDou.";

bool explained(const std::string& message) {
    for (const char* head : kExplainedFailures)
        if (message.starts_with(head))
            return true;
    return false;
}

struct Setting {
    std::string name;
    std::function<void(PpkRequest&)> apply;
    // What a run of this setting must give beyond the common bound, when it
    // is a fault of the past: the fewest Fix epochs and the largest distance
    // of a camera from the default run's, in metres.
    std::uint32_t min_fix = 0;
    double max_apart = 0.0;
    // The base position is the engine's average of its single-point
    // solutions, metres from the surveyed one: the cameras move with it as
    // one, so the bound holds for their offsets from the mean offset.
    bool moves_as_one = false;
    // The start of the text the run must fail with, when the setting cannot
    // give a result on the flight (systems the rover does not observe).
    std::string fails_with = {};
};

// The page's own request: every setting at the value it shows first.
PpkRequest page_request(const fs::path& folder, const Flight& f) {
    PpkRequest r;
    r.rover_obs = (folder / f.files[0]).string();
    r.base_obs = (folder / f.files[1]).string();
    for (std::size_t i = 2; i < f.files.size(); ++i)
        r.nav_files.push_back((folder / f.files[i]).string());
    r.mrk_file = (folder / "Timestamp.MRK").string();
    r.elevation_mask = 15.0;
    r.frequency_mode = FrequencyMode::L1L2;
    r.filter_type = FilterType::Combined;
    r.satellite_systems = std::vector<SystemLetter>{SystemLetter::G, SystemLetter::R,
                                                    SystemLetter::E, SystemLetter::C};
    r.glonass_ar = GlonassAr::FixAndHold;
    return r;
}

// The systems' names by the order of SystemLetter: G, R, E, C.
const char* const kSystemNames[] = {"GPS", "ГЛОНАСС", "Galileo", "BeiDou"};

std::vector<Setting> settings(const fs::path& folder, const Flight& f) {
    std::vector<Setting> out;
    out.push_back({"defaults", [](PpkRequest&) {}});
    out.push_back({"L1", [](PpkRequest& r) { r.frequency_mode = FrequencyMode::L1; }});
    // Three frequencies once gave the third zero variance: no Fix, cameras
    // kilometres away. On Fujisawa they must agree with L1+L2.
    const bool fujisawa = std::string_view(f.name) == "Fujisawa";
    out.push_back({"L1L2L5", [](PpkRequest& r) { r.frequency_mode = FrequencyMode::L1L2L5; },
                   fujisawa ? 200u : 0u, fujisawa ? 0.5 : 0.0});
    out.push_back({"forward", [](PpkRequest& r) { r.filter_type = FilterType::Forward; }});
    out.push_back({"backward", [](PpkRequest& r) { r.filter_type = FilterType::Backward; }});
    const SystemLetter letters[] = {SystemLetter::G, SystemLetter::R, SystemLetter::E,
                                    SystemLetter::C};
    for (unsigned mask = 0; mask < 15; ++mask) {  // 15 is all four, the default
        std::vector<SystemLetter> systems;
        for (unsigned b = 0; b < 4; ++b)
            if (mask & (1u << b))
                systems.push_back(letters[b]);
        std::string name = "systems " + (systems.empty() ? std::string("none") : std::string());
        std::string names;
        bool observed = false;
        for (SystemLetter s : systems) {
            name += lib::json_record::word_of(s);
            const std::string system = kSystemNames[static_cast<int>(s)];
            names += (names.empty() ? "" : ", ") + system;
            observed = observed || std::string_view(f.observed).find(system) != std::string::npos;
        }
        Setting setting{name, [systems](PpkRequest& r) { r.satellite_systems = systems; }};
        if (!systems.empty() && !observed)
            setting.fails_with = fmt::format(
                "Ровер не наблюдает выбранные созвездия\n\nВыбраны: {}\nРовер наблюдает: {}\n\n",
                names, f.observed);
        out.push_back(setting);
    }
    for (GlonassAr ar : {GlonassAr::On, GlonassAr::Autocal, GlonassAr::Off})
        out.push_back({fmt::format("GLONASS {}", lib::json_record::word_of(ar)),
                       [ar](PpkRequest& r) { r.glonass_ar = ar; }});
    for (double mask : {5.0, 10.0, 20.0, 25.0, 30.0})
        out.push_back(
            {fmt::format("mask {}", mask), [mask](PpkRequest& r) { r.elevation_mask = mask; }});
    // The base: from the header (the default), averaged by the engine (a
    // header without a position), typed in as degrees and as ECEF with an
    // antenna height.
    const std::string averaged = (folder / "averaged" / f.files[1]).string();
    out.push_back(
        {"base averaged", [averaged](PpkRequest& r) { r.base_obs = averaged; }, 0, 0.0, true});
    const auto header =
        rtklib::safe::plan_base(models::config::PpkConfig{}, (folder / f.files[1]).string());
    const models::frame::Ecef xyz = header.position;
    const auto geodetic = processing::coordinate::ecef_to_wgs84(xyz);
    out.push_back({"base typed, degrees", [geodetic](PpkRequest& r) {
                       r.base_station = models::base_station::BaseStation{geodetic, 0.0};
                   }});
    out.push_back({"base typed, ECEF, antenna 1.8 m", [xyz](PpkRequest& r) {
                       r.base_station = models::base_station::BaseStation{xyz, 1.8};
                   }});
    return out;
}

// The flight's files in a folder of the test's own, its marks, and a base
// copy without a header position.
void prepare(const fs::path& folder, const Flight& f) {
    fs::create_directories(folder / "averaged");
    for (const char* name : f.files)
        fs::copy_file(kFlights / f.folder / name, folder / name);
    if (f.rover_window) {
        const std::string rover = support::read_file(folder / f.files[0]).value();
        std::string kept;
        bool header = true, keep = false;
        for (auto line : support::lines(rover)) {
            if (!header && line.starts_with(">")) {
                const std::string_view hh_mm = line.substr(13, 5);
                keep = hh_mm >= f.rover_window->first && hh_mm < f.rover_window->second;
            }
            if (header || keep)
                kept += std::string(line) + "\n";
            if (line.find("END OF HEADER") != std::string_view::npos)
                header = false;
        }
        std::ofstream(folder / f.files[0], std::ios::trunc | std::ios::binary) << kept;
    }
    std::string marks;
    int n = 0;
    for (double t = f.first_mark; t <= f.last_mark; t += f.mark_step)
        marks += fmt::format(
            "{}\t{:.6f}\t[{}]\t     0,N\t     0,E\t     0,V\t0.0,Lat\t0.0,Lon\t0.0,Ellh\t1.0, "
            "1.0, 2.0\t16,Q\n",
            ++n, t, f.week);
    std::ofstream(folder / "Timestamp.MRK") << marks;
    std::string base = support::read_file(folder / f.files[1]).value();
    const auto at = base.find("APPROX POSITION XYZ");
    ASSERT_NE(at, std::string::npos);
    base.replace(base.rfind('\n', at) + 1, 60,
                 fmt::format("{:<60}", "        0.0000        0.0000        0.0000"));
    std::ofstream(folder / "averaged" / f.files[1]) << base;
}

// The camera a from camera b in b's east, north and up, metres.
models::frame::Enu offset(const CameraPosEntry& a, const CameraPosEntry& b) {
    using processing::coordinate::wgs84_to_ecef;
    const auto pa = wgs84_to_ecef({a.latitude, a.longitude, a.height});
    const auto pb = wgs84_to_ecef({b.latitude, b.longitude, b.height});
    const double dx = pa.x - pb.x, dy = pa.y - pb.y, dz = pa.z - pb.z;
    constexpr double kRad = 3.14159265358979323846 / 180.0;
    const double sp = std::sin(b.latitude * kRad), cp = std::cos(b.latitude * kRad);
    const double sl = std::sin(b.longitude * kRad), cl = std::cos(b.longitude * kRad);
    return {.east = -sl * dx + cl * dy,
            .north = -sp * cl * dx - sp * sl * dy + cp * dz,
            .up = cp * cl * dx + cp * sl * dy + sp * dz};
}

// How much farther than two Fix cameras any other pair may lie apart.
constexpr double kUnfixedScale = 10.0;

// The solution the engine left beside the rover put in ascending time, and
// the marks' antenna positions in it, interpolated here on their own: cubic
// Hermite on ECEF with the neighbours' chords as tangents, linear in the
// first and last interval.
std::vector<processing::coordinate::Geodetic> interpolated_in_solution(const fs::path& solution,
                                                                       const Flight& f) {
    using processing::coordinate::Ecef;
    std::vector<std::pair<double, Ecef>> epochs;
    const std::string text = support::read_file(solution).value();
    for (auto line : support::lines(text)) {
        if (line.empty() || line[0] == '%')
            continue;
        std::istringstream in{std::string(line)};
        int week = 0;
        double tow = 0, lat = 0, lon = 0, h = 0;
        in >> week >> tow >> lat >> lon >> h;
        epochs.emplace_back(tow, processing::coordinate::wgs84_to_ecef({lat, lon, h}));
    }
    std::sort(epochs.begin(), epochs.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<processing::coordinate::Geodetic> out;
    for (double t = f.first_mark; t <= f.last_mark; t += f.mark_step) {
        std::size_t i = 1;
        while (i + 1 < epochs.size() && epochs[i].first < t)
            ++i;
        const auto& [t0, p0] = epochs[i - 1];
        const auto& [t1, p1] = epochs[i];
        const double d = t1 - t0, s = (t - t0) / d;
        auto at = [&](double Ecef::*c) {
            if (i < 2 || i + 1 >= epochs.size())
                return p0.*c + s * (p1.*c - p0.*c);
            const auto& [tb, pb] = epochs[i - 2];
            const auto& [ta, pa] = epochs[i + 1];
            const double m0 = (p1.*c - pb.*c) / (t1 - tb) * d;
            const double m1 = (pa.*c - p0.*c) / (ta - t0) * d;
            return (2 * s * s * s - 3 * s * s + 1) * p0.*c + (s * s * s - 2 * s * s + s) * m0 +
                   (3 * s * s - 2 * s * s * s) * p1.*c + (s * s * s - s * s) * m1;
        };
        out.push_back(
            processing::coordinate::ecef_to_wgs84(Ecef{at(&Ecef::x), at(&Ecef::y), at(&Ecef::z)}));
    }
    return out;
}

void PrintTo(const Flight& f, std::ostream* out) {
    *out << f.name;
}

class SettingsSweep : public ::testing::TestWithParam<Flight> {};

TEST_P(SettingsSweep, EverySettingGivesARightResultOrSaysWhy) {
    const Flight& f = GetParam();
    const fs::path folder =
        fs::temp_directory_path() / fmt::format("settings_sweep_{}_{}", ::getpid(), f.name);
    fs::remove_all(folder);
    prepare(folder, f);

    RecordingApp app;
    std::optional<PpkResult> reference;
    std::string table;
    for (const Setting& s : settings(folder, f)) {
        SCOPED_TRACE(s.name);
        PpkRequest request = page_request(folder, f);
        s.apply(request);
        auto result = run_ppk(app, request);
        if (!result) {
            const std::string message = display_text(result.error());
            table += fmt::format("| {} | fails: {} | |\n", s.name,
                                 message.substr(0, message.find('\n')));
            if (s.name == "systems none")
                EXPECT_EQ(message, kNoSystem);
            else if (!s.fails_with.empty())
                EXPECT_TRUE(message.starts_with(s.fails_with)) << message;
            else
                EXPECT_TRUE(explained(message)) << message;
            EXPECT_TRUE(s.name != "defaults" && s.name != "backward" && s.name != "L1L2L5")
                << display_text(result.error());
            continue;
        }
        EXPECT_TRUE(s.fails_with.empty()) << "a result without the rover's systems";
        const StatsEntry& stats = result->statistics;
        if (!reference) {
            reference = *result;
            ASSERT_GT(reference->camera_positions.size(), 20u);
        }
        EXPECT_GE(stats.fix_count, s.min_fix);
        ASSERT_EQ(result->camera_positions.size(), reference->camera_positions.size());
        // In east, north, up of the reference camera, metres.
        std::vector<models::frame::Enu> offsets;
        for (std::size_t i = 0; i < result->camera_positions.size(); ++i) {
            const CameraPosEntry& got = result->camera_positions[i];
            const CameraPosEntry& want = reference->camera_positions[i];
            ASSERT_NE(want.fix_quality, models::result::FixQuality::None) << want.filename;
            EXPECT_NE(got.fix_quality, models::result::FixQuality::None) << got.filename;
            offsets.push_back(offset(got, want));
        }
        models::frame::Enu mean{};
        std::string moved;
        if (s.moves_as_one) {
            for (const auto& o : offsets) {
                mean.east += o.east / static_cast<double>(offsets.size());
                mean.north += o.north / static_cast<double>(offsets.size());
                mean.up += o.up / static_cast<double>(offsets.size());
            }
            moved = fmt::format(" moved {:.2f} m east, {:.2f} m north, {:.2f} m up", mean.east,
                                mean.north, mean.up);
        }
        // Two Fix cameras agree to the bound; any other is only as good as
        // its float or single solution (metres on a single-frequency flight)
        // and is held to the scale of single-point errors. A setting wrong by
        // construction moves cameras by kilometres, or places none.
        double worst_plan = 0.0, worst_height = 0.0, worst = 0.0;
        for (std::size_t i = 0; i < offsets.size(); ++i) {
            const bool fixed =
                result->camera_positions[i].fix_quality == models::result::FixQuality::Fix &&
                reference->camera_positions[i].fix_quality == models::result::FixQuality::Fix;
            const double scale = fixed ? 1.0 : kUnfixedScale;
            const auto& o = offsets[i];
            const double e = o.east - mean.east, n = o.north - mean.north, u = o.up - mean.up;
            worst_plan = std::max(worst_plan, std::hypot(e, n) / scale);
            worst_height = std::max(worst_height, std::abs(u) / scale);
            worst = std::max(worst, std::hypot(e, n, u));
        }
        EXPECT_LE(worst_plan, 2.0);
        EXPECT_LE(worst_height, 3.0);
        table += fmt::format("| {} | {}/{} of {} | {:.3f} m{} |\n", s.name, stats.fix_count,
                             stats.float_count, stats.total_epochs, worst, moved);
        if (s.max_apart > 0.0) {
            EXPECT_LE(worst, s.max_apart);
        }
        // The engine writes a backward solution newest first: the cameras
        // are those of the solution put in time order.
        if (s.name == "backward") {
            const auto want = interpolated_in_solution(folder / "solution.pos", f);
            ASSERT_EQ(want.size(), result->camera_positions.size());
            for (std::size_t i = 0; i < want.size(); ++i) {
                CameraPosEntry independent = result->camera_positions[i];
                independent.latitude = want[i].lat;
                independent.longitude = want[i].lon;
                independent.height = want[i].height;
                const auto d = offset(result->camera_positions[i], independent);
                EXPECT_LT(std::hypot(d.east, d.north, d.up), 0.001) << independent.filename;
            }
        }
    }
    std::printf("%s: | setting | Fix/Float of epochs | farthest camera from the default's |\n%s",
                f.name, table.c_str());
    std::error_code ec;
    fs::remove_all(folder, ec);
}

// Every camera of a equal to b's, to the last bit.
void expect_same_cameras(const PpkResult& a, const PpkResult& b) {
    EXPECT_EQ(a.statistics.fix_count, b.statistics.fix_count);
    EXPECT_EQ(a.statistics.total_epochs, b.statistics.total_epochs);
    ASSERT_EQ(a.camera_positions.size(), b.camera_positions.size());
    for (std::size_t i = 0; i < a.camera_positions.size(); ++i) {
        const auto& x = a.camera_positions[i];
        const auto& y = b.camera_positions[i];
        EXPECT_TRUE(x.latitude == y.latitude && x.longitude == y.longitude &&
                    x.height == y.height && x.std_n == y.std_n && x.std_e == y.std_e &&
                    x.std_d == y.std_d && x.fix_quality == y.fix_quality)
            << x.filename;
    }
}

// The text with its line ends in one form, or, for "mixed", LF, CR LF,
// CR CR LF and CR in turn.
std::string with_line_ends(const std::string& lf_text, std::string_view form) {
    static constexpr std::string_view kTurns[] = {"\n", "\r\n", "\r\r\n", "\r"};
    std::string out;
    std::size_t turn = 0;
    for (char c : lf_text) {
        if (c != '\n')
            out.push_back(c);
        else if (form == "mixed")
            out += kTurns[turn++ % 4];
        else
            out += form;
    }
    return out;
}

void write_gzip(const fs::path& path, const std::string& bytes) {
    gzFile gz = gzopen(path.c_str(), "wb");
    ASSERT_NE(gz, nullptr);
    ASSERT_EQ(gzwrite(gz, bytes.data(), static_cast<unsigned>(bytes.size())),
              static_cast<int>(bytes.size()));
    ASSERT_EQ(gzclose(gz), Z_OK);
}

struct InputOf {
    const char* name;
    std::function<std::string&(PpkRequest&)> path;
};

// Each input of a flight (rover, base, each navigation file, camera events)
// in each form of line end gives the LF flight's cameras; a form that no LF
// file can be told from (LF CR) is refused before anything is read, naming
// the file.
TEST(SettingsSweepLineEnds, EveryFormOfEveryInputGivesTheLfFlightsCameras) {
    const Flight& f = kSweepFlights[1];
    const fs::path folder =
        fs::temp_directory_path() / fmt::format("settings_sweep_{}_line_ends", ::getpid());
    fs::remove_all(folder);
    prepare(folder / "lf", f);
    RecordingApp app;
    auto lf = run_ppk(app, page_request(folder / "lf", f));
    ASSERT_TRUE(lf) << display_text(lf.error());

    const InputOf inputs[] = {
        {"rover", [](PpkRequest& r) -> std::string& { return r.rover_obs; }},
        {"base", [](PpkRequest& r) -> std::string& { return r.base_obs; }},
        {"first navigation file", [](PpkRequest& r) -> std::string& { return r.nav_files[0]; }},
        {"second navigation file", [](PpkRequest& r) -> std::string& { return r.nav_files[1]; }},
        {"camera events", [](PpkRequest& r) -> std::string& { return r.mrk_file; }},
    };
    const std::string_view forms[] = {"\r\n", "\r\r\n", "\r", "mixed"};
    const std::string_view labels[] = {"Ровер OBS", "База OBS", "NAV", "NAV", "MRK"};
    for (std::size_t k = 0; k < std::size(inputs); ++k) {
        const InputOf& input = inputs[k];
        SCOPED_TRACE(input.name);
        PpkRequest request = page_request(folder / "lf", f);
        const std::string source = input.path(request);
        const std::string text = support::read_file(source).value();
        for (std::string_view form : forms) {
            SCOPED_TRACE(::testing::PrintToString(std::string(form)));
            const fs::path copy = folder / "forms" / fs::path(source).filename();
            fs::create_directories(copy.parent_path());
            std::ofstream(copy, std::ios::trunc | std::ios::binary) << with_line_ends(text, form);
            PpkRequest changed = request;
            input.path(changed) = copy.string();
            auto result = run_ppk(app, changed);
            ASSERT_TRUE(result) << display_text(result.error());
            expect_same_cameras(*result, *lf);
            fs::remove(copy);
        }
        // LF CR: a lone CR after every LF, an empty line or part of the end.
        const fs::path odd = folder / "odd" / fs::path(source).filename();
        fs::create_directories(odd.parent_path());
        std::ofstream(odd, std::ios::trunc | std::ios::binary) << with_line_ends(text, "\n\r");
        PpkRequest changed = request;
        input.path(changed) = odd.string();
        RecordingApp refused_app;
        auto refused = run_ppk(refused_app, changed);
        ASSERT_FALSE(refused);
        EXPECT_EQ(display_text(refused.error()),
                  fmt::format("Файл {} записан с неоднозначными концами строк: {}\n\nВ нём "
                              "встречается CR после LF или несколько CR подряд без LF, и "
                              "границы строк нельзя определить. Сохраните файл с концами строк "
                              "LF или CR LF и повторите обработку.",
                              labels[k], odd.string()));
        EXPECT_EQ(refused_app.events().size(), 1u) << "nothing read past the existence checks";
        fs::remove(odd);
    }

    // A packed rover of CR line ends reaches the engine unpacked with LF ends.
    PpkRequest packed = page_request(folder / "lf", f);
    const std::string rover = support::read_file(packed.rover_obs).value();
    packed.rover_obs = (folder / "rover-cr.obs.gz").string();
    write_gzip(packed.rover_obs, with_line_ends(rover, "\r"));
    auto unpacked = run_ppk(app, packed);
    ASSERT_TRUE(unpacked) << display_text(unpacked.error());
    expect_same_cameras(*unpacked, *lf);
    std::error_code ec;
    fs::remove_all(folder, ec);
}

// The percentages a job reported, in order.
std::vector<float> percents(const RecordingApp& app) {
    std::vector<float> out;
    for (const auto& e : app.events())
        out.push_back(nlohmann::json::parse(e.payload).at("percent").get<float>());
    return out;
}

// A gzip-packed rover and base are checked as plain ones: the 8 % event
// comes after the checks, and a base of another day answers the date text
// before the engine runs.
TEST(SettingsSweepPacked, PackedInputsAreCheckedAsPlainOnes) {
    const Flight& f = kSweepFlights[1];
    const fs::path folder =
        fs::temp_directory_path() / fmt::format("settings_sweep_{}_packed", ::getpid());
    fs::remove_all(folder);
    prepare(folder, f);
    RecordingApp plain_app;
    auto plain = run_ppk(plain_app, page_request(folder, f));
    ASSERT_TRUE(plain) << display_text(plain.error());

    PpkRequest request = page_request(folder, f);
    for (std::string* path : {&request.rover_obs, &request.base_obs}) {
        const std::string packed = *path + ".gz";
        write_gzip(packed, support::read_file(*path).value());
        *path = packed;
    }
    RecordingApp app;
    auto result = run_ppk(app, request);
    ASSERT_TRUE(result) << display_text(result.error());
    expect_same_cameras(*result, *plain);
    EXPECT_EQ(percents(app), percents(plain_app));

    // The Fujisawa base is of 2021, the rover of 2018.
    const Flight& other = kSweepFlights[0];
    write_gzip(folder / "other-base.obs.gz",
               support::read_file(kFlights / other.folder / other.files[1]).value());
    request.base_obs = (folder / "other-base.obs.gz").string();
    RecordingApp date_app;
    auto refused = run_ppk(date_app, request);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(
        display_text(refused.error()).starts_with("Даты записи базы и ровера не совпадают\n\n"))
        << display_text(refused.error());
    EXPECT_EQ(percents(date_app), (std::vector<float>{0.0f, 5.0f}));
    std::error_code ec;
    fs::remove_all(folder, ec);
}

// The farthest camera of a from its namesake in b, metres.
double farthest_camera(const PpkResult& a, const PpkResult& b) {
    double most = 0.0;
    for (std::size_t i = 0; i < std::min(a.camera_positions.size(), b.camera_positions.size());
         ++i) {
        const auto d = offset(a.camera_positions[i], b.camera_positions[i]);
        most = std::max(most, std::hypot(d.east, d.north, d.up));
    }
    return most;
}

// The engine keeps the ionosphere parameters of the last navigation header
// it reads: where the user added a navigation file of another day must not
// move the cameras of a single-frequency flight.
TEST(SettingsSweepNavigationOrder, AFileOfAnotherDayAddedLastChangesNothing) {
    // The whole flight: over ten minutes of it the order moves no epoch by a millimetre.
    Flight f = kSweepFlights[1];
    f.rover_window.reset();
    const fs::path folder =
        fs::temp_directory_path() / fmt::format("settings_sweep_{}_nav_order", ::getpid());
    fs::remove_all(folder);
    prepare(folder, f);
    // GPS navigation of 2005-04-02 (RINEX 2, with ION ALPHA and ION BETA).
    const fs::path other_day = folder / "07590920.05n";
    fs::copy_file(fs::path(RTKLIB_TEST_DATA) / "rinex" / "07590920.05n", other_day);

    PpkRequest request = page_request(folder, f);
    request.frequency_mode = FrequencyMode::L1;
    const std::vector<std::string> own = request.nav_files;
    RecordingApp app;
    auto alone = run_ppk(app, request);
    ASSERT_TRUE(alone) << display_text(alone.error());
    request.nav_files.push_back(other_day.string());
    auto added_last = run_ppk(app, request);
    ASSERT_TRUE(added_last) << display_text(added_last.error());
    request.nav_files = {other_day.string()};
    request.nav_files.insert(request.nav_files.end(), own.begin(), own.end());
    auto added_first = run_ppk(app, request);
    ASSERT_TRUE(added_first) << display_text(added_first.error());
    expect_same_cameras(*added_last, *alone);
    expect_same_cameras(*added_first, *alone);
    const double extra = farthest_camera(*added_last, *alone);

    // The engine itself, handed the file last, moves them: the test has teeth.
    auto config = job_config(request);
    ASSERT_TRUE(config);
    const rtklib::safe::InputFiles first{request.rover_obs, request.base_obs, request.nav_files,
                                         std::nullopt};
    std::vector<std::string> last_order = own;
    last_order.push_back(other_day.string());
    const rtklib::safe::InputFiles last{request.rover_obs, request.base_obs, last_order,
                                        std::nullopt};
    auto engine_first = rtklib::safe::run_postpos(*config, first);
    ASSERT_TRUE(engine_first);
    auto engine_last = rtklib::safe::run_postpos(*config, last);
    ASSERT_TRUE(engine_last);
    double apart = 0.0;
    for (const auto& a : *engine_last)
        for (const auto& b : *engine_first)
            if (a.tow == b.tow && a.week == b.week)
                apart = std::max(apart, std::hypot(a.ecef.x - b.ecef.x, a.ecef.y - b.ecef.y,
                                                   a.ecef.z - b.ecef.z));
    auto fixes = [](const std::vector<models::result::TrajectoryPoint>& points) {
        return std::count_if(points.begin(), points.end(), [](const auto& p) {
            return p.quality == models::result::FixQuality::Fix;
        });
    };
    std::printf(
        "another day's navigation: handed to the engine last, Fix %td -> %td of %zu "
        "epochs, epochs up to %.3f m apart; through the job, cameras %.6f m from the "
        "run without it\n",
        fixes(*engine_first), fixes(*engine_last), engine_last->size(), apart, extra);
    EXPECT_GT(apart, 0.1);
    std::error_code ec;
    fs::remove_all(folder, ec);
}

INSTANTIATE_TEST_SUITE_P(SharedFlights, SettingsSweep, ::testing::ValuesIn(kSweepFlights),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
