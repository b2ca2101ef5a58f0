// Tile lookups from several threads on a generated archive with leaf
// directories, against the pmtiles npm reader on the same archive and the same
// tiles in the same run. Prints the ratio (reference time per lookup divided
// by ours).

#include <benchmark/benchmark.h>

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include "maps/pmtiles.hpp"
#include "maps/pmtiles_writer.hpp"

namespace {

namespace fs = std::filesystem;
using Zxy = std::tuple<std::uint8_t, std::uint32_t, std::uint32_t>;

// Built once and shared by every benchmark thread: the temporary directory, the archive, the
// lookup list the npm reader reads, the same lookups in memory, and the open reader.
struct Fixture {
    fs::path dir;
    fs::path archive;
    fs::path list;
    std::vector<Zxy> lookups;
    std::shared_ptr<const maps::pmtiles::Pmtiles> reader;
};

Fixture& fixture() {
    // A function-local static, so the archive is generated on the first call only, and later calls
    // from main and from each benchmark thread get the same fixture.
    static Fixture f = [] {
        Fixture f;
        // mkdtemp replaces the trailing XXXXXX in place, so the template must be a writable
        // buffer, hence data() on a string.
        std::string tmpl = (fs::temp_directory_path() / "maps-bench-XXXXXX").string();
        f.dir = ::mkdtemp(tmpl.data());
        f.archive = f.dir / "region.pmtiles";
        f.list = f.dir / "lookups.txt";
        // A region of about 8 by 5 degrees, zoom 0 to 12, tiles of irregular
        // size as real vector tiles are: enough entries that the root moves
        // into leaf directories.
        maps::pmtiles::Writer w;
        // A fixed seed makes the tile bodies and the lookup order the same in every run.
        std::mt19937 rng(42);
        std::vector<Zxy> all;
        for (int z = 0; z <= 12; ++z) {
            double n = std::ldexp(1.0, z);
            auto col = [&](double lon) {
                // Slippy-map column: at zoom 12, n is 4096, so longitude 34 gives 2434 and 42
                // gives 2525.
                return static_cast<std::uint32_t>((lon + 180) / 360 * n);
            };
            auto row = [&](double lat) {
                double r = lat * M_PI / 180;
                return static_cast<std::uint32_t>((1 - std::asinh(std::tan(r)) / M_PI) / 2 * n);
            };
            for (auto x = col(34.0); x <= col(42.0); ++x) {
                // Rows grow southward, so the northern edge at 56 degrees gives the smaller row
                // and the loop runs to 51.
                for (auto y = row(56.0); y <= row(51.0); ++y) {
                    std::string body = fmt::format("{}/{}/{}", z, x, y);
                    // Each body starts with its own z/x/y text and is padded with 0 to 599 copies
                    // of one random letter, so sizes vary.
                    body.append(rng() % 600, static_cast<char>('a' + rng() % 26));
                    w.add_tile(static_cast<std::uint8_t>(z), x, y, std::move(body));
                    all.emplace_back(static_cast<std::uint8_t>(z), x, y);
                }
            }
        }
        if (!w.write(f.archive)) {
            std::fprintf(stderr, "cannot write %s\n", f.archive.c_str());
            std::exit(1);
        }
        std::shuffle(all.begin(), all.end(), rng);
        // Caps the list at 20000 lookups, so both readers cycle over the same shuffled subset.
        all.resize(std::min<std::size_t>(all.size(), 20000));
        f.lookups = all;
        // The npm reader gets the same lookups in the same order through this text file, one "z x
        // y" per line.
        std::ofstream out(f.list);
        for (auto [z, x, y] : f.lookups) {
            out << int(z) << ' ' << x << ' ' << y << '\n';
        }
        auto opened = maps::pmtiles::Pmtiles::open(f.archive);
        if (!opened) {
            std::fprintf(stderr, "%s\n", display_text(opened.error()).c_str());
            std::exit(1);
        }
        f.reader = *opened;
        std::fprintf(
            stderr,
            "archive: %zu tiles looked up of %zu bytes, root of %zu entries (leaf pointers: %s)\n",
            f.lookups.size(), static_cast<std::size_t>(fs::file_size(f.archive)),
            f.reader->root().size(), f.reader->root().front().run_length == 0 ? "yes" : "no");
        return f;
    }();
    return f;
}

// The pmtiles npm reader's time per lookup over the same list, warm.
double reference_ns_per_lookup() {
    const Fixture& f = fixture();
    const fs::path js = MAPS_JS_DIR;
    std::string cmd = fmt::format("'{}' '{}' bench '{}' '{}' 5", NODE_EXECUTABLE,
                                  (js / "tiles.mjs").string(), f.archive.string(), f.list.string());
    FILE* p = ::popen(cmd.c_str(), "r");
    double ns = -1;
    if (p) {
        char word[64];
        // The script's output is read as one word followed by nanoseconds. Anything else leaves
        // -1, which main reports as the reader not having run.
        if (std::fscanf(p, "%63s %lf", word, &ns) != 2) {
            ns = -1;
        }
        ::pclose(p);
    }
    return ns;
}

void BM_TileLookup(benchmark::State& state) {
    const Fixture& f = fixture();
    // Each thread starts 997 entries further into the list, so threads do not walk the same tiles
    // in step.
    std::size_t i = static_cast<std::size_t>(state.thread_index()) * 997;
    for (auto _ : state) {
        auto [z, x, y] = f.lookups[i++ % f.lookups.size()];
        auto t = f.reader->tile(z, x, y);
        // Every listed tile was written to the archive, so both an error and a missing tile mean
        // the lookup is broken.
        if (!t || !t->has_value()) {
            state.SkipWithError("lookup failed");
            break;
        }
        benchmark::DoNotOptimize(t);
    }
    state.SetItemsProcessed(state.iterations());
}
// Real time, so items_per_second counts lookups across all threads per wall-clock second.
BENCHMARK(BM_TileLookup)->Threads(1)->Threads(4)->Threads(8)->UseRealTime();

// Keeps the throughput of each run to set against the reference.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    // Plain text: the ratios below are read from logs.
    RatioReporter() : ConsoleReporter(OO_Tabular) {}
    std::vector<std::pair<int, double>> ns_per_lookup;  // threads, ns
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& r : runs) {
            auto it = r.counters.find("items_per_second");
            if (it != r.counters.end() && it->second.value > 0) {
                // Wall-clock time per lookup at that thread count. For example, 2,000,000 items
                // per second gives 500 ns.
                ns_per_lookup.emplace_back(static_cast<int>(r.threads), 1e9 / it->second.value);
            }
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // The archive is built before timing starts, and the reference reader needs it to exist.
    fixture();
    const double reference = reference_ns_per_lookup();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (reference <= 0) {
        std::printf("pmtiles npm reader did not run (run scripts/setup.sh)\n");
    } else {
        std::printf("pmtiles npm reader: %.0f ns per lookup (one event loop)\n", reference);
        for (auto [threads, ns] : reporter.ns_per_lookup) {
            std::printf(
                "ours, %d thread(s): %.0f ns per lookup, %.1fx faster than the npm reader\n",
                threads, ns, reference / ns);
        }
    }
    std::error_code ec;
    // The error_code overload keeps a failed cleanup from throwing at exit.
    fs::remove_all(fixture().dir, ec);
    benchmark::Shutdown();
    return 0;
}
