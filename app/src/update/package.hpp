#pragma once
// The update package on Linux, a .tar.gz of the tree that `cmake --install`
// makes (bin/trelvanis-ppk, share/trelvanis-ppk/...), and its installation
// over the running program's tree: unpacked beside it, checked, and swapped in
// by renames, so that a failure at any step leaves the running tree whole.
//
// Failure texts put the sentence that decides how the page sorts them on the
// first line and any name from the archive or the disk on the lines after it,
// so that no name can change the sorting.

#include <cstdint>
#include <filesystem>
#include <string>

#include "support/result.hpp"

namespace update::package {

struct Limits {
    std::uint64_t max_unpacked = std::uint64_t{2} << 30;  // bytes of all files together
    std::uint64_t max_entries = 100000;
};

// What an archive would unpack to, found without writing anything.
struct Survey {
    std::uint64_t bytes = 0;  // of all files
    std::uint64_t entries = 0;
};

// Reads the whole archive and checks every entry by the rules of
// `unpack_tar_gz`, writing nothing.
support::Result<Survey, std::string> survey_tar_gz(const std::filesystem::path& archive,
                                                   const Limits& limits);

// Unpacks the archive into `target`, a folder that must not exist yet. Only
// regular files and folders are taken, with the group's and others' write
// bits dropped; links of either kind, device files, absolute names and ".."
// refuse the whole archive, and so does unpacking more than the limits. The
// tree made holds no link, so no step of the unpacking can follow one.
support::Result<void, std::string> unpack_tar_gz(const std::filesystem::path& archive,
                                                 const std::filesystem::path& target,
                                                 const Limits& limits = {});

// Where and how the running program can be replaced.
struct InstallTree {
    std::filesystem::path root;  // holds bin/ and share/
};

enum class NotReplaceable {
    not_installed,  // the program does not run from an installed tree
    system_place,   // the tree is shared with other software (the Debian package in /usr)
    not_writable,   // the program's own tree, but the user may not change it
};

struct Refusal {
    NotReplaceable why;
    std::filesystem::path place;
};

// The user's text for a refusal, in Russian.
std::string refusal_text(const Refusal& refusal);

// The text for a file that cannot be written: "Нет места на диске" when the
// disk (or the process's file size limit) is full, else the system's reason.
std::string write_failure_text(const std::filesystem::path& file, int os_errno);

// The tree of the program at `program` (the running executable, found at
// start), when it is the program's own: bin/ holding only the program, share/
// only its resource folder, nothing else beside them, and writable together
// with the folder that holds it.
support::Result<InstallTree, Refusal> locate(const std::filesystem::path& program);

// The path of the program within a tree.
std::filesystem::path program_in(const std::filesystem::path& root);

// Checks that `tree` is a complete installed tree by the rule `locate` uses to
// decide that a tree may be replaced: exactly bin/trelvanis-ppk (an executable
// file) and share/trelvanis-ppk/ (a folder), nothing else at the top.
support::Result<void, std::string> check_tree(const std::filesystem::path& tree);

// The name pattern of the staging folders beside `root`.
std::string staging_prefix(const std::filesystem::path& root);

// Swaps `staged` (a checked tree beside `root`, on the same file system) in
// for `root` and removes the old tree. On failure `root` is left as it was.
support::Result<void, std::string> swap_in(const std::filesystem::path& staged,
                                           const std::filesystem::path& root);

// The swap for file systems without an atomic exchange: the resource folder
// and then the program are replaced inside `root`, so that the program is
// always there and an interrupted swap is undone by `tidy_at_start`.
support::Result<void, std::string> swap_in_by_renames(const std::filesystem::path& staged,
                                                      const std::filesystem::path& root);

// At start, before anything reads the tree of `program`: undoes a swap that
// was interrupted half-way and removes the staging folders that an
// interrupted update left beside the tree. Does nothing for a program outside
// such a tree.
void tidy_at_start(const std::filesystem::path& program);

// Removes a tree even where its folders have lost their write bits.
void remove_tree(const std::filesystem::path& path);

}  // namespace update::package
