// run_postpos against the engine's own rnx2rtkp (b34L from the same tree,
// unchanged) with the same options on the same real flights: wall time ratio ours / reference
// ("ratio"), the same for processor time ("cpu_ratio", steadier on a loaded machine) and peak
// memory of each. The scratch copies live in a folder of the run, removed when it ends.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "../tests/rtklib_test_support.hpp"
#include "rtklib/safe.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using rtklib::safe::InputFiles;

struct Dataset {
    const char* name;
    const char* folder;
    std::vector<const char*> files;  // rover, base, navigation
};

const Dataset kDatasets[] = {
    {"m8p",
     "nuig-doughiska-2018-10-09-m8p-kinematic",
     {"rover-20181009-1221.obs", "base-20181009-1220.obs", "rover-20181009-1221.nav",
      "base-20181009-1220.nav"}},
    {"fujisawa",
     "cssrlib-fujisawa-2021-09-22-kinematic",
     {"SEPT265G.21O", "3034265G.21O", "SEPT2650.21P"}},
};

// A writable copy of the data set (the shared data are read-only and the
// engine writes its solution beside the rover).
InputFiles prepare(const Dataset& d, const fs::path& folder) {
    fs::create_directories(folder);
    std::vector<std::string> paths;
    for (const char* f : d.files) {
        fs::path target = folder / f;
        fs::copy_file(fs::path(TRELVANIS_SHARED_DATA) / "flights" / d.folder / f, target,
                      fs::copy_options::overwrite_existing);
        paths.push_back(target.string());
    }
    return InputFiles{paths[0], paths[1], std::vector<std::string>(paths.begin() + 2, paths.end()),
                      std::nullopt};
}

// Peak resident memory of a process in MB ("VmHWM"), 0 when unreadable.
double peak_mb(const std::string& pid) {
    std::ifstream status("/proc/" + pid + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    }
    return 0.0;
}

// Starts counting this process's peak afresh (Linux: "5" to clear_refs).
void reset_own_peak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

double seconds(const timeval& t) {
    return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6;
}

// User and system time of this thread so far, which runs the engine.
double own_cpu() {
    rusage ru{};
    getrusage(RUSAGE_THREAD, &ru);
    return seconds(ru.ru_utime) + seconds(ru.ru_stime);
}

// Each iteration runs the reference (not timed) and then ours (timed); the
// ratio counter is ours / reference over all iterations.
void BM_PostposVsRnx2rtkp(benchmark::State& state, const Dataset* d) {
    const rtklib_test::ScratchDir scratch;
    InputFiles files = prepare(*d, scratch / (std::string("ours_") + d->name));
    fs::path folder = scratch / (std::string("reference_") + d->name);
    InputFiles ref_files = prepare(*d, folder);
    fs::path conf = folder / "reference.conf";
    // The job's default options, with the base position from the RINEX header.
    const rtklib_test::PpkConfig defaults;
    std::ofstream(conf) << rtklib_test::reference_options(
        defaults, true, rtklib_test::ReferenceBase::Header, defaults.antenna_delta,
        (folder / "rnx2rtkp.trace").string());
    // With the trace at level 2, as the program writes it.
    std::vector<std::string> args{RNX2RTKP_PATH,
                                  "-x",
                                  "2",
                                  "-k",
                                  conf.string(),
                                  "-o",
                                  (folder / "reference.pos").string(),
                                  ref_files.rover,
                                  ref_files.base};
    for (const auto& n : ref_files.nav)
        args.push_back(n);
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    using Clock = std::chrono::steady_clock;
    Clock::duration ours{}, reference{};
    double reference_peak = 0.0, ours_peak = 0.0, reference_cpu = 0.0, ours_cpu = 0.0;
    std::size_t epochs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        auto t0 = Clock::now();
        pid_t pid = 0;
        int rc = posix_spawn(&pid, RNX2RTKP_PATH, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) {
            state.SkipWithError("cannot start rnx2rtkp");
            return;
        }
        // The child's own peak: rusage would report ours, inherited through the spawn.
        int status = 0;
        rusage ru{};
        while (wait4(pid, &status, WNOHANG, &ru) == 0) {
            reference_peak = std::max(reference_peak, peak_mb(std::to_string(pid)));
            usleep(2000);
        }
        reference += Clock::now() - t0;
        reference_cpu += seconds(ru.ru_utime) + seconds(ru.ru_stime);
        state.ResumeTiming();

        reset_own_peak();
        double c1 = own_cpu();
        auto t1 = Clock::now();
        auto points = rtklib::safe::run_postpos(models::config::PpkConfig{}, files);
        ours += Clock::now() - t1;
        ours_cpu += own_cpu() - c1;
        ours_peak = std::max(ours_peak, peak_mb("self"));
        if (!points) {
            state.SkipWithError(rtklib::safe::display_text(points.error()).c_str());
            return;
        }
        epochs = points->size();
    }
    auto ms = [](Clock::duration d) {
        return std::chrono::duration<double, std::milli>(d).count();
    };
    double n = static_cast<double>(state.iterations());
    state.counters["epochs"] = static_cast<double>(epochs);
    state.counters["ours_ms"] = ms(ours) / n;
    state.counters["rnx2rtkp_ms"] = ms(reference) / n;
    state.counters["ratio"] = ms(ours) / ms(reference);
    state.counters["cpu_ratio"] = ours_cpu / reference_cpu;
    state.counters["ours_peak_MB"] = ours_peak;
    state.counters["rnx2rtkp_peak_MB"] = reference_peak;
}

// Enough turns that a busy machine's swings even out between the two.
BENCHMARK_CAPTURE(BM_PostposVsRnx2rtkp, m8p, &kDatasets[0])
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK_CAPTURE(BM_PostposVsRnx2rtkp, fujisawa, &kDatasets[1])
    ->Unit(benchmark::kMillisecond)
    ->Iterations(8);

}  // namespace
