#pragma once
// File and digest helpers shared by the maps library's tests and the maps
// command tests.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/digest.hpp"

namespace maps_test {

namespace fs = std::filesystem;

inline void write_bytes(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline std::string sha256_hex(const std::string& bytes) {
    return support::sha256_hex(bytes);
}

}  // namespace maps_test
