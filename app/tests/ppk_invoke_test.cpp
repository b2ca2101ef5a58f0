// End to end through ppk-invoke: the real Fujisawa flight with a camera event
// file written here, engine failures from real files, and the file commands
// on the real event files. One engine run serves all checks of the result.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "rtklib_test_support.hpp"
#include "support/files.hpp"
#include "support/text.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const fs::path kData = TRELVANIS_SHARED_DATA;
const fs::path kFlight = kData / "flights/cssrlib-fujisawa-2021-09-22-kinematic";

struct Invocation {
    int status = -1;
    std::vector<json> events;  // payloads of "ppk:progress"
    json last;                 // the answer line
};

std::string quoted(const std::string& s) {
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// A ppk-invoke that runs; finish() reads its lines and waits for it.
struct Running {
    FILE* pipe = nullptr;
};

// Starts ppk-invoke with the arguments on standard input, HOME in `home` and no
// XDG_STATE_HOME, so that failure logs stay in the test's folder; `tag` names
// its argument file.
Running start(const fs::path& home, const std::string& command, const json& args,
              const std::string& tag = "args", const std::string& env = "") {
    const fs::path args_file = home / (tag + ".json");
    std::ofstream(args_file) << args.dump();
    const std::string line = env + " HOME=" + quoted(home.string()) +
                             " XDG_STATE_HOME= " + quoted(PPK_INVOKE) + " " + command + " - < " +
                             quoted(args_file.string()) + " 2>/dev/null";
    return Running{::popen(line.c_str(), "r")};
}

Invocation finish(Running running) {
    Invocation result;
    FILE* pipe = running.pipe;
    if (!pipe)
        return result;
    std::string out;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        out.append(buffer, n);
    const int status = ::pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    for (auto l : support::lines(out)) {
        if (l.empty())
            continue;
        json j = json::parse(l);
        if (j.contains("event")) {
            EXPECT_EQ(j["event"], "ppk:progress");
            result.events.push_back(j["payload"]);
        } else {
            result.last = j;
        }
    }
    return result;
}

Invocation invoke(const fs::path& home, const std::string& command, const json& args) {
    return finish(start(home, command, args));
}

std::vector<float> percents(const Invocation& r) {
    std::vector<float> out;
    for (const auto& e : r.events)
        out.push_back(e["percent"].get<float>());
    return out;
}

// One epoch of the engine's solution file, as written.
struct Epoch {
    double lat, lon, height;
    int q;
};

class PpkInvoke : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir_ = fs::temp_directory_path() / ("ppk_invoke_test_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        // The engine writes its solution beside the rover: work on copies.
        for (const char* name : {"SEPT265G.21O", "3034265G.21O", "SEPT2650.21P"})
            fs::copy_file(kFlight / name, dir_ / name);
        // Marks in the timestamp layout (week 2176, 06:30:00 GPST is 282600 s):
        // on an epoch, between two epochs, on an epoch with a camera offset of
        // 100 mm north and 200 mm down, and after the flight.
        const char* marks =
            "1\t282630.000000\t[2176]\t     0,N\t     0,E\t     "
            "0,V\t35.3420,Lat\t139.5219,Lon\t84.704,Ellh\t1.0, 1.0, 2.0\t16,Q\n"
            "2\t282700.500000\t[2176]\t     0,N\t     0,E\t     "
            "0,V\t35.3420,Lat\t139.5219,Lon\t84.704,Ellh\t1.0, 1.0, 2.0\t16,Q\n"
            "3\t282800.000000\t[2176]\t   100,N\t     0,E\t   "
            "200,V\t35.3420,Lat\t139.5219,Lon\t84.704,Ellh\t1.0, 1.0, 2.0\t16,Q\n"
            "4\t283500.000000\t[2176]\t     0,N\t     0,E\t     "
            "0,V\t35.3421,Lat\t139.5218,Lon\t84.5,Ellh\t1.5, 1.25, 2.0\t16,Q\n";
        std::ofstream(dir_ / "Timestamp.MRK") << marks;
    }
    static void TearDownTestSuite() {
        delete run_;
        run_ = nullptr;
        fs::remove_all(dir_);
    }

    // The flight's engine run, made once per process by the first test that
    // needs it, and the solution that the engine's own rnx2rtkp gives for the
    // job's default options on the same files: what the answer must agree with.
    static const Invocation& flight() {
        if (!run_) {
            run_ = new Invocation(invoke(dir_, "run_ppk", json{{"request", request()}}));
            const models::config::PpkConfig defaults;
            std::ofstream(dir_ / "reference.conf") << rtklib_test::reference_options(
                defaults, true, rtklib_test::ReferenceBase::Header, defaults.antenna_delta,
                (dir_ / "rnx2rtkp.trace").string());
            const std::string reference = quoted(RNX2RTKP_PATH) + " -k " +
                                          quoted((dir_ / "reference.conf").string()) + " -o " +
                                          quoted((dir_ / "reference.pos").string()) + " " +
                                          quoted((dir_ / "SEPT265G.21O").string()) + " " +
                                          quoted((dir_ / "3034265G.21O").string()) + " " +
                                          quoted((dir_ / "SEPT2650.21P").string()) + " 2>/dev/null";
            EXPECT_EQ(std::system(reference.c_str()), 0) << reference;
            auto solution = support::read_file(dir_ / "reference.pos");
            if (solution)
                for (auto l : support::lines(*solution)) {
                    if (l.empty() || l[0] == '%')
                        continue;
                    std::istringstream in{std::string(l)};
                    double tow = 0;
                    int week = 0;
                    Epoch e{};
                    in >> week >> tow >> e.lat >> e.lon >> e.height >> e.q;
                    solution_[tow] = e;
                }
        }
        return *run_;
    }

    static json request() {
        return json{{"rover_obs", (dir_ / "SEPT265G.21O").string()},
                    {"base_obs", (dir_ / "3034265G.21O").string()},
                    {"nav_files", {(dir_ / "SEPT2650.21P").string()}},
                    {"mrk_file", (dir_ / "Timestamp.MRK").string()}};
    }

    static fs::path dir_;
    static Invocation* run_;
    static std::map<double, Epoch> solution_;
};
fs::path PpkInvoke::dir_;
Invocation* PpkInvoke::run_ = nullptr;
std::map<double, Epoch> PpkInvoke::solution_;

