// The quick looks into RINEX files that come before the engine run, on a large
// observation file: validate_file, and the job's checks (run_ppk up to its
// event file, which is refused, so the engine never runs), against a plain
// read of the same cached file (read() into a 128 KiB buffer, as cat does)
// and against `cat FILE > /dev/null` itself, in the same run. Every step runs
// in a child process of its own, so that its peak memory (ru_maxrss) is its
// own; its time is the best of three runs, after a read that puts the file in
// the page cache.
//
// The file is made from the Fujisawa rover flight by repeating its epochs
// with advancing times, in a folder of the build tree. Two files of the same
// size show the line bound: one without any line end (sparse, of zero
// bytes), which is no RINEX and no event file, and a copy of the
// observations with CR-only line ends, which reads line by line.
//
//   rinex-scan-bench [MiB of observations, default 300] [folder]

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "commands/ppk/files.hpp"
#include "commands/ppk/job.hpp"
#include "commands/ppk/records.hpp"
#include "support/files.hpp"
#include "support/text.hpp"

namespace {

namespace fs = std::filesystem;
namespace cp = commands::ppk;

const fs::path kData = TRELVANIS_SHARED_DATA;
const fs::path kFlight = kData / "flights/cssrlib-fujisawa-2021-09-22-kinematic";
const fs::path kRefusedMrk =
    kData / "mrk/mavic3-provo-2026-02-28-no-gnss-time/DJI_202602281053_016_ElmA60H90_Timestamp.MRK";

class QuietApp final : public lib::AppContext {
  public:
    void emit(std::string_view, const std::string&) override {}
    fs::path resource_dir() const override { return "resources"; }
    std::optional<fs::path> data_dir() const override { return std::nullopt; }
    std::string package_version() const override { return "0.3.0"; }
};

void must(bool ok, const std::string& what) {
    if (!ok) {
        std::fprintf(stderr, "%s\n", what.c_str());
        std::exit(1);
    }
}

// Days since 1970-01-01 of a civil date, and back (proleptic Gregorian).
long days_from_civil(long y, unsigned m, unsigned d) {
    y -= m <= 2;
    const long era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long>(doe) - 719468;
}

void civil_from_days(long z, long& y, unsigned& m, unsigned& d) {
    z += 719468;
    const long era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<long>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
}

// The epoch line "> 2021 09 22 06 30  0.0000000  0 19" moved on by whole seconds.
std::string shifted_epoch(std::string_view line, long seconds) {
    const long y = std::strtol(std::string(line.substr(2, 4)).c_str(), nullptr, 10);
    const auto mo =
        static_cast<unsigned>(std::strtoul(std::string(line.substr(7, 2)).c_str(), nullptr, 10));
    const auto d =
        static_cast<unsigned>(std::strtoul(std::string(line.substr(10, 2)).c_str(), nullptr, 10));
    const long h = std::strtol(std::string(line.substr(13, 2)).c_str(), nullptr, 10);
    const long mi = std::strtol(std::string(line.substr(16, 2)).c_str(), nullptr, 10);
    const long s = std::strtol(std::string(line.substr(19, 2)).c_str(), nullptr, 10);
    long t = days_from_civil(y, mo, d) * 86400 + h * 3600 + mi * 60 + s + seconds;
    long ny = 0;
    unsigned nm = 0, nd = 0;
    civil_from_days(t / 86400, ny, nm, nd);
    t %= 86400;
    return fmt::format("> {:04} {:02} {:02} {:02} {:02} {:02}{}", ny, nm, nd, t / 3600, t / 60 % 60,
                       t % 60, line.substr(21));
}

// The rover's header, then its body again and again, each copy later by the
// flight's length, until the file holds `bytes`.
std::uint64_t build_observations(const fs::path& path, std::uint64_t bytes) {
    auto text = support::read_file(kFlight / "SEPT265G.21O");
    must(bool(text), "cannot read the rover flight");
    const std::size_t end = text->find("END OF HEADER");
    const std::size_t body_start = text->find('\n', end) + 1;
    const std::string_view header(text->data(), body_start);
    const std::string_view body(text->data() + body_start, text->size() - body_start);
    std::vector<std::string_view> lines = support::lines(body);
    std::size_t epochs = 0;
    for (auto l : lines)
        epochs += !l.empty() && l[0] == '>';
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << header;
    std::uint64_t written = header.size();
    std::string block;
    for (long copy = 0; written < bytes; ++copy) {
        block.clear();
        for (auto l : lines) {
            if (!l.empty() && l[0] == '>')
                block += shifted_epoch(l, copy * static_cast<long>(epochs));
            else
                block += l;
            block += '\n';
        }
        out << block;
        written += block.size();
    }
    must(bool(out), "cannot write " + path.string());
    return written;
}

// The flight's navigation file with its GPS records only: the rover's
// Galileo and QZSS then lack ephemerides, and the job also counts satellites.
void build_gps_only_nav(const fs::path& path) {
    auto nav = support::read_file(kFlight / "SEPT2650.21P");
    must(bool(nav), "cannot read the navigation file");
    std::string out;
    bool header = true, keep = true;
    for (auto line : support::lines(*nav)) {
        if (header) {
            out += std::string(line) + "\n";
            header = line.find("END OF HEADER") == std::string_view::npos;
            continue;
        }
        if (!line.empty() && line[0] != ' ')
            keep = line[0] == 'G';
        if (keep)
            out += std::string(line) + "\n";
    }
    must(bool(support::replace_file(path, out)), "cannot write " + path.string());
}

// A file of the size without any line end, costing no disk.
void build_no_line_end(const fs::path& path, std::uint64_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    must(fd >= 0 && ::ftruncate(fd, static_cast<off_t>(size)) == 0, "cannot make " + path.string());
    ::close(fd);
}

// The file with every LF turned into a CR.
void build_cr_only(const fs::path& from, const fs::path& to) {
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    std::string chunk(1 << 20, '\0');
    while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || in.gcount() > 0) {
        const auto n = static_cast<std::size_t>(in.gcount());
        std::replace(chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(n), '\n', '\r');
        out.write(chunk.data(), static_cast<std::streamsize>(n));
    }
    must(bool(out), "cannot write " + to.string());
}

