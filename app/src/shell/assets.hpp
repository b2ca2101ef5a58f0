#pragma once
// Rules of the embedded assets and of the folders beside the program. No Qt here.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

// The MIME type of an embedded asset, chosen by its extension (case-insensitive);
// "application/octet-stream" for anything unknown.
std::string_view mime_type_for(std::string_view path);

// The resource folder of an installed program, from the folder that holds the
// executable. `exists` says whether a candidate folder is there; the first that
// is wins: the macOS bundle's Contents/Resources, the installed share folder,
// the build tree's resources folder. With none there, the share folder.
std::filesystem::path resource_dir_for(const std::filesystem::path& executable_dir,
                                       bool (*exists)(const std::filesystem::path&));

// The per-user data folder: the identifier below the platform's application-data
// folder; none without a base folder.
std::optional<std::filesystem::path> data_dir_for(const std::optional<std::filesystem::path>& base,
                                                  std::string_view identifier);

// A name filter of a file dialog in the form Qt reads: "Name (*.a *.b)"; an
// extension "*" or no extensions at all match every file.
std::string name_filter(std::string_view name, const std::vector<std::string>& extensions);

}  // namespace shell
