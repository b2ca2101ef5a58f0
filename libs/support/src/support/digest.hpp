#pragma once
// SHA-256 digests as the catalogue, the downloads and the agreement record
// write them: 64 lowercase hexadecimal digits.

#include <filesystem>
#include <string>
#include <string_view>

#include "support/files.hpp"
#include "support/result.hpp"

namespace support {

std::string sha256_hex(std::string_view bytes);

// The digest of a file's content, read in blocks, so memory stays small
// however large the file. Failures carry the system's text; a folder fails
// with "Is a directory".
Result<std::string, IoError> sha256_file_hex(const std::filesystem::path& path);

}  // namespace support
