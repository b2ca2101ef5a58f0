// The processing job's checks and messages on real inputs, and the file
// commands on the real camera event files. Engine runs are in ppk_invoke_test.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "commands/ppk/checks.hpp"
#include "commands/ppk/failure.hpp"
#include "commands/ppk/files.hpp"
#include "commands/ppk/job.hpp"
#include "commands/ppk/records.hpp"
#include "fifo_support.hpp"
#include "lib/json_record.hpp"
#include "processing/coordinate.hpp"
#include "recording_app.hpp"
#include "support/files.hpp"
#include "support/text.hpp"

namespace {

namespace fs = std::filesystem;
using namespace commands::ppk;
using models::result::FixQuality;
using models::result::TrajectoryPoint;
using testing_support::RecordingApp;

namespace {

// A request's option value as the page's JSON gives it, read by its codec
// (the lenient words included).
template <class T>
T read_as(const std::string& json) {
    // Reads with unique keys, so a repeated key fails the read. A failed read marks the test as
    // failed but still returns a default-constructed T, so the caller's remaining checks go on
    // running.
    auto value = lib::json_record::read_text<T>(json, lib::json_record::Keys::unique);
    EXPECT_TRUE(value) << json;
    return value ? *value : T{};
}

// Wraps a bare word in double quotes so read_as gets a JSON string literal; for example, L1
// becomes "L1".
std::string quoted(const char* word) {
    return std::string("\"") + word + "\"";
}

// Keeps the list exactly as the page would send it, duplicates and odd entries included, because
// the tests depend on how parse_satellite_systems later drops or keeps them.
std::vector<SystemLetter> letters(const std::string& json) {
    return read_as<std::vector<SystemLetter>>(json);
}

}  // namespace

// The shared data root comes from a build-time macro; every real-input path below is built on it.
const fs::path kData = TRELVANIS_SHARED_DATA;
// One kinematic flight supplies the rover, base and navigation files for every run that is meant
// to get past the input checks.
const fs::path kFlight = kData / "flights/cssrlib-fujisawa-2021-09-22-kinematic";
const std::string kRover = (kFlight / "SEPT265G.21O").string();
const std::string kBase = (kFlight / "3034265G.21O").string();
const std::string kNav = (kFlight / "SEPT2650.21P").string();
const std::string kProvoMrk =
    (kData /
     "mrk/mavic3-provo-2026-02-28-no-gnss-time/DJI_202602281053_016_ElmA60H90_Timestamp.MRK")
        .string();

// Builds one observation record line: the system letter, a two-digit number and two fixed values.
// For example, ('G', 7) gives "G07  20000000.000   100000000.000\n". The 64-byte buffer holds the
// 35 characters this format produces.
std::string fmt_sat(char letter, int number) {
    char line[64];
    std::snprintf(line, sizeof line, "%c%02d  20000000.000   100000000.000\n", letter, number);
    return line;
}

// Gives the percent of each recorded event in order, and checks on the way that every event is
// ppk:progress. A case's events list is therefore the exact sequence of stages the run reached.
std::vector<float> percents(const RecordingApp& app) {
    std::vector<float> out;
    for (const auto& e : app.events()) {
        EXPECT_EQ(e.name, "ppk:progress");
        out.push_back(nlohmann::json::parse(e.payload).at("percent").get<float>());
    }
    return out;
}

// Suite-level setup writes the derived inputs once for every test in the fixture. The directory
// name carries the process id so that parallel test processes do not share files.
class ProcessingJob : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // Static members because SetUpTestSuite and TearDownTestSuite are static; dir_ is defined
        // out of class just after the fixture.
        dir_ = fs::temp_directory_path() / ("processing_test_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        // A camera event file inside the flight, and one that is not UTF-8.
        write("flight.MRK",
              "1\t282630.5\t[2176]\t0,N\t0,E\t0,V\t35.342058,Lat\t139.521986,Lon\t84.7,Ellh\t1.0, "
              "1.0, 2.0\t16,Q\n");
        // A lone 0xE9 byte followed by a newline is not valid UTF-8, which is what the "mrk not
        // utf-8" case needs.
        write("latin1.MRK", "\xE9\n");
        write("long_line.MRK", "# Camera Model Name: FC6310\n" + std::string(70000, 'x') + "\n");
        // The flight's navigation file with its GPS records only.
        auto nav = support::read_file(kNav);
        // Copies the header as it is, then keeps only the records whose first line starts with
        // 'G'.
        std::string gps_only;
        bool header = true, keep = true;
        for (auto line : support::lines(*nav)) {
            if (header) {
                gps_only += std::string(line) + "\n";
                // The flag is cleared only after the END OF HEADER line has been copied, so that
                // line stays in the output.
                header = line.find("END OF HEADER") == std::string_view::npos;
                continue;
            }
            // A line that does not start with a space opens a new record and decides keep for it.
            // Continuation lines and empty lines follow the last decision.
            if (!line.empty() && line[0] != ' ')
                keep = line[0] == 'G';
            if (keep)
                gps_only += std::string(line) + "\n";
        }
        write("gps_only.21P", gps_only);
        // The rover without its first-epoch time.
        auto rover = support::read_file(kRover);
        // Drops only the TIME OF FIRST OBS header line, so the rover no longer states its first
        // epoch in the header and the day checks have nothing to compare.
        std::string timeless;
        for (auto line : support::lines(*rover))
            if (line.find("TIME OF FIRST OBS") == std::string_view::npos)
                timeless += std::string(line) + "\n";
        write("timeless.21O", timeless);
    }
    // Removes the whole directory once every test in the suite has run.
    static void TearDownTestSuite() { fs::remove_all(dir_); }

    // Binary mode writes the bytes unchanged, with no newline translation, which the byte-exact
    // and non-UTF-8 inputs need.
    static void write(const std::string& name, const std::string& text) {
        std::ofstream(dir_ / name, std::ios::binary) << text;
    }
    static std::string path(const std::string& name) { return (dir_ / name).string(); }

    // A request that passes every input check on real files. The six trailing braces leave the
    // processing options at their defaults.
    static PpkRequest flight() {
        return PpkRequest{kRover, kBase, {kNav}, path("flight.MRK"), {}, {}, {}, {}, {}, {}};
    }

    static fs::path dir_;
};
fs::path ProcessingJob::dir_;