void plain_read(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    must(fd >= 0, "cannot open " + path.string());
    static char buffer[128 * 1024];
    while (::read(fd, buffer, sizeof buffer) > 0) {
    }
    ::close(fd);
}

struct Measure {
    double seconds = 0.0;   // best of three
    double peak_mib = 0.0;  // the child's ru_maxrss, the largest of the three
};

// One run of step in a child process: its time (written back through a pipe)
// and its peak resident memory.
Measure in_child(const std::function<void()>& step) {
    int fds[2];
    must(::pipe(fds) == 0, "pipe");
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    must(pid >= 0, "fork");
    if (pid == 0) {
        ::close(fds[0]);
        const auto start = std::chrono::steady_clock::now();
        step();
        const double s =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ssize_t ignored = ::write(fds[1], &s, sizeof s);
        (void)ignored;
        ::_exit(0);
    }
    ::close(fds[1]);
    Measure m;
    must(::read(fds[0], &m.seconds, sizeof m.seconds) == sizeof m.seconds, "child failed");
    ::close(fds[0]);
    int status = 0;
    struct rusage usage {};
    must(::wait4(pid, &status, 0, &usage) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0,
         "child failed");
    m.peak_mib = static_cast<double>(usage.ru_maxrss) / 1024.0;
    return m;
}

