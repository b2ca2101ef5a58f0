// Each cause of an engine failure, provoked by a real run on a shared flight
// (copies cut or changed in a folder of the build tree), answers the title
// and hint of its diagnosis, and a file without observations is named.

#include <gtest/gtest.h>

#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "commands/ppk/checks.hpp"
#include "commands/ppk/failure.hpp"
#include "commands/ppk/job.hpp"
#include "commands/ppk/records.hpp"
#include "recording_app.hpp"
#include "rtklib_test_support.hpp"
#include "support/files.hpp"
#include "support/text.hpp"

namespace {

namespace fs = std::filesystem;
using namespace commands::ppk;
using rtklib_test::ScopedEnv;
using testing_support::RecordingApp;

const fs::path kFlights = fs::path(TRELVANIS_SHARED_DATA) / "flights";
const fs::path kFujisawa = kFlights / "cssrlib-fujisawa-2021-09-22-kinematic";
const fs::path kDoughiska = kFlights / "nuig-doughiska-2018-10-09-m8p-kinematic";

// The file with every line after the header passed through `change`, which
// may drop it (nullopt); header lines through `header`.
using LineChange = std::function<std::optional<std::string>(std::string_view)>;
void write_changed(const fs::path& from, const fs::path& to, const LineChange& change,
                   const LineChange& header = {}) {
    const std::string text = support::read_file(from).value();
    std::string out;
    bool body = false;
    for (auto line : support::lines(text)) {
        auto kept = body ? change(line) : header ? header(line) : std::string(line);
        if (kept)
            out += *kept + "\n";
        if (line.find("END OF HEADER") != std::string_view::npos)
            body = true;
    }
    std::ofstream(to, std::ios::trunc | std::ios::binary) << out;
}

// A satellite line of the listed systems whose number passes `refused` gets
// the number 99, beyond every system's range: the engine refuses it, while
// the job's checks still count it for its system.
LineChange refuse_satellites(
    std::string_view systems, std::function<bool(int)> refused = [](int) { return true; }) {
    return [systems, refused](std::string_view line) -> std::optional<std::string> {
        std::string out(line);
        if (!out.empty() && systems.find(out[0]) != std::string_view::npos && out.size() > 3 &&
            refused(std::stoi(out.substr(1, 2))))
            out.replace(1, 2, "99");
        return out;
    };
}

// Camera marks inside the Fujisawa flight (06:30:05 to 06:35:55 GPST).
std::string fujisawa_marks() {
    std::string marks;
    int n = 0;
    for (double t = 282605.5; t <= 282955.5; t += 10.0)
        marks += fmt::format(
            "{}\t{:.6f}\t[2176]\t     0,N\t     0,E\t     0,V\t0.0,Lat\t0.0,Lon\t0.0,Ellh\t1.0, "
            "1.0, 2.0\t16,Q\n",
            ++n, t);
    return marks;
}

class EngineFailures : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir_ = fs::current_path() / fmt::format("engine_failures_{}", ::getpid());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        for (const char* name : {"SEPT265G.21O", "3034265G.21O", "SEPT2650.21P"})
            fs::copy_file(kFujisawa / name, dir_ / name);
        std::ofstream(dir_ / "Timestamp.MRK") << fujisawa_marks();
        const fs::path rover = kFujisawa / "SEPT265G.21O", base = kFujisawa / "3034265G.21O";
        const auto none = [](std::string_view) { return std::optional<std::string>(); };
        write_changed(rover, dir_ / "rover_header.21O", none);
        write_changed(base, dir_ / "base_header.21O", none);
        // The base as a CORS file of the wrong hours: the same day, three
        // hours before the flight.
        const auto earlier = [](std::string_view line) -> std::optional<std::string> {
            std::string out(line);
            if (out.starts_with("> 2021 09 22 06"))
                out.replace(14, 1, "3");
            return out;
        };
        write_changed(base, dir_ / "base_earlier.21O", earlier);
        // Every satellite of the base of a system the engine does not know:
        // each epoch is read and refused.
        write_changed(base, dir_ / "base_refused.21O", refuse_satellites("GRECJSI"));
        // The base without GPS and without a header position, so that the
        // engine must average it from GPS.
        write_changed(base, dir_ / "base_without_gps.21O", refuse_satellites("G"),
                      [](std::string_view line) -> std::optional<std::string> {
                          std::string out(line);
                          if (out.find("APPROX POSITION XYZ") != std::string::npos)
                              out.replace(0, 60, fmt::format("{:<60}", "0.0 0.0 0.0"));
                          return out;
                      });
        // Rover and base of no common satellite: the rover keeps the GPS
        // satellites of even numbers and its other systems, the base the GPS
        // satellites of odd numbers alone.
        write_changed(rover, dir_ / "rover_even.21O",
                      refuse_satellites("G", [](int prn) { return prn % 2 == 1; }));
        write_changed(base, dir_ / "base_odd_gps.21O", [](std::string_view line) {
            const bool even_gps = line.starts_with("G") && line.size() > 3 &&
                                  std::stoi(std::string(line.substr(1, 2))) % 2 == 0;
            return even_gps || !line.starts_with("G") ? refuse_satellites("GRECJSI")(line)
                                                      : std::optional<std::string>(line);
        });
        // The base's raw u-blox log, as picked in an observation row.
        gzFile in = gzopen((kDoughiska / "base-20181009-1220.ubx.gz").c_str(), "rb");
        ASSERT_NE(in, nullptr);
        std::vector<char> raw(256 * 1024);
        const int got = gzread(in, raw.data(), static_cast<unsigned>(raw.size()));
        gzclose(in);
        ASSERT_GT(got, 0);
        std::ofstream(dir_ / "base.ubx", std::ios::binary).write(raw.data(), got);
    }
    static void TearDownTestSuite() {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    static std::string path(const char* name) { return (dir_ / name).string(); }

    static PpkRequest fujisawa() {
        PpkRequest r;
        r.rover_obs = path("SEPT265G.21O");
        r.base_obs = path("3034265G.21O");
        r.nav_files = {path("SEPT2650.21P")};
        r.mrk_file = path("Timestamp.MRK");
        return r;
    }

    static fs::path dir_;
};
fs::path EngineFailures::dir_;