// Each case must fail with exactly this text. Its events list shows how far the job got: 0 is the
// input check, 5 the time ranges, 8 the flight period, 10 reading the event file, and 15 a later
// stage.
TEST_F(ProcessingJob, EveryFailureBeforeTheEngine) {
    // The nav list is empty and the rover path does not exist. The expected text is the
    // missing-nav one, so every "not chosen" check runs before any file is looked up.
    const auto empty_nav_list = [] {
        auto r = flight();
        r.nav_files.clear();
        r.rover_obs = "/nonexistent/rover.obs";
        return r;
    }();
    struct Case {
        const char* what;
        PpkRequest request;
        std::string message;
        std::vector<float> events;
    };
    // Copies the working flight() request and applies one change, so each case differs from a
    // passing request in a single way.
    auto with = [](auto change) {
        auto r = flight();
        change(r);
        return r;
    };
    // A navigation file from 2020, so it has no ephemerides for the 2021 flight day.
    const std::string chiba_nav = (kData / "mrk/p4rtk-chiba-2020-03-18/02250780.20n").string();
    const std::string nuig_base =
        (kData / "flights/nuig-doughiska-2018-10-09-m8p-kinematic/base-20181009-1220.obs").string();
    const Case cases[] = {
        {"all empty",
         PpkRequest{},
         "Не выбран файл наблюдений ровера (OBS). Выберите RINEX-файл с дрона.",
         {0}},
        {"base empty",
         with([](PpkRequest& r) { r.base_obs.clear(); }),
         "Не выбран файл наблюдений базовой станции. Выберите RINEX OBS файл базы.",
         {0}},
        {"no nav before a missing rover",
         empty_nav_list,
         "Не выбран навигационный файл (NAV). Загрузите файл эфемерид (.nav, .23p, .23n и т.д.) — "
         "обычно он идёт вместе "
         "с файлами базовой станции.",
         {0}},
        {"mrk empty",
         with([](PpkRequest& r) { r.mrk_file.clear(); }),
         "Не выбран файл меток камеры (MRK). Выберите Timestamp.MRK из папки полёта DJI.",
         {0}},
        {"rover missing",
         with([](PpkRequest& r) { r.rover_obs = "/nonexistent/rover.obs"; }),
         "Файл Ровер OBS не найден: /nonexistent/rover.obs\nВозможно, файл был перемещён или "
         "удалён.",
         {0}},
        {"base missing",
         with([](PpkRequest& r) { r.base_obs = "/nonexistent/base.obs"; }),
         "Файл База OBS не найден: /nonexistent/base.obs\nВозможно, файл был перемещён или удалён.",
         {0}},
        {"mrk missing",
         with([](PpkRequest& r) { r.mrk_file = "/nonexistent/Timestamp.MRK"; }),
         "Файл MRK не найден: /nonexistent/Timestamp.MRK\nВозможно, файл был перемещён или удалён.",
         {0}},
        {"rover path with a NUL byte",
         with([](PpkRequest& r) { r.rover_obs += std::string(1, '\0') + "x"; }),
         "Файл Ровер OBS не найден: " + kRover + std::string(1, '\0') +
             "x\nВозможно, файл был перемещён или удалён.",
         {0}},
        {"empty nav path",
         with([](PpkRequest& r) { r.nav_files.push_back(""); }),
         "Навигационный файл не найден: ",
         {0}},
        // The engine's input list holds 998 navigation files besides rover
        // and base: more are refused before any file is looked at.
        {"998 navigation files pass the bound",
         with([](PpkRequest& r) { r.nav_files.assign(998, "/nonexistent/n.nav"); }),
         "Навигационный файл не найден: /nonexistent/n.nav",
         {0}},
        {"999 navigation files",
         with([](PpkRequest& r) { r.nav_files.assign(999, "/nonexistent/n.nav"); }),
         "Слишком много навигационных файлов: 999. RTKLIB принимает не более 998 навигационных "
         "файлов за одну обработку — уберите лишние или объедините их в один файл.",
         {0}},
        {"999 navigation files and no event file",
         with([](PpkRequest& r) {
             // With the event file also unset, the text is the "not chosen" one: choice checks
             // come before the 998-file bound.
             r.nav_files.assign(999, "/nonexistent/n.nav");
             r.mrk_file.clear();
         }),
         "Не выбран файл меток камеры (MRK). Выберите Timestamp.MRK из папки полёта DJI.",
         {0}},
        {"event file with a line beyond 64 KiB",
         with([](PpkRequest& r) { r.mrk_file = path("long_line.MRK"); }),
         "Ошибка парсинга MRK файла: Failed to parse line 2: line longer than 65536 bytes.\n\n"
         "Убедитесь, что это файл Timestamp.MRK из папки полёта DJI.",
         {0, 5, 8, 10}},
        {"date mismatch",
         with([&](PpkRequest& r) { r.base_obs = nuig_base; }),
         "Даты записи базы и ровера не совпадают\n\nРовер (дрон):     2021-09-22 06:30:00 — "
         "2021-09-22 06:35:59\n"
         "Базовая станция:  2018-10-09 12:20:49 — 2018-10-09 13:04:58\n\nДля PPK обработки база и "
         "ровер должны "
         "писать одновременно. Загрузите файлы базовой станции за 2021-09-22.",
         {0, 5}},
        {"no ephemeris of the day",
         with([&](PpkRequest& r) {
             // path("") is the temporary directory itself. It cannot be read as a navigation file
             // but is still listed by its own name, dir_.filename(), in the message.
             r.nav_files = {chiba_nav, path("")};
         }),
         "В навигационных файлах нет эфемерид за день полёта\n\nДень полёта: "
         "2021-09-22\n\nЗагруженные NAV-файлы:\n"
         "  02250780.20n — 161 эфемерид за 2020-03-18, созвездия: GPS\n  " +
             dir_.filename().string() +
             " — не удалось прочитать эфемериды\n\nОбработка невозможна: без эфемерид на дату "
             "полёта RTKLIB не "
             "сможет вычислить орбиты спутников. Загрузите навигационный файл за 2021-09-22.",
         {0, 5}},
        {"constellations missing",
         with([&](PpkRequest& r) { r.nav_files = {path("gps_only.21P")}; }),
         "",
         {0, 5}},
        {"mrk not utf-8",
         with([&](PpkRequest& r) { r.mrk_file = path("latin1.MRK"); }),
         "Не удалось прочитать MRK файл: stream did not contain valid UTF-8. Проверьте права "
         "доступа.",
         {0, 5, 8, 10}},
        {"mrk a folder",
         with([&](PpkRequest& r) { r.mrk_file = dir_.string(); }),
         "Не удалось прочитать MRK файл: Is a directory (os error 21). Проверьте права доступа.",
         {0, 5, 8, 10}},
        {"mrk without GNSS time",
         with([&](PpkRequest& r) { r.mrk_file = kProvoMrk; }),
         "Ошибка парсинга MRK файла: Failed to parse line 1: invalid GPS week: "
         "'[-522]'.\n\nУбедитесь, что это файл "
         "Timestamp.MRK из папки полёта DJI.",
         {0, 5, 8, 10}},
        {"rover without first epoch skips the day checks",
         with([&](PpkRequest& r) {
             // Without the header's first epoch, the flight-period event (8) and the day checks
             // are skipped. The nav file from another day therefore does not fail the run, and the
             // event file is the first thing to fail.
             r.rover_obs = path("timeless.21O");
             r.nav_files = {chiba_nav};
             r.mrk_file = kProvoMrk;
         }),
         "Ошибка парсинга MRK файла: Failed to parse line 1: invalid GPS week: "
         "'[-522]'.\n\nУбедитесь, что это файл "
         "Timestamp.MRK из папки полёта DJI.",
         {0, 5, 10}},
        {"no usable system before a bad base",
         with([](PpkRequest& r) {
             // Lower-case letters, a full name and an empty string are all dropped by the letter
             // parser, leaving no system. That failure is reported before the 12 m antenna of the
             // same request.
             r.satellite_systems = letters(R"(["g", "r", "GPS", ""])");
             r.base_station = BaseStation{models::base_station::Geodetic{35.3, 139.4, 50.0}, 12.0};
         }),
         "Не выбрано ни одного созвездия. Включите хотя бы GPS, Galileo или BeiDou.",
         {0, 5, 8, 10, 15}},
        // The rover observes GPS, Galileo and QZSS in its first epochs.
        {"selected systems the rover does not observe",
         with([](PpkRequest& r) { r.satellite_systems = letters(R"(["C", "R", "C"])"); }),
         "Ровер не наблюдает выбранные созвездия\n\nВыбраны: BeiDou, ГЛОНАСС\nРовер наблюдает: "
         "Galileo, GPS, QZSS\n\nБез спутников выбранных созвездий RTKLIB не получит решение. "
         "Включите в настройках обработки хотя бы одно из созвездий ровера: Galileo или GPS.",
         {0, 5, 8, 10, 15}},
        {"antenna too high",
         with([](PpkRequest& r) {
             // 12 m is above the 10 m upper bound in the expected text. The error is reported only
             // after event 15, so base coordinates are checked late.
             r.base_station = BaseStation{models::base_station::Geodetic{35.3, 139.4, 50.0}, 12.0};
         }),
         "Координаты базовой станции: высота антенны 12 м вне разумного: ожидается от 0 до 10 м",
         {0, 5, 8, 10, 15}},
    };
    // A fresh RecordingApp for each case keeps events from earlier runs out of the percent
    // comparison.
    for (const auto& c : cases) {
        RecordingApp app;
        auto result = run_ppk(app, c.request);
        ASSERT_FALSE(result) << c.what;
        // This message also lists the file's ephemeris count and date, so its fixed parts are
        // checked piece by piece instead of as a whole.
        if (std::string(c.what) == "constellations missing") {
            // Galileo and QZSS are observed by the rover and lack ephemerides.
            const std::string& m = display_text(result.error());
            // The first 20 epochs hold 8 Galileo and 4 QZSS satellites (160 and 80 of 380 records).
            EXPECT_EQ(m.rfind("В навигационных файлах не хватает созвездий\n\n  Galileo — ровер "
                              "видит 8 спутников, "
                              "эфемерид нет\n  QZSS — ровер видит 4 спутников, эфемерид нет\n\n",
                              0),
                      0u)
                << m;
            // GPS has ephemerides in gps_only.21P, so it must not appear among the missing
            // constellations.
            EXPECT_EQ(m.find("GPS — ровер"), std::string::npos) << m;
            EXPECT_NE(m.find("\n\nЗагруженные NAV-файлы:\n  gps_only.21P — "), std::string::npos)
                << m;
            EXPECT_NE(
                m.find("созвездия: GPS\n\nRTKLIB не сможет вычислить орбиты этих спутников, и "
                       "решение не будет "
                       "получено. Добавьте навигационный файл базовой станции — обычно он содержит "
                       "все "
                       "созвездия. Файлы можно добавлять из разных папок кнопкой «Добавить ещё»."),
                std::string::npos)
                << m;
        } else {
            EXPECT_EQ(display_text(result.error()), c.message) << c.what;
        }
        EXPECT_EQ(percents(app), c.events) << c.what;
    }
}

