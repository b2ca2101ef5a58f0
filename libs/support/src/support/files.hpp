#pragma once
// Whole-file reads and replacements with the system's error texts ("{} (os error {})").

#include <filesystem>
#include <string>
#include <string_view>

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

// Replaces the file at path with bytes as a whole, or not at all: the bytes go
// to a fresh temporary file in the same folder, are flushed to disk and then
// renamed over path. On any failure the temporary file is removed and an
// existing file at path stays byte for byte. A new file gets mode & ~umask.
Result<void, IoError> replace_file(const std::filesystem::path& path, std::string_view bytes,
                                   unsigned mode = 0666);

}  // namespace support