// The title and hint of the diagnosis as the job writes them.
std::string title_and_hint(rtklib::safe::RtklibDiagnostic d) {
    const std::string text = format_rtklib_failure({d}, "L");
    return text.substr(0, text.rfind("\n\nПодробный технический лог: L"));
}

TEST_F(EngineFailures, EachCauseAnswersItsDiagnosis) {
    using D = rtklib::safe::RtklibDiagnostic;
    struct Case {
        const char* what;
        std::function<void(PpkRequest&)> change;
        D diagnosis;
        // The file the text names as holding no observations, "Ровер OBS" or
        // "База OBS" and its path; empty when none.
        std::string without;
        // The job's checks would refuse the inputs first: the engine run
        // alone, as the job hands it over.
        bool engine_only = false;
    };
    const std::string chiba_nav =
        (fs::path(TRELVANIS_SHARED_DATA) / "mrk/p4rtk-chiba-2020-03-18/02250780.20n").string();
    const Case cases[] = {
        {"navigation file of another day", [&](PpkRequest& r) { r.nav_files = {chiba_nav}; },
         D::NoEphemeris, "", true},
        {"base averaged from a system it does not record",
         [](PpkRequest& r) {
             r.base_obs = path("base_without_gps.21O");
             r.satellite_systems = std::vector<SystemLetter>{SystemLetter::G};
         },
         D::BasePositionError, ""},
        {"base of the same day recorded hours before the flight",
         [](PpkRequest& r) { r.base_obs = path("base_earlier.21O"); }, D::NoMatchingBaseObs, ""},
        {"rover cut to its header", [](PpkRequest& r) { r.rover_obs = path("rover_header.21O"); },
         D::NoObsData, "Ровер OBS: " + path("rover_header.21O")},
        {"base cut to its header", [](PpkRequest& r) { r.base_obs = path("base_header.21O"); },
         D::NoObsData, "База OBS: " + path("base_header.21O")},
        {"navigation file in the rover row",
         [](PpkRequest& r) { r.rover_obs = path("SEPT2650.21P"); }, D::NoObsData,
         "Ровер OBS: " + path("SEPT2650.21P")},
        {"raw u-blox log in the base row", [](PpkRequest& r) { r.base_obs = path("base.ubx"); },
         D::NoObsData, "База OBS: " + path("base.ubx")},
        {"base whose every epoch is refused",
         [](PpkRequest& r) { r.base_obs = path("base_refused.21O"); }, D::NoObsData,
         "База OBS: " + path("base_refused.21O")},
        {"Galileo alone at a 35 degree mask",
         [](PpkRequest& r) {
             r.satellite_systems = std::vector<SystemLetter>{SystemLetter::E};
             r.elevation_mask = 35.0;
         },
         D::RtkPositioningError, ""},
        {"rover and base without a common satellite",
         [](PpkRequest& r) {
             r.rover_obs = path("rover_even.21O");
             r.base_obs = path("base_odd_gps.21O");
         },
         D::Unknown, ""},
    };
    ScopedEnv home("HOME", dir_.string());
    ScopedEnv state("XDG_STATE_HOME", std::nullopt);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PpkRequest request = fujisawa();
        c.change(request);
        std::string message;
        if (c.engine_only) {
            auto config = job_config(request);
            ASSERT_TRUE(config);
            auto run = run_rtklib_task(
                *config, {request.rover_obs, request.base_obs, request.nav_files, std::nullopt});
            ASSERT_FALSE(run);
            JobFailure f = failure(JobFailure::Kind::Engine);
            f.engine = run.error();
            message = display_text(f);
        } else {
            RecordingApp app;
            auto result = run_ppk(app, request);
            ASSERT_FALSE(result);
            message = display_text(result.error());
        }
        EXPECT_TRUE(message.starts_with(title_and_hint(c.diagnosis) + "\n\n")) << message;
        const std::string log_line = "\n\nПодробный технический лог: ";
        const auto log_at = message.rfind(log_line);
        ASSERT_NE(log_at, std::string::npos) << message;
        EXPECT_TRUE(fs::exists(message.substr(log_at + log_line.size()))) << message;
        if (c.without.empty()) {
            EXPECT_EQ(message.find("не содержит эпох наблюдений"), std::string::npos) << message;
        } else {
            const auto colon = c.without.find(": ");
            EXPECT_NE(
                message.find(fmt::format("\n\nФайл {} не содержит эпох наблюдений: {}\n\n",
                                         c.without.substr(0, colon), c.without.substr(colon + 2))),
                std::string::npos)
                << message;
            // The cause alone: what follows from it is no further problem.
            EXPECT_EQ(message.find("Сопутствующие проблемы"), std::string::npos) << message;
        }
        EXPECT_EQ(message.find("No such file or directory"), std::string::npos) << message;
    }
}

}  // namespace