TEST_F(PpkInvoke, FlightResultAgreesWithTheSolutionFile) {
    const Invocation& run = flight();
    ASSERT_EQ(run.status, 0) << run.last.dump();
    ASSERT_EQ(run.last["ok"], true);
    const json& result = run.last["answer"];
    ASSERT_EQ(solution_.size(), 360u);

    int fix = 0, flt = 0, single = 0;
    for (const auto& [tow, e] : solution_) {
        fix += e.q == 1;
        flt += e.q == 2;
        single += e.q == 5;
    }
    const json& stats = result["statistics"];
    EXPECT_EQ(stats["total_epochs"], 360);
    EXPECT_EQ(stats["fix_count"], fix);
    EXPECT_EQ(stats["float_count"], flt);
    EXPECT_EQ(stats["single_count"], single);
    EXPECT_DOUBLE_EQ(stats["fix_rate"].get<double>(), fix * 100.0 / 360.0);
    EXPECT_EQ(stats["rms_horizontal"], 0.0);
    EXPECT_EQ(stats["camera_count"], 4);

    const json& positions = result["camera_positions"];
    ASSERT_EQ(positions.size(), 4u);
    const double metre = 1.0 / 111000.0;  // degrees of latitude, roughly
    auto quality_of = [](int q) { return q == 1 ? "Fix" : q == 2 ? "Float" : "Single"; };

    // On an epoch: that epoch's position and quality.
    const Epoch& at = solution_.at(282630.0);
    EXPECT_EQ(positions[0]["filename"], "IMG_0001");
    EXPECT_EQ(positions[0]["index"], 1);
    EXPECT_NEAR(positions[0]["latitude"].get<double>(), at.lat, 2e-9);
    EXPECT_NEAR(positions[0]["longitude"].get<double>(), at.lon, 2e-9);
    EXPECT_NEAR(positions[0]["height"].get<double>(), at.height, 2e-3);
    EXPECT_EQ(positions[0]["fix_quality"], quality_of(at.q));

    // Half a second after an epoch: between it and the next one.
    const Epoch& before = solution_.at(282700.0);
    const Epoch& after = solution_.at(282701.0);
    EXPECT_NEAR(positions[1]["latitude"].get<double>(), (before.lat + after.lat) / 2, 0.05 * metre);
    EXPECT_NEAR(positions[1]["longitude"].get<double>(), (before.lon + after.lon) / 2,
                0.05 * metre / 0.8);
    EXPECT_NEAR(positions[1]["height"].get<double>(), (before.height + after.height) / 2, 0.05);
    EXPECT_EQ(positions[1]["fix_quality"], quality_of(std::max(before.q, after.q)));

    // The camera sits 0.1 m north of and 0.2 m below the antenna.
    const Epoch& offset = solution_.at(282800.0);
    EXPECT_NEAR((positions[2]["latitude"].get<double>() - offset.lat) / metre, 0.1, 0.005);
    EXPECT_NEAR(positions[2]["longitude"].get<double>(), offset.lon, 2e-9);
    EXPECT_NEAR(positions[2]["height"].get<double>(), offset.height - 0.2, 2e-3);

    // After the flight: the event file's own values, quality None.
    EXPECT_EQ(positions[3]["filename"], "IMG_0004");
    EXPECT_EQ(positions[3]["latitude"], 35.3421);
    EXPECT_EQ(positions[3]["height"], 84.5);
    EXPECT_EQ(positions[3]["std_e"], 1.25);
    EXPECT_EQ(positions[3]["fix_quality"], "None");
    for (const auto& p : positions)
        EXPECT_TRUE(p["yaw"].is_null() && p["pitch"].is_null() && p["roll"].is_null());

    // The base comes from the base file's header position.
    EXPECT_EQ(result["base"]["position_source"], "rinex_header");
    EXPECT_EQ(result["base"]["antenna_source"], "none");
    EXPECT_NEAR(result["base"]["latitude"].get<double>(), 35.3267, 1e-3);
}

