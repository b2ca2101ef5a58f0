// What a maps command costs with a saved catalogue, and what a crafted
// archive costs its import. maps_state (which every maps command answers
// with) is timed with the real catalogue saved and with the hostile ones a
// server could send before they were refused (100,000 rows; a key nested 2.5
// million deep); the reference is one whole parse of the same text, which
// every call used to make twice. An import of 64 leaf directories crafted to
// inflate a thousandfold is timed against the import of a real region.
//
//   maps-state-bench [SHARED_DATA]
// TRELVANIS_BENCH_SHORT=1: fewer calls, rows, levels and leaves.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "../../../libs/maps/tests/crafted_archive.hpp"
#include "commands/offline_maps/import.hpp"
#include "commands/offline_maps/state.hpp"
#include "support/files.hpp"

namespace {

namespace fs = std::filesystem;
using namespace commands::offline_maps;

// Seconds per call, the best of `rounds` rounds of `calls` calls.
double per_call(int rounds, int calls, const std::function<void()>& step) {
    double best = 1e300;
    for (int r = 0; r < rounds; ++r) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < calls; ++i) {
            step();
        }
        const double s =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        best = std::min(best, s / calls);
    }
    return best;
}

void must(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "%s failed\n", what);
        std::exit(1);
    }
}

// `rows` copies of the first region row of the catalogue text, under its date.
std::string many_rows(const Catalog& real, std::size_t rows) {
    std::string row = lib::json_record::write(real.regions.front());
    std::string out = fmt::format(R"({{"built":"{}","regions":[)", real.built);
    for (std::size_t i = 0; i < rows; ++i) {
        out += i ? "," : "";
        out += row;
    }
    return out + "]}";
}

}  // namespace

int main(int argc, char** argv) {
    const bool short_mode = std::getenv("TRELVANIS_BENCH_SHORT") != nullptr;
    const fs::path shared = argc > 1 ? fs::path(argv[1]) : fs::path(TRELVANIS_SHARED_DATA);
    std::string tmpl = (fs::temp_directory_path() / "maps-state-bench-XXXXXX").string();
    const fs::path dir = ::mkdtemp(tmpl.data());
    const fs::path folder = dir / "maps";
    fs::create_directories(folder);

    MapsConfig config = MapsConfig::built_in();
    config.server_bases.clear();
    const std::string real_text = config.builtin_catalog;
    auto real = parse_catalog(real_text);
    must(bool(real), "the built-in catalogue");
    auto maps = Maps::create_at(nullptr, std::nullopt, folder, config);
    const int calls = short_mode ? 20 : 200;

    std::printf("%-58s %12s %10s\n", "maps_state with the saved catalogue", "per call", "x parse");
    auto state_row = [&](const char* what, const std::string& text, int n) {
        must(bool(support::replace_file(folder / "catalog.json", text)), "saving the catalogue");
        std::size_t sink = 0;  // keeps the parse from being left out
        const double parse = per_call(1, std::max(1, n / 10), [&] {
            sink += nlohmann::json::parse(text, nullptr, false).size();
        });
        must(sink > 0, "parse");
        const double state = per_call(3, n, [&] { (void)maps_state(*maps); });
        std::printf("%-58s %9.3f ms %9.3f\n", what, state * 1e3, state / parse);
        std::printf("%-58s %9.3f ms\n", "  reference: one whole parse of that text", parse * 1e3);
    };
    state_row("the real catalogue (86 rows, as saved by a refresh)", real_text, calls);
    const std::size_t rows = short_mode ? 10'000 : 100'000;
    state_row(fmt::format("{} rows (refused, the built-in one is used)", rows).c_str(),
              many_rows(*real, rows), short_mode ? 5 : 20);
    const std::size_t depth = short_mode ? 250'000 : 2'500'000;
    state_row(fmt::format("a key nested {} deep (refused)", depth).c_str(),
              R"({"built":"2027-01-01","x":)" + std::string(depth, '[') + std::string(depth, ']') +
                  R"(,"regions":[]})",
              short_mode ? 5 : 20);

    // The crafted archive against a real region, each imported into the folder.
    const std::uint64_t leaves = short_mode ? 4 : 64;
    const std::uint64_t per_leaf = short_mode ? 1'000'000 : 4'000'000;
    const fs::path crafted = dir / "crafted.pmtiles";
    const std::string crafted_bytes = maps_test::thousandfold_leaves(leaves, per_leaf);
    must(bool(support::replace_file(crafted, crafted_bytes)), "writing the crafted archive");
    const fs::path region = shared / "pmtiles" / "protomaps-schema-2023-01_firenze_ODbL.pmtiles";
    support::Result<void, ImportTaskFailure> crafted_reason;
    const double crafted_import = per_call(1, 1, [&] {
        crafted_reason = import_map_file_task(crafted, import_copy_path(folder, "crafted"),
                                              folder / "crafted.pmtiles", std::nullopt);
    });
    const double region_import = per_call(3, 1, [&] {
        must(bool(import_map_file_task(region, import_copy_path(folder, "firenze"),
                                       folder / "firenze.pmtiles", std::nullopt)),
             "import of the real region");
    });
    std::printf("%-58s %9.3f s\n", "import of a real region (3.96 MB, reference)", region_import);
    std::printf("%-58s %9.3f s %9.2f x  %s\n",
                fmt::format("import of {} crafted leaves ({:.2f} MB)", leaves,
                            static_cast<double>(crafted_bytes.size()) / 1e6)
                    .c_str(),
                crafted_import, crafted_import / region_import,
                !crafted_reason ? "refused" : "INSTALLED");
    std::error_code ec;
    fs::remove_all(dir, ec);
    return 0;
}