// All four inputs point at the same FIFO. The nav message, unlike the other three, has no "moved
// or deleted" line after the path.
TEST_F(ProcessingJob, OnlyRegularFilesAreRead) {
    // A FIFO in any input's place is refused as missing; reading it would wait
    // for a writer that never comes.
    testing_support::LateFifo fifo(dir_ / "pipe.21O");
    ASSERT_TRUE(fifo.made());
    const std::string pipe = fifo.path().string();
    const std::string gone = "\nВозможно, файл был перемещён или удалён.";
    const struct {
        const char* what;
        void (*change)(PpkRequest&, const std::string&);
        std::string message;
    } cases[] = {
        {"rover", [](PpkRequest& r, const std::string& p) { r.rover_obs = p; },
         "Файл Ровер OBS не найден: " + pipe + gone},
        {"base", [](PpkRequest& r, const std::string& p) { r.base_obs = p; },
         "Файл База OBS не найден: " + pipe + gone},
        {"mrk", [](PpkRequest& r, const std::string& p) { r.mrk_file = p; },
         "Файл MRK не найден: " + pipe + gone},
        {"nav", [](PpkRequest& r, const std::string& p) { r.nav_files.push_back(p); },
         "Навигационный файл не найден: " + pipe},
    };
    for (const auto& c : cases) {
        RecordingApp app;
        PpkRequest request = flight();
        c.change(request, pipe);
        // Result gets a starting value here because the lambda assigns into it; the failure it
        // starts with is empty, so the message check below only passes if run_ppk actually ran.
        support::Result<PpkResult, JobFailure> result = support::fail(JobFailure{});
        // The run must come back while the FIFO has no writer; answers_at_once has to report true
        // for each input.
        EXPECT_TRUE(testing_support::answers_at_once([&] { result = run_ppk(app, request); }))
            << c.what;
        ASSERT_FALSE(result) << c.what;
        EXPECT_EQ(display_text(result.error()), c.message) << c.what;
    }
}

// Keeps the same day checks as flight() but uses a GPS-only nav, so Galileo has no ephemerides.
// The event file from the other drone makes the following stage fail once this check passes.
TEST_F(ProcessingJob, ConstellationShareBoundary) {
    // One epoch with GPS lines and one Galileo line: a tenth of the records
    // is reported, less is not.
    auto rover = [&](int gps_lines, const std::string& name) {
        // The header's first-epoch time is on the flight day, so the day checks pass. The epoch
        // line is the same for both variants; only the records after it differ.
        std::string text =
            "     3.04           OBSERVATION DATA    M                   RINEX VERSION / TYPE\n"
            "  2021     9    22     6    30    0.0000000     GPS         TIME OF FIRST OBS\n"
            "                                                            END OF HEADER\n"
            "> 2021 09 22 06 30  0.0000000  0 11\n";
        for (int i = 1; i <= gps_lines; ++i)
            text += fmt_sat('G', i);
        text += fmt_sat('E', 1);
        write(name, text);
        auto r = flight();
        r.rover_obs = path(name);
        r.nav_files = {path("gps_only.21P")};
        r.mrk_file = kProvoMrk;
        return r;
    };
    RecordingApp app;
    auto tenth = run_ppk(app, rover(9, "tenth.21O"));
    ASSERT_FALSE(tenth);
    EXPECT_EQ(tenth.error().kind, JobFailure::Kind::ConstellationsMissing)
        << display_text(tenth.error());
    ASSERT_EQ(tenth.error().missing.size(), 1u);
    EXPECT_EQ(tenth.error().missing[0].letter, 'E');
    // seen counts distinct Galileo satellites: here only E01, in one epoch.
    EXPECT_EQ(tenth.error().missing[0].seen, 1u);
    ASSERT_EQ(tenth.error().nav.size(), 1u);
    EXPECT_EQ(tenth.error().nav[0].name, "gps_only.21P");
    // Less than a tenth passes the check; the event file is the next to fail.
    auto less = run_ppk(app, rover(10, "less.21O"));
    ASSERT_FALSE(less);
    // With 1 of 11 records Galileo is below a tenth and is not reported. The run then fails on the
    // '[-522]' event file instead.
    EXPECT_EQ(less.error().kind, JobFailure::Kind::MrkMalformed) << display_text(less.error());
}

