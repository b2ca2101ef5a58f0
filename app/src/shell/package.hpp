#pragma once
// The update package on Linux, a .tar.gz of the tree that `cmake --install`
// makes (bin/trelvanis-ppk, share/trelvanis-ppk/...), and its installation
// over the running program's tree: unpacked beside it, checked, and swapped in
// by renames, so that a failure at any step leaves the running tree whole.

#include <filesystem>
#include <string>

#include "support/result.hpp"

namespace shell::package {

// Unpacks the archive into `target`, a folder that must not exist yet.
// Regular files, folders and symbolic links that stay inside the tree are
// taken; absolute names, "..", links that lead out of the tree, hard links and
// device files refuse the whole archive.
support::Result<void, std::string> unpack_tar_gz(const std::filesystem::path& archive,
                                                 const std::filesystem::path& target);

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

// The tree of the program at `program` (the running executable, found at
// start), when it is the program's own: bin/ holding only the program, share/
// only its resource folder, nothing else beside them, and writable together
// with the folder that holds it.
support::Result<InstallTree, Refusal> locate(const std::filesystem::path& program);

// The path of the program within a tree.
std::filesystem::path program_in(const std::filesystem::path& root);

// Checks that `tree` is a complete installed tree: the program as an
// executable file and its resource folder.
support::Result<void, std::string> check_tree(const std::filesystem::path& tree);

// Swaps `staged` (a checked tree beside `root`, on the same file system) in
// for `root` and removes the old tree. On failure `root` is left as it was.
support::Result<void, std::string> swap_in(const std::filesystem::path& staged,
                                           const std::filesystem::path& root);

}  // namespace shell::package
