/*
 * Checks the shell's helpers that need no window system: the built-in configuration,
 * semantic-version checks, the choice to maximise the main window, MIME types, the resource and
 * data folder lookup, and dialog name filters. Most tests walk a table of cases and stream each
 * case's name or input into the failure message. The folder test swaps the file system for a
 * lambda over a set, so `resource_dir_for` sees only the paths placed in that set before each
 * call.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <set>
#include <string>

#include "shell/assets.hpp"
#include "shell/config.hpp"
#include "shell/fit.hpp"

namespace {

using namespace shell;

TEST(ShellConfig, BuiltInValues) {
    auto context = generated_context();
    ASSERT_TRUE(context);
    EXPECT_EQ(context->identity.product_name, "Trelvanis PPK");
    EXPECT_EQ(context->identity.version, "0.3.0");
    // The version must match both the literal and the `TRELVANIS_VERSION` macro, so the two cannot
    // drift apart.
    EXPECT_EQ(context->identity.version, TRELVANIS_VERSION);
    EXPECT_EQ(context->identity.package_name, "trelvanis-ppk");
    EXPECT_EQ(context->identity.identifier, "com.trelvanis.ppk");
    const WindowConfig& w = context->window;
    EXPECT_EQ(w.label, "main");
    EXPECT_EQ(w.page, "/index.html");
    EXPECT_EQ(w.title, "Trelvanis PPK");
    EXPECT_EQ(std::make_pair(w.width, w.height), std::make_pair(1440, 900));
    EXPECT_EQ(std::make_pair(w.min_width, w.min_height), std::make_pair(1024, 600));
    EXPECT_FALSE(w.visible);
    EXPECT_TRUE(context->updater.endpoint.ends_with("/api/updates/latest.json"));
    EXPECT_TRUE(context->updater.endpoint.starts_with("https://"));
    EXPECT_EQ(context->updater.windows_install_mode, "passive");
    EXPECT_EQ(context->grant.window, "main");
    EXPECT_TRUE(context->grant.local_only);
}

TEST(ShellConfig, SemanticVersions) {
    for (const char* good :
         {"0.3.0", "1.0.0", "10.20.30", "1.0.0-alpha.1", "1.0.0-rc.1+build.5", "1.2.3+001"})
        EXPECT_TRUE(is_semantic_version(good)) << good;
    // The rejected inputs cover several faults: leading zeros in a core or numeric prerelease
    // part, empty prerelease or build parts, a "v" prefix, and too few or too many core parts.
    for (const char* bad : {"", "0.3", "0.3.0.1", "01.2.3", "1.2.3-", "1.2.3-01", "1.2.3+",
                            "v1.2.3", "1..3", "1.2.3-a..b", "1.2.x"})
        EXPECT_FALSE(is_semantic_version(bad)) << bad;
}

TEST(ShellFit, MaximisesWhenTheWindowAndMarginDoNotFitTheWorkArea) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const WindowInfo window{1440, 900, 1.0, 1.0};
    // The sizes imply a margin of 60 on each axis. A 1440 x 900 window fits a 1500 x 960 work area
    // but not 1499 or 959. With scale 2, a 2880 x 1750 area is 1440 x 875 logical, which is too
    // low for 900. A 3000 x 1920 area is 1500 x 960 logical, so it fits. A missing monitor or
    // window size never maximises.
    const struct {
        const char* name;
        std::optional<MonitorInfo> monitor;
        std::optional<WindowInfo> window;
        bool maximise;
    } cases[] = {
        {"fits exactly", MonitorInfo{1500, 960, 1}, window, false},
        {"one pixel too narrow", MonitorInfo{1499, 960, 1}, window, true},
        {"one pixel too low", MonitorInfo{1500, 959, 1}, window, true},
        {"scale 2, 1440 x 875 logical", MonitorInfo{2880, 1750, 2},
         WindowInfo{2880, 1800, 2.0, 2.0}, true},
        {"scale 2, large enough", MonitorInfo{3000, 1920, 2}, WindowInfo{2880, 1800, 2.0, 2.0},
         false},
        // Only the work area counts: a full screen of 1080 lines with panels leaving 950.
        {"work area without panels too low", MonitorInfo{1920, 950, 1}, window, true},
        {"no monitor", std::nullopt, window, false},
        {"no window size", MonitorInfo{800, 600, 1}, std::nullopt, false},
        {"window scale unknown: the monitor's stands in", MonitorInfo{3000, 1920, 2},
         WindowInfo{2880, 1800, std::nullopt, std::nullopt}, false},
        {"not a number does not fit", MonitorInfo{nan, 1920, 1}, window, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(should_maximise(c.monitor, c.window), c.maximise) << c.name;
}

// The extension is matched regardless of case, as ".PNG" shows. A dot in a folder name is not an
// extension, and anything unknown becomes application/octet-stream.
TEST(ShellAssets, MimeTypes) {
    const struct {
        const char* path;
        const char* type;
    } cases[] = {
        {"/index.html", "text/html"},
        {"/assets/index-C1BMrtmz.js", "text/javascript"},
        {"/assets/index-Cdu1gqFb.css", "text/css"},
        {"/logo.svg", "image/svg+xml"},
        {"/map/sprites/light@2x.json", "application/json"},
        {"/map/sprites/light.PNG", "image/png"},
        {"/map/fonts/Noto Sans Medium/0-255.pbf", "application/x-protobuf"},
        {"/map/fonts/OFL.txt", "text/plain"},
        {"/map/sprites/LICENSE-tangrams-icons.md", "text/markdown"},
        {"/no-extension", "application/octet-stream"},
        {"/dir.d/file", "application/octet-stream"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(mime_type_for(c.path), c.type) << c.path;
}

TEST(ShellAssets, ResourceAndDataFolders) {
    namespace fs = std::filesystem;
    // The set is static so the lambda can read it without a capture; each assignment below sets
    // the only paths that exist for the next call.
    static std::set<fs::path> present;
    auto exists = [](const fs::path& p) { return present.count(p) > 0; };
    // The cases are an installed prefix's bin folder, a macOS bundle, and a build tree with
    // resources beside the binary. When none of them exists, the share path is still returned.
    present = {"/opt/t/share/trelvanis-ppk"};
    EXPECT_EQ(resource_dir_for("/opt/t/bin", exists), fs::path("/opt/t/share/trelvanis-ppk"));
    present = {"/Apps/T.app/Contents/Resources"};
    EXPECT_EQ(resource_dir_for("/Apps/T.app/Contents/MacOS", exists),
              fs::path("/Apps/T.app/Contents/Resources"));
    present = {"/src/build/app/resources"};
    EXPECT_EQ(resource_dir_for("/src/build/app", exists), fs::path("/src/build/app/resources"));
    present = {};
    EXPECT_EQ(resource_dir_for("/usr/bin", exists), fs::path("/usr/share/trelvanis-ppk"));

    EXPECT_EQ(data_dir_for(fs::path("/home/u/.local/share"), "com.trelvanis.ppk"),
              fs::path("/home/u/.local/share/com.trelvanis.ppk"));
    // A missing or empty base folder yields no data folder rather than one under the identifier
    // alone.
    EXPECT_EQ(data_dir_for(std::nullopt, "com.trelvanis.ppk"), std::nullopt);
    EXPECT_EQ(data_dir_for(fs::path(), "com.trelvanis.ppk"), std::nullopt);
}

TEST(ShellAssets, DialogNameFilters) {
    // Each extension gets a "*." prefix and the results are joined with spaces. A lone "*" stays
    // as it is, and an empty list becomes "*".
    EXPECT_EQ(name_filter("RINEX", {"obs", "24o"}), "RINEX (*.obs *.24o)");
    EXPECT_EQ(name_filter("Все файлы", {"*"}), "Все файлы (*)");
    EXPECT_EQ(name_filter("CSV", {}), "CSV (*)");
}

}  // namespace
