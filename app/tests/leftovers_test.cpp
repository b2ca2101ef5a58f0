// The commands under a full disk and after kills: a cut solution is no
// result, killed writers leave nothing that stays, an export into a folder
// the user may not write works as a plain write did, and a file without line
// ends is no input.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "commands/export.hpp"
#include "commands/legal.hpp"
#include "commands/ppk/files.hpp"
#include "commands/ppk/job.hpp"
#include "commands/ppk/records.hpp"
#include "recording_app.hpp"
#include "support/files.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::RecordingApp;

const fs::path kData = TRELVANIS_SHARED_DATA;

struct Scratch {
    explicit Scratch(const std::string& stem)
        : path(fs::temp_directory_path() / fmt::format("{}_{}", stem, ::getpid())) {
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~Scratch() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    fs::path path;
};

// Sets an environment variable for the scope.
struct ScopedEnv {
    ScopedEnv(const char* name, const std::string& value) : name(name) {
        if (const char* old = std::getenv(name))
            previous = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (previous)
            ::setenv(name, previous->c_str(), 1);
        else
            ::unsetenv(name);
    }
    const char* name;
    std::optional<std::string> previous;
};

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder))
        out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// Runs body in a child killed at its first write beyond a byte (the size
// limit's signal at its default ends it as SIGKILL would, with no clean-up);
// the signal that ended it.
int killed_at_write(const std::function<void()>& body) {
    const pid_t child = ::fork();
    if (child == 0) {
        const rlimit size{1, 1};
        ::setrlimit(RLIMIT_FSIZE, &size);
        body();
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFSIGNALED(status) ? WTERMSIG(status) : -1;
}

commands::exporting::ExportRequest export_of(const fs::path& path) {
    commands::ppk::CameraPosEntry p;
    p.filename = "IMG_0001.JPG";
    p.latitude = 55.75;
    p.longitude = 37.6173;
    p.height = 150.0;
    p.std_n = 0.03;
    p.std_e = 0.04;
    p.std_d = 0.02;
    return {path.string(), std::vector<commands::ppk::CameraPosEntry>(1000, p)};
}

class FakeApp final : public lib::AppContext {
  public:
    fs::path resources;
    std::optional<fs::path> data;
    void emit(std::string_view, const std::string&) override {}
    fs::path resource_dir() const override { return resources; }
    std::optional<fs::path> data_dir() const override { return data; }
    std::string package_version() const override { return "0.3.0"; }
};

TEST(Leftovers, KilledExportAndAcceptanceLeaveNothingThatStays) {
    Scratch scratch("leftovers_commands");
    const fs::path csv = scratch.path / "export" / "cameras.csv";
    fs::create_directories(csv.parent_path());
    ASSERT_TRUE(commands::exporting::export_csv(export_of(csv)));
    FakeApp app;
    app.resources = scratch.path / "resources";
    app.data = scratch.path / "data";
    fs::create_directories(app.resources);
    ASSERT_TRUE(commands::legal::eula_accept(app));

    struct Case {
        const char* what;
        fs::path folder;
        std::function<void()> write;
        std::function<void()> clean;  // the next write, or the start's clean-up
    } cases[] = {
        {"export, cleaned by the next export", csv.parent_path(),
         [&] { (void)commands::exporting::export_csv(export_of(csv)); },
         [&] { ASSERT_TRUE(commands::exporting::export_csv(export_of(csv))); }},
        {"acceptance, cleaned at start", *app.data,
         [&] { (void)commands::legal::eula_accept(app); },
         [&] { commands::legal::remove_leftovers(app); }},
        {"acceptance, cleaned by the next acceptance", *app.data,
         [&] { (void)commands::legal::eula_accept(app); },
         [&] { ASSERT_TRUE(commands::legal::eula_accept(app)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto before = names_in(c.folder);
        ASSERT_EQ(killed_at_write(c.write), SIGXFSZ);
        ASSERT_EQ(names_in(c.folder).size(), before.size() + 1) << "the killed writer's temporary";
        c.clean();
        EXPECT_EQ(names_in(c.folder), before);
    }
}

// The export's folder is the user's: of what looks left behind, an export
// removes only its own name's temporaries, marked as the program's, whose
// process is gone. A killed export's temporary stays through an export to
// another name and goes with the next export to its own.
TEST(Leftovers, AnExportRemovesOnlyTheTemporariesOfItsOwnName) {
    Scratch scratch("leftovers_export_folder");
    const fs::path folder = scratch.path;
    const fs::path csv = folder / "cameras.csv";
    const pid_t ended = ::fork();
    ASSERT_GE(ended, 0);
    if (ended == 0)
        ::_exit(0);
    ::waitpid(ended, nullptr, 0);
    const std::vector<std::string> users = {
        ".notes.2024-01.tmp",
        fmt::format(".report.docx.{}-0.tmp", ended),
        fmt::format(".cameras.csv.{}-0.tmp", ended),
        fmt::format(".cameras.csv.{}-1.tmp", ::getpid()),
        fmt::format(".cameras.csv.trelvanis.{}-0.tmp", ended),
        fmt::format("cameras.csv.trelvanis-ppk.{}-0.tmp", ended),
        ".cameras.csv.trelvanis-ppk.tmp",
    };
    const std::string others = fmt::format(".other.csv.trelvanis-ppk.{}-0.tmp", ended);
    const std::string own = fmt::format(".cameras.csv.trelvanis-ppk.{}-3.tmp", ended);
    const auto long_ago = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
    for (const auto& name : users) {
        std::ofstream(folder / name) << "the user's";
        fs::last_write_time(folder / name, long_ago);
    }
    ASSERT_EQ(killed_at_write([&] { (void)commands::exporting::export_csv(export_of(csv)); }),
              SIGXFSZ);
    std::string killed;
    for (const auto& name : names_in(folder))
        if (std::find(users.begin(), users.end(), name) == users.end())
            killed = name;
    ASSERT_TRUE(killed.starts_with(".cameras.csv.trelvanis-ppk.")) << killed;
    for (const auto& name : {others, own}) {
        std::ofstream(folder / name) << "left over";
        fs::last_write_time(folder / name, long_ago);
    }

    ASSERT_TRUE(commands::exporting::export_csv(export_of(folder / "other.csv")));
    EXPECT_TRUE(fs::exists(folder / killed)) << "another name's export leaves it";
    EXPECT_TRUE(fs::exists(folder / own));
    EXPECT_FALSE(fs::exists(folder / others)) << "the other name's own";
    ASSERT_TRUE(commands::exporting::export_csv(export_of(csv)));
    EXPECT_FALSE(fs::exists(folder / killed));
    EXPECT_FALSE(fs::exists(folder / own));
    std::vector<std::string> expected = users;
    expected.push_back("cameras.csv");
    expected.push_back("other.csv");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names_in(folder), expected);
    for (const auto& name : users)
        EXPECT_EQ(support::read_file(folder / name).value(), "the user's") << name;
}

// A killed engine run leaves its folder in the temporary folder; the start's
// clean-up removes it.
TEST(Leftovers, KilledEngineRunFolderIsRemovedAtStart) {
    Scratch scratch("leftovers_engine");
    const fs::path temp = scratch.path / "tmp";
    fs::create_directories(temp);
    ScopedEnv tmpdir("TMPDIR", temp.string());
    const fs::path flight = kData / "flights/cssrlib-fujisawa-2021-09-22-kinematic";
    const fs::path inputs = scratch.path / "данные";
    fs::create_directories(inputs);
    for (const char* name : {"SEPT265G.21O", "3034265G.21O", "SEPT2650.21P"})
        fs::copy_file(flight / name, inputs / name);
    const rtklib::safe::InputFiles files{(inputs / "SEPT265G.21O").string(),
                                         (inputs / "3034265G.21O").string(),
                                         {(inputs / "SEPT2650.21P").string()},
                                         std::nullopt};
    ASSERT_EQ(killed_at_write([&] {
                  (void)commands::ppk::run_rtklib_task(models::config::PpkConfig{}, files);
              }),
              SIGXFSZ);
    ASSERT_EQ(names_in(temp).size(), 1u);
    EXPECT_TRUE(names_in(temp)[0].starts_with("ppk_work_"));
    commands::ppk::remove_leftovers();
    EXPECT_TRUE(names_in(temp).empty());
}

// The user may write the file but not its folder: no temporary can be made
// beside it, and the export writes the file in place as a plain write would.
// Tests run as root, whom no permission stops, so the export runs as nobody.
TEST(ExportFallback, FolderTheUserMayNotWrite) {
    Scratch scratch("export_in_place");
    const fs::path folder = scratch.path / "survey";
    fs::create_directories(folder);
    const fs::path csv = folder / "cameras.csv";
    const fs::path twin = folder / "cameras-twin.csv";
    ASSERT_TRUE(support::replace_file(csv, "an earlier, longer table\n"));
    ASSERT_EQ(::link(csv.c_str(), twin.c_str()), 0);
    const passwd* nobody = ::getpwnam("nobody");
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_NE(nobody, nullptr);
        ASSERT_EQ(::chown(csv.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    } else {
        fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    }
    auto request = export_of(csv);
    request.positions.resize(3);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (root && (::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0))
            ::_exit(2);
        auto answer = commands::exporting::export_csv(request);
        ::_exit(answer && *answer == "Экспортировано 3 позиций в " + csv.string() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    if (!root)
        fs::permissions(folder, fs::perms::owner_all);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::string line =
        "IMG_0001.JPG;55.75000000000000;37.61730000000000;150.0000;0.050;0.020\r\n";
    const auto written = support::read_file(csv);
    ASSERT_TRUE(written);
    EXPECT_EQ(written->size(), commands::exporting::to_cp1251(
                                   ";Широта;Долгота;Высота;Горизонтальная точность;Вертикальная "
                                   "точность\r\n")
                                       .size() +
                                   3 * line.size());
    EXPECT_TRUE(written->ends_with(line));
    EXPECT_EQ(support::read_file(twin).value(), *written) << "the hard link sees the new table";
    EXPECT_EQ(names_in(folder), (std::vector<std::string>{"cameras-twin.csv", "cameras.csv"}));
}

// Positions whose lines differ from export_of's: a table told apart from it.
commands::exporting::ExportRequest table_of(const fs::path& path, const char* stem,
                                            std::size_t count) {
    auto request = export_of(path);
    request.positions.resize(count, request.positions.front());
    for (std::size_t i = 0; i < count; ++i)
        request.positions[i].filename = fmt::format("{}_{:06}.JPG", stem, i);
    return request;
}

// The export written in place, killed at random moments from its first change
// of the file on: the file is then the old table, the new one, or one whose
// first line is no header, never new rows over old ones under a header. For
// each length of the new table against the old, kills go on until a few have
// landed mid-write (a cut file), so that the middle was reached.
TEST(ExportFallback, AKilledInPlaceExportIsNeverAWholeLookingMix) {
    Scratch scratch("export_in_place_kill");
    const fs::path folder = scratch.path / "survey";
    fs::create_directories(folder);
    const fs::path csv = folder / "cameras.csv";
    const passwd* nobody = ::getpwnam("nobody");
    const bool root = ::geteuid() == 0;
    ASSERT_TRUE(!root || nobody != nullptr);
    const std::string header = commands::exporting::to_cp1251(
        ";Широта;Долгота;Высота;Горизонтальная точность;Вертикальная точность\r\n");
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE(fmt::format("seed {}", seed));
    std::mt19937 random(seed);

    const struct {
        const char* what;
        std::size_t old_rows, new_rows;
    } cases[] = {{"a shorter table over a longer one", 60000, 40000},
                 {"a longer table over a shorter one", 40000, 60000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto old_request = table_of(csv, "OLD", c.old_rows);
        const auto new_request = table_of(csv, "NEW", c.new_rows);
        // The new table's bytes, as an export where nothing stops it writes them.
        const fs::path reference = scratch.path / "reference.csv";
        ASSERT_TRUE(commands::exporting::export_csv(table_of(reference, "NEW", c.new_rows)));
        const std::string new_table = support::read_file(reference).value();
        ASSERT_TRUE(commands::exporting::export_csv(old_request));
        const std::string old_table = support::read_file(csv).value();
        ASSERT_TRUE(old_table.starts_with(header) && new_table.starts_with(header));

        // One run, killed `delay` after the export first changed the file
        // (never, when none): how long the writing took when not killed.
        auto run = [&](std::optional<std::chrono::microseconds> delay) {
            EXPECT_TRUE(support::replace_file(csv, old_table));
            if (root) {
                EXPECT_EQ(::chown(csv.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
            } else {
                fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
            }
            // Old times, so that the export's first change shows.
            const timespec long_ago[2] = {{1000000000, 0}, {1000000000, 0}};
            EXPECT_EQ(::utimensat(AT_FDCWD, csv.c_str(), long_ago, 0), 0);
            struct stat before {};
            EXPECT_EQ(::stat(csv.c_str(), &before), 0);
            const pid_t child = ::fork();
            if (child == 0) {
                if (root && (::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0))
                    ::_exit(2);
                ::_exit(commands::exporting::export_csv(new_request) ? 0 : 1);
            }
            int status = 0;
            bool ended = false;
            while (!ended) {
                struct stat now {};
                if (::stat(csv.c_str(), &now) == 0 &&
                    (now.st_size != before.st_size || now.st_mtim.tv_sec != long_ago[1].tv_sec))
                    break;
                ended = ::waitpid(child, &status, WNOHANG) == child;
            }
            const auto changed = std::chrono::steady_clock::now();
            if (delay && !ended) {
                std::this_thread::sleep_for(*delay);
                ::kill(child, SIGKILL);
            }
            if (!ended)
                ::waitpid(child, &status, 0);
            if (!root)
                fs::permissions(folder, fs::perms::owner_all);
            EXPECT_TRUE(delay || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << status;
            return std::chrono::duration_cast<std::chrono::microseconds>(
                std::chrono::steady_clock::now() - changed);
        };
        const auto writing = run(std::nullopt);
        ASSERT_EQ(support::read_file(csv).value(), new_table);

        int cut = 0, old_seen = 0, new_seen = 0, runs = 0;
        for (; cut < 5 && runs < 200; ++runs) {
            std::uniform_int_distribution<long> at(0, writing.count() * 3 / 2);
            run(std::chrono::microseconds(at(random)));
            const std::string left = support::read_file(csv).value();
            // The room for a longer table is reserved first: the old table
            // with zeros after it, and none of the new rows yet.
            const bool old_reserved =
                left.starts_with(old_table) &&
                left.find_first_not_of('\0', old_table.size()) == std::string::npos;
            if (old_reserved) {
                ++old_seen;
            } else if (left == new_table) {
                ++new_seen;
            } else {
                ++cut;
                ASSERT_FALSE(left.starts_with(header))
                    << "a file under the header that is neither table, run " << runs;
            }
        }
        RecordProperty(fmt::format("{} old/new/cut", c.new_rows),
                       fmt::format("{}/{}/{}", old_seen, new_seen, cut));
        EXPECT_GE(cut, 1) << "no kill landed mid-write in " << runs << " runs";
    }
}

// The job of a real flight whose solution the engine could not write whole
// (a file-size limit in a child, the limit's signal ignored, so that writes
// beyond it fail with EFBIG as on a full disk): its own text, naming the
// folder, and nothing beside the rover.
TEST(CutSolution, TheJobFailsWithItsOwnText) {
    Scratch scratch("cut_solution_job");
    const fs::path temp = scratch.path / "tmp";
    fs::create_directories(temp);
    ScopedEnv tmpdir("TMPDIR", temp.string());
    const fs::path flight = kData / "flights/cssrlib-fujisawa-2021-09-22-kinematic";
    const fs::path inputs = scratch.path / "flight";
    fs::create_directories(inputs);
    for (const char* name : {"SEPT265G.21O", "3034265G.21O", "SEPT2650.21P"})
        fs::copy_file(flight / name, inputs / name);
    std::ofstream(inputs / "flight.MRK", std::ios::binary)
        << "1\t282630.5\t[2176]\t0,N\t0,E\t0,V\t35.342058,Lat\t139.521986,Lon\t84.7,Ellh\n";
    commands::ppk::PpkRequest request{(inputs / "SEPT265G.21O").string(),
                                      (inputs / "3034265G.21O").string(),
                                      {(inputs / "SEPT2650.21P").string()},
                                      (inputs / "flight.MRK").string(),
                                      {},
                                      {},
                                      {},
                                      {},
                                      {},
                                      {}};
    const std::string expected = fmt::format(
        "Не хватило места на диске: RTKLIB не смог полностью записать решение в папку {}.\n\n"
        "Результат обработки не получен. Освободите место на диске и запустите обработку "
        "снова.\n\nТехнические детали: File too large (os error 27)",
        temp.string());
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipe_fds[0]);
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit size{16 * 1024, 16 * 1024};
        ::setrlimit(RLIMIT_FSIZE, &size);
        RecordingApp app;
        auto result = commands::ppk::run_ppk(app, request);
        const std::string answer = result ? std::string("done") : display_text(result.error());
        (void)::write(pipe_fds[1], answer.data(), answer.size());
        ::_exit(0);
    }
    ::close(pipe_fds[1]);
    std::string answer;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;)
        answer.append(buffer, static_cast<std::size_t>(n));
    ::close(pipe_fds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_EQ(answer, expected);
    EXPECT_FALSE(fs::exists(inputs / "solution.pos"));
    EXPECT_FALSE(fs::exists(inputs / "solution.trace"));
}

// A file of 2 GiB without any line end (sparse, so it costs no disk) is no
// RINEX and no event file, and finding out reads a block of it.
TEST(LineBound, FileCommandsOnAFileWithoutLineEnds) {
    Scratch scratch("line_bound_commands");
    for (const char* name : {"zeros.obs", "zeros.MRK"}) {
        const fs::path path = scratch.path / name;
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, off_t{2} << 30), 0);
        ::close(fd);
    }
    const auto obs = commands::ppk::validate_file((scratch.path / "zeros.obs").string());
    EXPECT_TRUE(obs.valid);
    EXPECT_EQ(lib::json_record::word_of(obs.file_type), "unknown");
    EXPECT_EQ(obs.info, "2097152.0 КБ");
    EXPECT_EQ(obs.warnings,
              (std::vector<std::string>{"Формат файла не распознан как RINEX или MRK"}));
    const auto mrk = commands::ppk::validate_file((scratch.path / "zeros.MRK").string());
    EXPECT_FALSE(mrk.valid);
    EXPECT_EQ(mrk.info,
              "Ошибка парсинга MRK: Failed to parse line 1: line longer than 65536 bytes");
    auto parsed = commands::ppk::parse_mrk((scratch.path / "zeros.MRK").string());
    ASSERT_FALSE(parsed);
    EXPECT_EQ(display_text(parsed.error()),
              "Ошибка в строке 1 MRK файла: line longer than 65536 bytes. Файл повреждён или "
              "имеет нестандартный формат.");
}

}  // namespace
