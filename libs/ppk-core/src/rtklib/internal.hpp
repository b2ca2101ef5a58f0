#pragma once
// What the engine's files in this folder share among themselves; nothing
// outside rtklib/ includes it.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "rtklib/safe.hpp"

namespace rtklib::safe {

RtklibError make_error(RtklibError::Kind kind, std::string message = {});

// The file system's metadata, following links; a NUL cannot name a file.
bool examinable(const std::string& path);

bool plain_for_engine(std::string_view path);

// Whether the path must reach the engine through a plain-named copy;
// InvalidInput for a file whose line ends no LF file can be told from.
support::Result<bool, RtklibError> needs_copy(const std::string& path);

// TMPDIR naming a missing folder falls back to /tmp, never to the current folder.
std::filesystem::path temp_folder();

// The trace that a failure log cannot hold must outlive the run folder: it
// moves out of it into the temporary folder under a name of its own.
std::optional<std::filesystem::path> keep_trace(const std::filesystem::path& trace);

}  // namespace rtklib::safe