// One failure of each kind with the data its text names, and the exact text.
TEST(MrkFailureText, EachKind) {
    using K = MrkFailure::Kind;
    // Each failure carries only the data its kind prints: a path, an OS text, or a parser text
    // with a line number.
    const struct {
        MrkFailure failure;
        std::string text;
    } cases[] = {
        {{K::NotFound, "/flight/Timestamp.MRK"}, "Файл не найден: /flight/Timestamp.MRK"},
        {{K::Unreadable, "Permission denied (os error 13)"},
         "Не удалось прочитать MRK файл: Permission denied (os error 13). Проверьте права "
         "доступа."},
        {{K::BadLine, "invalid GPS week: '[-522]'", 3},
         "Ошибка в строке 3 MRK файла: invalid GPS week: '[-522]'. Файл повреждён или имеет "
         "нестандартный формат."},
        {{K::Empty, {}},
         "MRK файл пуст — не содержит меток камеры. Возможно, это неправильный файл."},
        {{K::NoMarks, {}},
         "MRK файл не содержит меток камеры. Убедитесь, что выбран файл Timestamp.MRK из папки "
         "полёта DJI."},
    };
    // Compares the full text for each kind, so any change to wording or punctuation must be made
    // here as well.
    for (const auto& c : cases)
        EXPECT_EQ(display_text(c.failure), c.text);
}

TEST(JobFailureText, EachKind) {
    using K = JobFailure::Kind;
    // Builds a failure of one kind and lets fill set only the fields that kind's text reads; every
    // other field stays default.
    auto make = [](K kind, auto fill) {
        JobFailure f;
        f.kind = kind;
        fill(f);
        return f;
    };
    auto plain = [](JobFailure&) {};
    // Rover and base spans on different days. The DaysDiffer text prints both spans and asks for
    // base files from the rover's day.
    const parsers::rinex::RinexEpoch r0{2021, 9, 22, 6, 30, 0}, r1{2021, 9, 22, 6, 35, 59};
    const parsers::rinex::RinexEpoch b0{2018, 10, 9, 12, 20, 49}, b1{2018, 10, 9, 13, 4, 58};
    const struct {
        JobFailure failure;
        std::string text;
    } cases[] = {
        {make(K::RoverNotChosen, plain),
         "Не выбран файл наблюдений ровера (OBS). Выберите RINEX-файл с дрона."},
        {make(K::BaseNotChosen, plain),
         "Не выбран файл наблюдений базовой станции. Выберите RINEX OBS файл базы."},
        {make(K::NavNotChosen, plain),
         "Не выбран навигационный файл (NAV). Загрузите файл эфемерид (.nav, .23p, .23n и т.д.) — "
         "обычно он идёт вместе с файлами базовой станции."},
        {make(K::MrkNotChosen, plain),
         "Не выбран файл меток камеры (MRK). Выберите Timestamp.MRK из папки полёта DJI."},
        {make(K::TooManyNavFiles,
              [](JobFailure& f) {
                  // Both the count and the bound come from the failure itself, and both are
                  // printed.
                  f.count = 1000;
                  f.most = 998;
              }),
         "Слишком много навигационных файлов: 1000. RTKLIB принимает не более 998 навигационных "
         "файлов за одну обработку — уберите лишние или объедините их в один файл."},
        {make(K::InputMissing,
              [](JobFailure& f) {
                  f.input = JobFailure::Input::Rover;
                  f.path = "/a/r.obs";
              }),
         "Файл Ровер OBS не найден: /a/r.obs\nВозможно, файл был перемещён или удалён."},
        {make(K::InputMissing,
              [](JobFailure& f) {
                  f.input = JobFailure::Input::Base;
                  f.path = "/a/b.obs";
              }),
         "Файл База OBS не найден: /a/b.obs\nВозможно, файл был перемещён или удалён."},
        {make(K::InputMissing,
              [](JobFailure& f) {
                  f.input = JobFailure::Input::Mrk;
                  f.path = "/a/T.MRK";
              }),
         "Файл MRK не найден: /a/T.MRK\nВозможно, файл был перемещён или удалён."},
        {make(K::NavMissing, [](JobFailure& f) { f.path = "/a/n.nav"; }),
         "Навигационный файл не найден: /a/n.nav"},
        {make(K::DaysDiffer,
              [&](JobFailure& f) {
                  f.rover = {r0, r1};
                  f.base = {b0, b1};
              }),
         "Даты записи базы и ровера не совпадают\n\nРовер (дрон):     2021-09-22 06:30:00 — "
         "2021-09-22 06:35:59\nБазовая станция:  2018-10-09 12:20:49 — 2018-10-09 13:04:58\n\n"
         "Для PPK обработки база и ровер должны писать одновременно. Загрузите файлы базовой "
         "станции за 2021-09-22."},
        {make(K::NoEphemerisOnFlightDay,
              [&](JobFailure& f) {
                  f.rover = {r0, r1};
                  // A nav entry with no summary (nullopt) is printed as "could not read
                  // ephemerides".
                  f.nav = {{"a.nav", std::nullopt}, {"b.nav", std::nullopt}};
              }),
         "В навигационных файлах нет эфемерид за день полёта\n\nДень полёта: 2021-09-22\n\n"
         "Загруженные NAV-файлы:\n  a.nav — не удалось прочитать эфемериды\n  b.nav — не удалось "
         "прочитать эфемериды\n\nОбработка невозможна: без эфемерид на дату полёта RTKLIB не "
         "сможет вычислить орбиты спутников. Загрузите навигационный файл за 2021-09-22."},
        {make(K::ConstellationsMissing,
              [](JobFailure& f) {
                  // Each entry pairs a system letter with the number of satellites the rover sees,
                  // and the text lists them in the given order.
                  f.missing = {{'E', 8}, {'J', 4}};
                  f.nav = {{"a.nav", std::nullopt}};
              }),
         "В навигационных файлах не хватает созвездий\n\n  Galileo — ровер видит 8 спутников, "
         "эфемерид нет\n  QZSS — ровер видит 4 спутников, эфемерид нет\n\nЗагруженные "
         "NAV-файлы:\n  a.nav — не удалось прочитать эфемериды\n\nRTKLIB не сможет вычислить "
         "орбиты этих спутников, и решение не будет получено. Добавьте навигационный файл "
         "базовой станции — обычно он содержит все созвездия. Файлы можно добавлять из разных "
         "папок кнопкой «Добавить ещё»."},
        {make(K::MrkUnreadable, [](JobFailure& f) { f.detail = "Permission denied"; }),
         "Не удалось прочитать MRK файл: Permission denied. Проверьте права доступа."},
        {make(K::MrkMalformed,
              [](JobFailure& f) {
                  // The parser error keeps its own line number, 2, and the text prints it through
                  // "Failed to parse line".
                  f.mrk = models::event_mark::MrkError::parse(2, "invalid GPS week: '[-522]'");
              }),
         "Ошибка парсинга MRK файла: Failed to parse line 2: invalid GPS week: '[-522]'.\n\n"
         "Убедитесь, что это файл Timestamp.MRK из папки полёта DJI."},
        {make(K::NoSystems, plain),
         "Не выбрано ни одного созвездия. Включите хотя бы GPS, Galileo или BeiDou."},
        {make(K::SystemsNotObserved,
              [](JobFailure& f) {
                  // Observed systems are named in the order given. The suggestion keeps only
                  // systems a setting can select, so QZSS drops out: GPS or GLONASS.
                  f.selected = {'E'};
                  f.observed = {'G', 'J', 'R'};
              }),
         "Ровер не наблюдает выбранные созвездия\n\nВыбраны: Galileo\nРовер наблюдает: GPS, "
         "QZSS, ГЛОНАСС\n\nБез спутников выбранных созвездий RTKLIB не получит решение. "
         "Включите в настройках обработки хотя бы одно из созвездий ровера: GPS или ГЛОНАСС."},
        // Only systems no setting selects: nothing to switch on.
        {make(K::SystemsNotObserved,
              [](JobFailure& f) {
                  // The rover sees only QZSS and SBAS, neither of which a setting can select, so
                  // the text asks the user to check the drone file instead.
                  f.selected = {'G', 'R'};
                  f.observed = {'J', 'S'};
              }),
         "Ровер не наблюдает выбранные созвездия\n\nВыбраны: GPS, ГЛОНАСС\nРовер наблюдает: "
         "QZSS, SBAS\n\nБез спутников выбранных созвездий RTKLIB не получит решение. Ни одно "
         "из созвездий ровера нельзя выбрать в настройках обработки. Проверьте, что выбран файл "
         "наблюдений дрона."},
        {make(K::BaseCoordinates,
              [](JobFailure& f) {
                  f.base_station = models::base_station::BaseStationError{
                      models::base_station::BaseStationError::Kind::AntennaHeightOutOfRange, 12.0};
              }),
         "Координаты базовой станции: высота антенны 12 м вне разумного: ожидается от 0 до 10 м"},
        {make(K::EngineThread, [](JobFailure& f) { f.detail = "неизвестный сбой"; }),
         "Внутренняя ошибка потока обработки: неизвестный сбой"},
        {make(K::NoCameraOnTrajectory, plain),
         "Ни одна позиция камеры не попала в диапазон траектории.\n\nВремя меток MRK не "
         "совпадает с данными траектории RTKLIB.\nПроверьте, что MRK файл и RINEX-файлы от "
         "одного полёта."},
    };
    // The kind is printed as a number so a failing case can be identified.
    for (const auto& c : cases)
        EXPECT_EQ(display_text(c.failure), c.text) << static_cast<int>(c.failure.kind);
}