// A mark belongs to the flight by its full GPS time: an event file of the
// same times of week in another week (a weekly repeat flight's) matches no
// epoch and fails as such.
TEST_F(PpkInvoke, MarksOfAnotherWeekAreOutsideTheFlight) {
    const Invocation& run = flight();
    ASSERT_EQ(run.last["ok"], true);
    std::string marks = support::read_file(dir_ / "Timestamp.MRK").value();
    for (const char* week : {"[2175]", "[2177]", "[0]"}) {
        SCOPED_TRACE(week);
        std::string text = marks;
        for (std::size_t at = text.find("[2176]"); at != std::string::npos;
             at = text.find("[2176]", at))
            text.replace(at, 6, week);
        const fs::path folder = dir_ / "weeks";
        fs::create_directories(folder);
        std::ofstream(folder / "Timestamp.MRK") << text;
        json request = PpkInvoke::request();
        request["mrk_file"] = (folder / "Timestamp.MRK").string();
        auto other = invoke(folder, "run_ppk", json{{"request", request}});
        ASSERT_EQ(other.last["ok"], false) << other.last.dump();
        EXPECT_EQ(other.last["error"],
                  "Ни одна позиция камеры не попала в диапазон траектории.\n\nВремя меток MRK не "
                  "совпадает с данными траектории RTKLIB.\nПроверьте, что MRK файл и RINEX-файлы "
                  "от одного полёта.");
    }
}

TEST_F(PpkInvoke, ProgressOfTheFlight) {
    const Invocation& run = flight();
    EXPECT_EQ(percents(run), (std::vector<float>{0, 5, 8, 10, 15, 20, 70, 100}));
    std::vector<std::string> stages;
    for (const auto& e : run.events)
        stages.push_back(e["stage"]);
    EXPECT_EQ(stages, (std::vector<std::string>{"validate", "validate", "validate", "parse",
                                                "parse", "rtklib", "interpolation", "done"}));
    ASSERT_EQ(run.events.size(), 8u);
    int fix = 0;
    for (const auto& [tow, e] : solution_)
        fix += e.q == 1;
    int fixed_positions = 0;
    for (const auto& p : run.last["answer"]["camera_positions"])
        fixed_positions += p["fix_quality"] == "Fix";
    EXPECT_EQ(run.events[4]["message"], "Найдено 4 меток камеры");
    EXPECT_EQ(run.events[6]["message"], "Траектория: 360 эпох, " + std::to_string(fix) +
                                            " fix. Интерполяция позиций камеры...");
    EXPECT_EQ(run.events[7]["message"], "Готово! 4 позиций камеры (" +
                                            std::to_string(fixed_positions) +
                                            " fix, 3 интерполировано)");
}

