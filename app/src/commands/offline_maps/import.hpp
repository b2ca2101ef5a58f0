#pragma once
// Imports of region archives from files, and the checks an archive passes
// before it is installed (shared with the downloads).

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/offline_maps/state.hpp"
#include "maps/pmtiles.hpp"
#include "support/result.hpp"

namespace commands::offline_maps {

// One file an import did not install, and why; display_text gives its line.
struct ImportFileFailure {
    enum class Kind {
        BadName,     // the stem is no region id the catalogue allows
        Unopened,    // detail: the reader's text
        Undrawable,  // detail: the reason, whole (undrawable_tiles)
        Downloading,
        Importing,
        NotInstalled,  // detail: the blocking step's reason (ImportTaskFailure)
    };
    Kind kind = Kind::Unopened;
    std::string label;  // the file's name, or its path when the name is no UTF-8
    std::string detail;
};

// Why an import did not install every file.
struct ImportFailure {
    enum class Kind {
        Files,    // files: each file not installed, in the given order
        Stopped,  // detail: what stopped the blocking step
    };
    Kind kind = Kind::Files;
    std::vector<ImportFileFailure> files;
    std::string detail;
};

// The Russian texts the page shows.
std::string display_text(const ImportFileFailure& failure);
std::string display_text(const ImportFailure& failure);

// The command: installs the files, each good one even when others fail.
support::Result<MapsState, ImportFailure> maps_import(Maps& maps,
                                                      const std::vector<std::string>& paths);

// Hex digests compared without regard to the letter case of a-f.
bool same_digest(std::string_view a, std::string_view b);

// Opens the archive and checks it whole (Pmtiles::verify): the reader's error
// for a file that must not be installed, or nothing.
std::optional<::maps::pmtiles::PmtilesError> archive_damage(const std::filesystem::path& path,
                                                            bool inflate_tiles);

// The partial copy of an import: a temporary of its own beside the installed
// file (support::temporary_name of "{id}.pmtiles"), never the download's "{id}.part", so
// that a download never resumes from a copy an import left behind.
std::filesystem::path import_copy_path(const std::filesystem::path& folder, const std::string& id);

// Russian reason for an archive whose tiles the map cannot draw (the detail
// source draws vector tiles, MVT, only), or nothing.
std::optional<std::string> undrawable_tiles(const ::maps::pmtiles::Pmtiles& archive,
                                            const std::filesystem::path& shown_as);

// Why the blocking step of an import did not install a file; display_text
// gives the reason of the file's error line.
struct ImportTaskFailure {
    enum class Kind {
        Folder,    // the maps folder could not be made: system_text
        Copy,      // system_text
        Digest,    // the copy could not be read for its digest: system_text
        Mismatch,  // the digest differs from the companion catalogue's
        Damaged,   // the copy is no sound archive: archive
        Rename,    // system_text
    };
    Kind kind = Kind::Copy;
    std::string system_text;
    ::maps::pmtiles::PmtilesError archive{};
};

std::string display_text(const ImportTaskFailure& failure);

// The blocking step of an import for one file: copy to the partial path,
// check the digest if any and the archive whole, rename to the final path.
// A failure leaves no partial file.
support::Result<void, ImportTaskFailure> import_map_file_task(
    const std::filesystem::path& source, const std::filesystem::path& part,
    const std::filesystem::path& target, const std::optional<std::string>& digest);

}  // namespace commands::offline_maps