// The run stops at the parse stage, so exactly four events come out. Payloads are compared as
// text, so key order and the formatting of numbers like 0.0 are part of the contract.
TEST_F(ProcessingJob, ProgressPayloads) {
    RecordingApp app;
    auto request = flight();
    request.mrk_file = kProvoMrk;
    ASSERT_FALSE(run_ppk(app, request));
    const auto events = app.events();
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].payload,
              R"({"stage":"validate","percent":0.0,"message":"Проверка входных файлов..."})");
    EXPECT_EQ(events[1].payload,
              R"({"stage":"validate","percent":5.0,"message":"Проверка временных диапазонов..."})");
    EXPECT_EQ(
        events[2].payload,
        R"({"stage":"validate","percent":8.0,"message":"Полёт: 2021-09-22 06:30:00 — 2021-09-22 06:35:59"})");
    EXPECT_EQ(events[3].payload,
              R"({"stage":"parse","percent":10.0,"message":"Чтение MRK файла..."})");
}

// The first diagnostic sets the title and explanation, later ones are listed as related problems,
// and the log path always goes last.
TEST(ProcessingPieces, EngineFailureText) {
    using rtklib::safe::RtklibDiagnostic;
    EXPECT_EQ(format_rtklib_failure({RtklibDiagnostic::NoEphemeris, RtklibDiagnostic::NoObsData},
                                    "/tmp/log.txt"),
              "Не найдены эфемериды спутников\n\nНавигационный файл не содержит эфемерид на время "
              "полёта. Чаще всего "
              "это значит, что NAV-файл записан за другие сутки. Загрузите навигационный файл за "
              "день полёта.\n\n"
              "Сопутствующие проблемы:\n— Нет данных наблюдений\n\nПодробный технический лог: "
              "/tmp/log.txt");
    // An Unknown diagnostic alone gives the generic text and no related-problems section.
    EXPECT_EQ(format_rtklib_failure({RtklibDiagnostic::Unknown}, "L"),
              "Обработка не дала результатов\n\nRTKLIB не смогла обработать данные. Проверьте "
              "совместимость входных "
              "файлов — они должны относиться к одному полёту.\n\nПодробный технический лог: L");
}

TEST(ProcessingPieces, ConfigurationFallbacks) {
    using namespace models::config;
    // Builds a request with one change and converts it. On failure it records the error and
    // returns a default PpkConfig, so the remaining checks still run.
    auto config = [](auto change) {
        PpkRequest r;
        change(r);
        auto c = job_config(r);
        EXPECT_TRUE(c) << (c ? std::string() : display_text(c.error()));
        return c ? *c : PpkConfig{};
    };
    // An empty request gives these defaults: 15 degree mask, L1L2, Combined filter, fix-and-hold
    // GLONASS AR, four systems, no base position, kinematic mode.
    const auto defaults = config([](PpkRequest&) {});
    EXPECT_EQ(defaults.elevation_mask, 15.0);
    EXPECT_EQ(defaults.frequency_mode, FrequencyMode::L1L2);
    EXPECT_EQ(defaults.filter_type, FilterType::Combined);
    EXPECT_EQ(defaults.glonass_ar, GlonassAr::FixAndHold);
    EXPECT_EQ(defaults.systems,
              (std::vector<SatelliteSystem>{SatelliteSystem::GPS, SatelliteSystem::GLONASS,
                                            SatelliteSystem::Galileo, SatelliteSystem::BeiDou}));
    EXPECT_FALSE(defaults.base_position);
    EXPECT_EQ(defaults.processing_mode, ProcessingMode::Kinematic);

    // The codec accepts each of these words (read_as expects it to), but "l1" and "Backward" give
    // the defaults L1L2 and Combined. Only the exact spellings choose a value.
    const struct {
        const char* frequency;
        FrequencyMode frequency_mode;
        const char* filter;
        FilterType filter_type;
        const char* ar;
        GlonassAr glonass_ar;
    } words[] = {
        {"L1", FrequencyMode::L1, "forward", FilterType::Forward, "off", GlonassAr::Off},
        {"L1L2L5", FrequencyMode::L1L2L5, "backward", FilterType::Backward, "on", GlonassAr::On},
        {"l1", FrequencyMode::L1L2, "Backward", FilterType::Combined, "autocal",
         GlonassAr::Autocal},
        {"L1L2", FrequencyMode::L1L2, "combined", FilterType::Combined, "fixhold",
         GlonassAr::FixAndHold},
    };
    for (const auto& w : words) {
        const auto c = config([&](PpkRequest& r) {
            r.frequency_mode = read_as<FrequencyMode>(quoted(w.frequency));
            r.filter_type = read_as<FilterType>(quoted(w.filter));
            r.glonass_ar = read_as<GlonassAr>(quoted(w.ar));
            // A negative mask is passed through unchanged, with no clamping to a range.
            r.elevation_mask = -3.5;
        });
        EXPECT_EQ(c.frequency_mode, w.frequency_mode) << w.frequency;
        EXPECT_EQ(c.filter_type, w.filter_type) << w.filter;
        EXPECT_EQ(c.glonass_ar, w.glonass_ar) << w.ar;
        EXPECT_EQ(c.elevation_mask, -3.5);
    }

    const auto base = config([](PpkRequest& r) {
        // 'J' is dropped and the repeated 'G' is kept, giving two GPS entries, in the order given.
        r.satellite_systems = letters(R"(["G", "J", "G"])");
        // An ECEF base position is passed through as it is, and the 1.8 m antenna height becomes
        // the up component of antenna_delta, with east and north at 0.
        r.base_station =
            BaseStation{models::base_station::Ecef{-3959400.631, 3385704.533, 3667523.111}, 1.8};
    });
    EXPECT_EQ(base.systems,
              (std::vector<SatelliteSystem>{SatelliteSystem::GPS, SatelliteSystem::GPS}));
    ASSERT_TRUE(base.base_position);
    EXPECT_EQ(base.base_position->x, -3959400.631);
    EXPECT_EQ(base.antenna_delta, (models::frame::Enu{.east = 0.0, .north = 0.0, .up = 1.8}));
}