TEST_F(PpkInvoke, EngineRunsThatFail) {
    // Marks of another flight: none of them lies inside the trajectory.
    json outside = request();
    outside["mrk_file"] =
        (kData / "mrk/mavic3-tocantins-2026-04-06/DJI_202604061403_002_B01_Timestamp.MRK").string();
    auto no_match = invoke(dir_, "run_ppk", json{{"request", outside}});
    EXPECT_EQ(no_match.status, 1);
    EXPECT_EQ(no_match.last["error"],
              "Ни одна позиция камеры не попала в диапазон траектории.\n\nВремя меток MRK не "
              "совпадает с данными "
              "траектории RTKLIB.\nПроверьте, что MRK файл и RINEX-файлы от одного полёта.");
    EXPECT_EQ(percents(no_match), (std::vector<float>{0, 5, 8, 10, 15, 20, 70}));

    // Rover and base cut after their headers: the engine reads no epoch.
    const fs::path cut = dir_ / "cut";
    fs::create_directories(cut);
    for (const char* name : {"SEPT265G.21O", "3034265G.21O"}) {
        auto text = support::read_file(dir_ / name);
        std::ofstream out(cut / name);
        for (auto l : support::lines(*text)) {
            out << l << "\n";
            if (l.find("END OF HEADER") != std::string_view::npos)
                break;
        }
    }
    json empty = request();
    empty["rover_obs"] = (cut / "SEPT265G.21O").string();
    empty["base_obs"] = (cut / "3034265G.21O").string();
    const fs::path logs = dir_ / ".local/state/Trelvanis PPK/logs";
    auto log_count = [&] {
        std::error_code ec;
        return fs::exists(logs, ec)
                   ? std::distance(fs::directory_iterator(logs), fs::directory_iterator())
                   : 0;
    };
    const auto logs_before = log_count();
    auto no_obs = invoke(dir_, "run_ppk", json{{"request", empty}});
    EXPECT_EQ(no_obs.status, 1);
    // The engine ends without error and writes no solution: both files are
    // named, and the failure log holds the trace.
    const std::string answer = no_obs.last["error"];
    EXPECT_EQ(
        answer.substr(0, answer.rfind("\n\nПодробный технический лог: ")),
        "Нет данных наблюдений\n\nRTKLIB не прочитала ни одной эпохи наблюдений. "
        "Проверьте, что выбраны корректные RINEX OBS файлы.\n\nФайл Ровер OBS не "
        "содержит эпох наблюдений: " +
            (cut / "SEPT265G.21O").string() +
            "\nФайл База OBS не содержит эпох наблюдений: " + (cut / "3034265G.21O").string());
    EXPECT_EQ(log_count(), logs_before + 1);
    EXPECT_EQ(percents(no_obs), (std::vector<float>{0, 5, 8, 10, 15, 20}));
}

TEST_F(PpkInvoke, FileCommandsAndRejections) {
    const struct {
        const char* file;
        int status;
        const char* text;
    } cases[] = {
        {"mrk/p4rtk-chiba-2020-03-18/100_0067_Timestamp.MRK", 0,
         "56 меток камеры, модель: Unknown DJI Model"},
        {"mrk/p4rtk-2021-06-30/100_0001_Timestamp.MRK", 0,
         "300 меток камеры, модель: Unknown DJI Model"},
        {"mrk/mavic3-tocantins-2026-04-06/DJI_202604061403_002_B01_Timestamp.MRK", 0,
         "3 меток камеры, модель: Unknown DJI Model"},
        {"mrk/mavic3-provo-2026-02-28-no-gnss-time/DJI_202602281053_016_ElmA60H90_Timestamp.MRK", 1,
         "Ошибка в строке 1 MRK файла: invalid GPS week: '[-522]'. Файл повреждён или имеет "
         "нестандартный формат."},
    };
    for (const auto& c : cases) {
        const json args{{"path", (kData / c.file).string()}};
        auto parsed = invoke(dir_, "parse_mrk", args);
        EXPECT_EQ(parsed.status, c.status) << c.file;
        auto validated = invoke(dir_, "validate_file", args);
        EXPECT_EQ(validated.status, 0) << c.file;
        if (c.status == 0) {
            EXPECT_EQ(parsed.last["answer"]["count"], parsed.last["answer"]["marks"].size());
            EXPECT_EQ(validated.last["answer"]["info"], c.text);
        } else {
            EXPECT_EQ(parsed.last["error"], c.text);
            EXPECT_EQ(validated.last["answer"]["valid"], false);
        }
        EXPECT_TRUE(parsed.events.empty());
    }

    auto unknown = invoke(dir_, "Parse_mrk", json{{"path", "x"}});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_EQ(unknown.last["error"], "command Parse_mrk not found");
    auto bad = invoke(dir_, "parse_mrk", json{{"path", 5}});
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.last["error"],
              "invalid args `path` for command `parse_mrk`: invalid type: integer `5`, expected a "
              "string");
}

}  // namespace
