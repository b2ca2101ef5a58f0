#pragma once
// Shared pieces of the maps command tests: a temporary maps folder, region
// archives made by the writer, catalogues, and a Maps pointed at them.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "../../libs/maps/tests/file_support.hpp"
#include "commands/offline_maps/state.hpp"
#include "maps/pmtiles_writer.hpp"
#include "recording_app.hpp"

namespace maps_test {

namespace fs = std::filesystem;

inline fs::path make_temp_dir() {
    std::string tmpl = (fs::temp_directory_path() / "maps-cmd-test-XXXXXX").string();
    return ::mkdtemp(tmpl.data());
}

// The smallest vector tile that names itself: one layer called `label` with
// no features (version 2, extent 4096), which the import's look at the first
// tiles takes for a vector tile.
inline std::string vector_tile(const std::string& label) {
    std::string layer = "\x78\x02";  // version
    layer += '\x0a';                 // name
    layer += static_cast<char>(label.size());
    layer += label;
    layer += "\x28\x80\x20";  // extent
    return std::string("\x1a") + static_cast<char>(layer.size()) + layer;
}

// A region archive over the given bounds with vector tiles of zoom 0 to
// `max_zoom` near its centre (each named "{label} {z}/{x}/{y}"), padded so that downloads take
// several pieces.
inline std::string region_archive(std::array<double, 4> bounds, const std::string& label,
                                  int max_zoom = 6, std::size_t padding = 0) {
    maps::pmtiles::WriterOptions o;
    o.bounds = bounds;
    o.tile_compression = maps::pmtiles::Compression::None;
    maps::pmtiles::Writer w(o);
    double lon = (bounds[0] + bounds[2]) / 2, lat = (bounds[1] + bounds[3]) / 2;
    for (int z = 0; z <= max_zoom; ++z) {
        double n = std::ldexp(1.0, z);
        auto x = static_cast<std::uint32_t>((lon + 180) / 360 * n);
        double r = lat * M_PI / 180;
        auto y = static_cast<std::uint32_t>((1 - std::asinh(std::tan(r)) / M_PI) / 2 * n);
        w.add_tile(static_cast<std::uint8_t>(z), x, y,
                   vector_tile(fmt::format("{} {}/{}/{}", label, z, x, y)));
    }
    std::string bytes = w.build();
    if (padding) {
        bytes += std::string(padding, '\0');  // unused space after the tile data
    }
    return bytes;
}

struct Row {
    std::string id;
    std::string file;
    std::uint64_t size;
    std::string sha256;
    std::array<double, 4> bounds{30, 50, 40, 60};
};

inline std::string catalog_json(const std::vector<Row>& rows,
                                const std::string& built = "2026-09-24") {
    std::string out = fmt::format(R"({{"built":"{}","regions":[)", built);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& r = rows[i];
        out += fmt::format(
            R"({}{{"id":"{}","name":"Область","district":"Центральный","file":"{}","size":{},"sha256":"{}","bounds":[{},{},{},{}]}})",
            i ? "," : "", r.id, r.file, r.size, r.sha256, r.bounds[0], r.bounds[1], r.bounds[2],
            r.bounds[3]);
    }
    return out + "]}";
}

class MapsFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        root = make_temp_dir();
        folder = root / "maps";
        // Local test servers must not be reached through a proxy.
        ::setenv("no_proxy", "127.0.0.1,localhost", 1);
        ::setenv("NO_PROXY", "127.0.0.1,localhost", 1);
    }
    void TearDown() override {
        maps.reset();
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    commands::offline_maps::MapsConfig config(std::vector<std::string> bases = {}) {
        commands::offline_maps::MapsConfig c;
        c.server_bases = std::move(bases);
        c.connect_timeout = std::chrono::seconds(5);
        c.read_timeout = std::chrono::seconds(1);
        c.builtin_catalog = std::string(commands::offline_maps::builtin_catalog_text());
        return c;
    }

    commands::offline_maps::Maps& make(commands::offline_maps::MapsConfig c,
                                       std::optional<fs::path> overview = std::nullopt) {
        maps = commands::offline_maps::Maps::create_at(&app, std::move(overview), folder,
                                                       std::move(c));
        return *maps;
    }

    std::vector<std::string> installed_ids() {
        std::vector<std::string> ids;
        for (const auto& r : maps->store().installed())
            ids.push_back(r.id);
        return ids;
    }

    fs::path root, folder;
    testing_support::RecordingApp app;
    std::unique_ptr<commands::offline_maps::Maps> maps;
};

}  // namespace maps_test