// The page starts from request_options of the default configuration: sent
// back, they must give that configuration, and so must those of any other.
TEST(ProcessingPieces, RequestOptionsReadBackAsTheirConfiguration) {
    using namespace models::config;
    // Duplicate systems are included so that the round trip is shown to keep them as well as their
    // order.
    PpkConfig other;
    other.elevation_mask = 7.5;
    other.frequency_mode = FrequencyMode::L1L2L5;
    other.filter_type = FilterType::Backward;
    other.glonass_ar = GlonassAr::Autocal;
    other.systems = {SatelliteSystem::BeiDou, SatelliteSystem::GPS, SatelliteSystem::BeiDou};
    for (const PpkConfig& wanted : {PpkConfig{}, other}) {
        // request_options turns a configuration into the page's option values, and job_config must
        // read them back into the same configuration. Neither configuration has a base, so none
        // must appear.
        const auto c = job_config(request_options(wanted));
        ASSERT_TRUE(c) << display_text(c.error());
        EXPECT_EQ(c->elevation_mask, wanted.elevation_mask);
        EXPECT_EQ(c->frequency_mode, wanted.frequency_mode);
        EXPECT_EQ(c->filter_type, wanted.filter_type);
        EXPECT_EQ(c->glonass_ar, wanted.glonass_ar);
        EXPECT_EQ(c->systems, wanted.systems);
        EXPECT_FALSE(c->base_position);
    }
}

// Only the single upper-case letters G, R, E and C map to a system; J, c, GE and the empty string
// are dropped, and duplicates are kept.
TEST(ProcessingPieces, SystemLetters) {
    using S = models::config::SatelliteSystem;
    EXPECT_EQ(parse_satellite_systems(letters(R"(["G", "J", "G", "R", "E", "C", "c", "GE", ""])")),
              (std::vector<S>{S::GPS, S::GPS, S::GLONASS, S::Galileo, S::BeiDou}));
}

// A straight east-west track at 35 N, 139.5 E: one epoch per second.
std::vector<TrajectoryPoint> track() {
    std::vector<TrajectoryPoint> points;
    for (int i = 0; i < 10; ++i) {
        TrajectoryPoint p;
        p.tow = 1000.0 + i;
        p.week = 2176;
        p.latitude = 35.0;
        p.longitude = 139.5 + i * 1e-5;
        p.height = 50.0;
        // The ECEF position is computed from the same geodetic values, so both forms of each point
        // agree.
        p.ecef = processing::coordinate::wgs84_to_ecef({p.latitude, p.longitude, p.height});
        p.sdn = 0.01;
        p.sde = 0.02;
        p.sdu = 0.03;
        p.quality = i == 5 ? FixQuality::Float : FixQuality::Fix;
        points.push_back(p);
    }
    return points;
}

// A flight across the Saturday/Sunday boundary of GPS time: a mark is placed
// by its full GPS time, so the rollover is crossed in true time and a mark of
// another week lies outside the trajectory.
TEST(ProcessingPieces, CameraPositionsAcrossTheGpsWeek) {
    // Epochs 0 to 4 are week 2300, tow 604795 to 604799; epochs 5 to 9 are week 2301, tow 0 to 4.
    // With 604800 s in a week, they are consecutive seconds.
    auto points = track();
    for (std::size_t i = 0; i < points.size(); ++i) {
        points[i].week = i < 5 ? 2300 : 2301;
        points[i].tow = i < 5 ? 604795.0 + static_cast<double>(i) : static_cast<double>(i - 5);
    }
    struct Case {
        std::uint32_t week;
        double tow;
        FixQuality quality;
        double longitude;
    };
    // For example, week 2301 tow 0.5 lies halfway between epoch 5 (lon +5e-5, Float) and epoch 6
    // (lon +6e-5), giving +5.5e-5 and the worse quality, Float. Tow 604796.25 lies between epochs
    // 1 and 2, giving +1.25e-5 with both Fix.
    const Case cases[] = {
        {2301, 0.5, FixQuality::Float, 139.5 + 5.5e-5},  // the first two epochs of the new week
        {2300, 604800.5, FixQuality::Float, 139.5 + 5.5e-5},  // the same time, by the old week
        {2300, 604799.5, FixQuality::Float,
         139.5 + 4.5e-5},  // the last of the old and the first of the new
        {2300, 604796.25, FixQuality::Fix, 139.5 + 1.25e-5},
        // The same times of week in other weeks: the mark's own position.
        {2299, 604796.25, FixQuality::None, 139.0},
        {2302, 0.5, FixQuality::None, 139.0},
        {2301, 604796.25, FixQuality::None, 139.0},
        {0, 0.5, FixQuality::None, 139.0},
    };
    // The mark's own longitude is 139.0, so a result of 139.0 with quality None shows the mark
    // fell outside the trajectory.
    for (const auto& c : cases) {
        models::event_mark::EventMark mark;
        mark.gps_week = c.week;
        mark.gps_tow = c.tow;
        mark.longitude = 139.0;
        auto position = to_camera_position(mark, 1, points);
        EXPECT_EQ(position.quality, c.quality) << c.tow << " week " << c.week;
        EXPECT_NEAR(position.longitude, c.longitude, 1e-9) << c.tow << " week " << c.week;
        // Week 2300 with tow 604800.5 stays as given, not normalised into week 2301.
        EXPECT_EQ(position.gps_week, c.week);  // passed on as the mark has it
    }
}

