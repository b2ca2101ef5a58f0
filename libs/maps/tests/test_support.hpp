#pragma once
// Small helpers of the maps tests: a temporary folder, file writing, digests
// and the reference reader of the pmtiles npm package.

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "file_support.hpp"

namespace maps_test {

namespace fs = std::filesystem;

class TempDir {
  public:
    TempDir() {
        std::string tmpl = (fs::temp_directory_path() / "maps-test-XXXXXX").string();
        path_ = ::mkdtemp(tmpl.data());
    }
    ~TempDir() {
        std::error_code ec;
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }

  private:
    fs::path path_;
};

// Runs a shell command, returns its standard output and exit status.
inline std::pair<std::string, int> run(const std::string& command) {
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) {
        return {"", -1};
    }
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) {
        out.append(buf, n);
    }
    int status = ::pclose(p);
    return {out, status};
}

inline std::string quoted(const fs::path& p) {
    std::string s = "'";
    for (char c : p.string()) {
        if (c == '\'') {
            s += "'\\''";
        } else {
            s += c;
        }
    }
    return s + "'";
}

using Zxy = std::tuple<int, unsigned, unsigned>;

// The pmtiles package's answer for each tile: the tile's SHA-256 or "none".
// Fails the test (and answers empty) when the reference reader cannot run.
inline std::map<Zxy, std::string> reference_tiles(const fs::path& archive,
                                                  const std::vector<Zxy>& tiles,
                                                  const fs::path& scratch) {
    const fs::path js = MAPS_JS_DIR;
    // The workspace installs the reader's package at the repository's root.
    if (!fs::exists(fs::path(MAPS_NODE_MODULES) / "pmtiles")) {
        ADD_FAILURE() << "the pmtiles npm package is missing in " << MAPS_NODE_MODULES
                      << ": run scripts/setup.sh";
        return {};
    }
    fs::path list = scratch / "tiles.txt";
    {
        std::ofstream out(list);
        for (auto [z, x, y] : tiles) {
            out << z << ' ' << x << ' ' << y << '\n';
        }
    }
    auto [out, status] = run(fmt::format("{} {} dump {} {}", NODE_EXECUTABLE,
                                         quoted(js / "tiles.mjs"), quoted(archive), quoted(list)));
    EXPECT_EQ(status, 0) << "reference reader failed on " << archive;
    std::map<Zxy, std::string> result;
    std::istringstream lines(out);
    int z;
    unsigned x, y;
    std::string digest;
    while (lines >> z >> x >> y >> digest) {
        result[{z, x, y}] = digest;
    }
    return result;
}

}  // namespace maps_test