Measure best_of_three(const std::function<void()>& step) {
    Measure best{1e300, 0.0};
    for (int i = 0; i < 3; ++i) {
        const Measure m = in_child(step);
        best.seconds = std::min(best.seconds, m.seconds);
        best.peak_mib = std::max(best.peak_mib, m.peak_mib);
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    const std::uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 300;
    const fs::path dir = argc > 2 ? fs::path(argv[2]) : fs::path(RINEX_SCAN_BENCH_DIR);
    fs::create_directories(dir);
    const fs::path big = dir / "repeated.21O";
    const fs::path gps_only = dir / "gps_only.21P";
    const std::uint64_t size = build_observations(big, mib << 20);
    build_gps_only_nav(gps_only);
    const fs::path no_end = dir / "no_line_end.MRK";
    const fs::path cr_only = dir / "cr_only.21O";
    build_no_line_end(no_end, size);
    const fs::path no_end_obs = dir / "no_line_end.21O";  // the same file, for the RINEX scanner
    fs::remove(no_end_obs);
    fs::create_hard_link(no_end, no_end_obs);
    build_cr_only(big, cr_only);
    std::printf("observations: %s, %.0f MiB\n", big.c_str(), static_cast<double>(size) / (1 << 20));

    const cp::PpkRequest all_present{big.string(),
                                     (kFlight / "3034265G.21O").string(),
                                     {(kFlight / "SEPT2650.21P").string()},
                                     kRefusedMrk.string(),
                                     {},
                                     {},
                                     {},
                                     {},
                                     {},
                                     {}};
    cp::PpkRequest missing = all_present;
    missing.nav_files = {gps_only.string()};

    // The answers, once, so that a step that stopped early would show.
    std::printf("validate_file: %s\n", cp::validate_file(big.string()).info.c_str());
    std::printf("validate_file, CR-only line ends: %s\n",
                cp::validate_file(cr_only.string()).info.c_str());
    std::printf("parse_mrk, no line end: %s\n",
                cp::display_text(cp::parse_mrk(no_end.string()).error()).c_str());
    QuietApp app;
    auto present_answer = cp::run_ppk(app, all_present);
    auto missing_answer = cp::run_ppk(app, missing);
    must(!present_answer &&
             cp::display_text(present_answer.error()).rfind("Ошибка парсинга MRK", 0) == 0,
         "the checks with every constellation present did not reach the event file");
    must(!missing_answer && cp::display_text(missing_answer.error())
                                    .rfind("В навигационных файлах не хватает", 0) == 0,
         "the checks with constellations missing did not fail on them");

    plain_read(big);  // into the page cache
    const Measure idle = best_of_three([] {});
    const Measure reference = best_of_three([&] { plain_read(big); });
    const std::string cat_command = fmt::format("cat '{}' > /dev/null", big.string());
    const Measure cat = best_of_three([&] { must(std::system(cat_command.c_str()) == 0, "cat"); });
    const Measure validate =
        best_of_three([&] { must(cp::validate_file(big.string()).valid, "validate_file"); });
    const Measure validate_cr =
        best_of_three([&] { must(cp::validate_file(cr_only.string()).valid, "validate_file"); });
    const Measure validate_no_end =
        best_of_three([&] { must(!cp::validate_file(no_end.string()).valid, "validate_file"); });
    const Measure validate_no_end_obs =
        best_of_three([&] { must(cp::validate_file(no_end_obs.string()).valid, "validate_file"); });
    const Measure mrk_no_end = best_of_three([&] { must(!cp::parse_mrk(no_end.string()), "mrk"); });
    const Measure checks = best_of_three([&] {
        QuietApp quiet;
        auto answer = cp::run_ppk(quiet, all_present);
        must(!answer, "the job went on");
    });
    const Measure checks_missing = best_of_three([&] {
        QuietApp quiet;
        auto answer = cp::run_ppk(quiet, missing);
        must(!answer, "the job went on");
    });

    auto row = [&](const char* what, const Measure& m) {
        std::printf("%-46s %8.3f s  %7.0f MiB/s  %5.2f x plain read  peak %6.1f MiB\n", what,
                    m.seconds, static_cast<double>(size) / (1 << 20) / m.seconds,
                    m.seconds / reference.seconds, m.peak_mib);
    };
    std::printf("child process doing nothing: peak %.1f MiB\n", idle.peak_mib);
    row("plain read, 128 KiB buffer (reference)", reference);
    row("cat FILE > /dev/null (shell and cat included)", cat);
    row("validate_file", validate);
    row("validate_file, CR-only line ends", validate_cr);
    row("validate_file, no line end (.MRK)", validate_no_end);
    row("validate_file, no line end (.21O)", validate_no_end_obs);
    row("parse_mrk, no line end", mrk_no_end);
    row("job checks, every constellation present", checks);
    row("job checks, constellations missing", checks_missing);
    std::error_code ec;
    fs::remove(big, ec);
    fs::remove(gps_only, ec);
    fs::remove(no_end, ec);
    fs::remove(no_end_obs, ec);
    fs::remove(cr_only, ec);
    return 0;
}