TEST(ProcessingPieces, CameraPositionsAndOffsets) {
    const auto points = track();
    // About 110950 m per degree of latitude at 35 degrees, so a 0.1 m north offset shifts latitude
    // by about 9.0e-7 degrees.
    const double metre_of_latitude = 1.0 / 110950.0;  // at 35 degrees, to 0.1 %
    models::event_mark::EventMark mark;
    mark.gps_tow = 1002.0;
    mark.gps_week = 2176;
    mark.latitude = 1;
    mark.longitude = 2;
    mark.height = 3;
    mark.std_n = 4;

    // Tow 1002 falls exactly on epoch 2, so the position is that epoch's: lon 139.5 + 2e-5. std_n
    // and std_d come from the epoch's sdn and sdu, not from the mark.
    auto plain = to_camera_position(mark, 1, points);
    // With no filename on the mark, the name is built from the index padded to four digits. Index
    // 12345 below is printed in full.
    EXPECT_EQ(plain.filename, "IMG_0001");
    EXPECT_NEAR(plain.latitude, 35.0, 1e-9);
    EXPECT_NEAR(plain.longitude, 139.5 + 2e-5, 1e-9);
    EXPECT_NEAR(plain.height, 50.0, 1e-6);
    EXPECT_EQ(plain.quality, FixQuality::Fix);
    EXPECT_EQ(plain.std_n, 0.01);
    EXPECT_EQ(plain.std_d, 0.03);

    mark.camera_offset = models::frame::Enu{.east = 0.0, .north = 0.1, .up = 0.0};
    auto north = to_camera_position(mark, 12345, points);
    EXPECT_EQ(north.filename, "IMG_12345");
    // The north offset moves only latitude; dividing by metre_of_latitude gives the offset back in
    // metres.
    EXPECT_NEAR((north.latitude - plain.latitude) / metre_of_latitude, 0.1, 1e-3);
    EXPECT_NEAR(north.longitude, plain.longitude, 1e-10);
    EXPECT_NEAR(north.height, plain.height, 1e-6);

    mark.camera_offset = models::frame::Enu{.east = 0.0, .north = 0.0, .up = -0.1};
    auto lower = to_camera_position(mark, 2, points);
    EXPECT_NEAR(lower.height, plain.height - 0.1, 1e-6);
    EXPECT_NEAR(lower.latitude, plain.latitude, 1e-10);

    // Between a Fix and a Float epoch the worse quality counts.
    mark.gps_tow = 1004.5;
    // Tow 1004.5 lies between epoch 4 (Fix) and epoch 5 (Float).
    EXPECT_EQ(to_camera_position(mark, 3, points).quality, FixQuality::Float);

    // Outside the trajectory: the event file's own values, quality None.
    mark.gps_tow = 2000.0;
    mark.filename = "DJI_0007.JPG";
    // Outside the trajectory every value comes from the mark, including a filename set on the
    // mark.
    auto outside = to_camera_position(mark, 7, points);
    EXPECT_EQ(outside.filename, "DJI_0007.JPG");
    EXPECT_EQ(outside.latitude, 1.0);
    EXPECT_EQ(outside.longitude, 2.0);
    EXPECT_EQ(outside.height, 3.0);
    EXPECT_EQ(outside.std_n, 4.0);
    EXPECT_EQ(outside.quality, FixQuality::None);

    // The entry's JSON has a fixed key order. Unset standard deviations print as 0.0 and the three
    // angles as null.
    auto entry = to_camera_pos_entry(outside, 7);
    EXPECT_EQ(
        lib::json_record::write(entry),
        R"({"index":7,"filename":"DJI_0007.JPG","latitude":1.0,"longitude":2.0,"height":3.0,"std_n":4.0,)"
        R"("std_e":0.0,"std_d":0.0,"fix_quality":"None","yaw":null,"pitch":null,"roll":null})");
}

// ---- parse_mrk and validate_file ----

