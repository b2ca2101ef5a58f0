#pragma once
// Shared by the engine-run tests: private scratch folders and the real data sets.

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <unistd.h>

#include "support/files.hpp"

namespace rtklib_test {

namespace fs = std::filesystem;

// A scratch folder of this process, removed with everything in it at the end.
class ScratchDir {
public:
    ScratchDir() {
        static std::atomic<int> counter{0};
        path_ = fs::temp_directory_path() /
                fmt::format("rtklib_test_{}_{}", ::getpid(), counter.fetch_add(1));
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~ScratchDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }

private:
    fs::path path_;
};

inline fs::path rinex_data() { return fs::path(RTKLIB_TEST_DATA) / "rinex"; }
inline fs::path flights_data() { return fs::path(TRELVANIS_SHARED_DATA) / "flights"; }

// Copies the file into the folder under the name; the copy's path.
inline std::string copy_as(const fs::path& source, const fs::path& folder, const std::string& name) {
    fs::create_directories(folder);
    fs::path target = folder / name;
    fs::copy_file(source, target, fs::copy_options::overwrite_existing);
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add);
    return target.string();
}

inline std::string read_text(const fs::path& path) {
    auto text = support::read_file(path);
    return text ? *text : std::string();
}

}  // namespace rtklib_test
