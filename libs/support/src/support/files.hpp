#pragma once
// Whole-file reads with the system's error texts ("{} (os error {})").

#include <filesystem>
#include <string>

#include "support/result.hpp"

namespace support {

struct IoError {
    std::string message;
};

// The system's text for an errno value: "No such file or directory (os error 2)".
std::string os_error_text(int errno_value);

Result<std::string, IoError> read_file(const std::filesystem::path& path);

// As read_file, and bytes that are not UTF-8 fail with
// "stream did not contain valid UTF-8".
Result<std::string, IoError> read_utf8_file(const std::filesystem::path& path);

}  // namespace support