class FileCommands : public ::testing::Test {
  protected:
    // Unlike ProcessingJob, the directory is created and removed around each test, so files
    // written by one test never reach another.
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("file_commands_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    // Returns the full path, so a case can write its file and use the path in one expression.
    std::string write(const std::string& name, const std::string& text) {
        std::ofstream(dir_ / name, std::ios::binary) << text;
        return (dir_ / name).string();
    }
    fs::path dir_;
};

TEST_F(FileCommands, ParseMrkOnTheRealFiles) {
    struct Case {
        const char* file;
        std::uint64_t count;
        std::uint32_t first_index;
        double first_latitude;
        std::optional<std::uint32_t> satellites;
    };
    // Each case gives the file's mark count, the first mark's index and latitude, and its
    // satellite count.
    const Case cases[] = {
        {"mrk/p4rtk-chiba-2020-03-18/100_0067_Timestamp.MRK", 56, 1, 35.60322283, 16},
        {"mrk/p4rtk-2021-06-30/100_0001_Timestamp.MRK", 300, 1, 35.93017039, 16},
        {"mrk/mavic3-tocantins-2026-04-06/DJI_202604061403_002_B01_Timestamp.MRK", 3, 1,
         -11.4190357, 50},
    };
    for (const auto& c : cases) {
        const std::string path = (kData / c.file).string();
        auto result = parse_mrk(path);
        ASSERT_TRUE(result) << c.file << ": " << display_text(result.error());
        EXPECT_EQ(result->count, c.count) << c.file;
        ASSERT_EQ(result->marks.size(), c.count) << c.file;
        EXPECT_EQ(result->marks[0].index, c.first_index) << c.file;
        EXPECT_EQ(result->marks[0].latitude, c.first_latitude) << c.file;
        // None of these files gives a filename for the first mark, and model is the same fallback
        // text for all three.
        EXPECT_EQ(result->marks[0].filename, "") << c.file;
        EXPECT_EQ(result->marks[0].satellites, c.satellites) << c.file;
        EXPECT_EQ(result->model, "Unknown DJI Model") << c.file;

        // validate_file must agree with parse_mrk on the same file: valid, typed MRK, and its info
        // built from the same count.
        auto validation = validate_file(path);
        EXPECT_TRUE(validation.valid) << c.file;
        EXPECT_EQ(lib::json_record::word_of(validation.file_type), "MRK");
        EXPECT_EQ(validation.info,
                  std::to_string(c.count) + " меток камеры, модель: Unknown DJI Model");
    }

    // The drone without GNSS time is refused with the line's message.
    auto provo = parse_mrk(kProvoMrk);
    ASSERT_FALSE(provo);
    // parse_mrk's text names the line number, while validate_file's info below carries the
    // parser's own "Failed to parse line" text.
    EXPECT_EQ(display_text(provo.error()),
              "Ошибка в строке 1 MRK файла: invalid GPS week: '[-522]'. Файл повреждён или имеет "
              "нестандартный формат.");
    auto provo_check = validate_file(kProvoMrk);
    EXPECT_FALSE(provo_check.valid);
    EXPECT_EQ(lib::json_record::word_of(provo_check.file_type), "MRK");
    EXPECT_EQ(provo_check.info,
              "Ошибка парсинга MRK: Failed to parse line 1: invalid GPS week: '[-522]'");
}

TEST_F(FileCommands, ParseMrkMessagesAndValues) {
    // Camera model and firmware come from these header comment lines.
    const std::string header = "# Camera Model Name: FC6310R\n# Firmware Version: 01.02.0300\n";
    const std::string line5 =
        "5\t267313.996873\t[2164]\t17,N\t-10,E\t193,V\t35.9,Lat\t139.9,Lon\t84.7,Ellh\t1.0, 1.2, "
        "2.7\t16,Q\n";
    const std::string numbered =
        header + line5 +
        "6\t267314.0\t[2164]\t17,N\t-10,E\t193,V\t35.9,Lat\t139.9,Lon\t84.7,Ellh\t1.0, 1.2, 2.7\n" +
        "7\t267315.0\t[2164]\t17,N\t-10,E\t193,V\t35.9,Lat\t139.9,Lon\t84.7,Ellh\t1.0, 1.2, "
        "2.7\t16,Q\n";
    auto result = parse_mrk(write("numbered.MRK", numbered));
    ASSERT_TRUE(result) << display_text(result.error());
    EXPECT_EQ(result->count, 3u);
    EXPECT_EQ(result->marks[0].index, 5u);
    EXPECT_EQ(result->marks[2].index, 7u);
    EXPECT_FALSE(result->marks[1].satellites);
    EXPECT_EQ(result->model, "Phantom 4 RTK");
    EXPECT_EQ(result->camera, "FC6310R");
    EXPECT_EQ(result->firmware, "01.02.0300");
    // The JSON ends with the last mark's satellites and then model, camera and firmware in that
    // order; only that tail is compared.
    const std::string json = lib::json_record::write(*result);
    const std::string tail =
        R"("satellites":16}],"model":"Phantom 4 RTK","camera":"FC6310R","firmware":"01.02.0300"})";
    EXPECT_EQ(json.substr(json.size() - tail.size()), tail);

    // A lower-case header key still parses. With no firmware line, firmware stays empty rather
    // than being set to an empty string.
    auto no_firmware = parse_mrk(write("camera.MRK", "# camera model name: fc6310r\n" + line5));
    ASSERT_TRUE(no_firmware);
    EXPECT_EQ(no_firmware->firmware, std::nullopt);

    struct Case {
        std::string path;
        std::string message;
    };
    const Case cases[] = {
        {"/nonexistent/Timestamp.MRK", "Файл не найден: /nonexistent/Timestamp.MRK"},
        {dir_.string(),
         "Не удалось прочитать MRK файл: Is a directory (os error 21). Проверьте права доступа."},
        {write("header_only.MRK", header),
         "MRK файл пуст — не содержит меток камеры. Возможно, это неправильный файл."},
        {write("broken.MRK", line5 + line5 + "3\tnot-a-time\t[2164]\n"),
         "Ошибка в строке 3 MRK файла: expected at least 8 tab-separated fields, got 3. Файл "
         "повреждён или имеет "
         "нестандартный формат."},
    };
    for (const auto& c : cases) {
        auto failed = parse_mrk(c.path);
        ASSERT_FALSE(failed) << c.path;
        EXPECT_EQ(display_text(failed.error()), c.message);
    }
}

// parse_mrk and validate_file both report a non-regular file in the same words as a path that does
// not exist. validate_file also leaves the type as unknown.
TEST_F(FileCommands, OnlyRegularFilesAreRead) {
    // A FIFO or a device is no file: not found, as a missing one. Reading a
    // FIFO would wait for a writer, and a device may stream without end.
    testing_support::LateFifo fifo(dir_ / "Timestamp.MRK");
    ASSERT_TRUE(fifo.made());
    const std::string pipe = fifo.path().string();
    support::Result<MrkResult, MrkFailure> parsed = support::fail(MrkFailure{});
    // The parse must return while the FIFO has no writer.
    EXPECT_TRUE(testing_support::answers_at_once([&] { parsed = parse_mrk(pipe); }));
    ASSERT_FALSE(parsed);
    EXPECT_EQ(display_text(parsed.error()), "Файл не найден: " + pipe);
    for (const std::string& path : {pipe, std::string("/dev/zero")}) {
        auto v = validate_file(path);
        EXPECT_FALSE(v.valid) << path;
        EXPECT_EQ(lib::json_record::word_of(v.file_type), "unknown") << path;
        EXPECT_EQ(v.info, "Файл не найден: " + path);
    }
}

TEST_F(FileCommands, ValidateFileRows) {
    const std::string mrk_line =
        "1\t267313.9\t[2164]\t17,N\t-10,E\t193,V\t35.9,Lat\t139.9,Lon\t84.7,Ellh\t1.0, 1.2, "
        "2.7\t16,Q\n";
    // A version line followed by 80-space lines, stopping before the next 81-byte line would pass
    // 262144 bytes; resize then pads with spaces to exactly 262144. That is 0.25 MiB, shown as
    // 0.2.
    std::string obs_quarter =
        "     3.04           OBSERVATION DATA    M                   RINEX VERSION / TYPE\n";
    // Short lines after it: a line may be at most 64 KiB long.
    while (obs_quarter.size() + 81 < 262144)
        obs_quarter += std::string(80, ' ') + "\n";
    obs_quarter.resize(262144, ' ');
    auto nav = support::read_file(kNav);
    std::string nav_latin1 = *nav;
    // Puts a non-UTF-8 line right after the first header line, so the real nav file is no longer
    // recognised and is reported as unknown with a warning.
    nav_latin1.insert(nav_latin1.find('\n') + 1, "\xE9 COMMENT\n");
    struct Case {
        std::string path;
        bool valid;
        const char* type;
        std::string info;
        bool warned;
    };
    // The marks.txt body is 1536 bytes: 1536 - L hashes, a newline, and the record without its
    // first character (L - 1 bytes), so its info reads 1.5 KB.
    const Case cases[] = {
        {"/nonexistent/x.obs", false, "unknown", "Файл не найден: /nonexistent/x.obs", false},
        {write("empty.MRK", ""), false, "unknown", "Файл пуст (0 байт)", false},
        {write("Timestamp.MRK", mrk_line), true, "MRK", "1 меток камеры, модель: Unknown DJI Model",
         false},
        {write("bad.mrk", "OBSERVATION DATA\n"), false, "MRK",
         "Ошибка парсинга MRK: Failed to parse line 1: expected at least 13 fields, got 2", false},
        {write("marks.txt", std::string(1536 - mrk_line.size(), '#') + "\n" + mrk_line.substr(1)),
         true, "unknown", "1.5 КБ", true},
        {kRover, true, "RINEX OBS",
         "Наблюдения (1.2 МБ). Период: 2021-09-22 06:30:00 — 2021-09-22 06:35:59", false},
        {write("quarter.obs", obs_quarter), true, "RINEX OBS",
         "Наблюдения (0.2 МБ). Период наблюдений не определён", false},
        {kNav, true, "RINEX NAV", "321 эфемерид, в основном за 2021-09-22 (0.2 МБ)", false},
        {write("no_records.nav",
               "     3.04           N: GNSS NAV DATA    M: Mixed            RINEX VERSION / "
               "TYPE\r\n"),
         true, "RINEX NAV", "Период эфемерид не определён (0.0 МБ)", false},
        {write("latin1.21P", nav_latin1), true, "unknown", "182.6 КБ", true},
        {dir_.string(), true, "unknown", "", true},
    };
    // Every case checks validity, type and warnings. The info text is checked only where the case
    // gives one, so the directory row leaves it unchecked.
    for (const auto& c : cases) {
        auto v = validate_file(c.path);
        EXPECT_EQ(v.valid, c.valid) << c.path;
        EXPECT_EQ(lib::json_record::word_of(v.file_type), c.type) << c.path;
        if (!c.info.empty()) {
            EXPECT_EQ(v.info, c.info) << c.path;
        }
        EXPECT_EQ(v.warnings,
                  c.warned ? std::vector<std::string>{"Формат файла не распознан как RINEX или MRK"}
                           : std::vector<std::string>{})
            << c.path;
    }
}

}  // namespace
