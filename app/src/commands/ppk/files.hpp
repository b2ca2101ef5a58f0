#pragma once
// The file commands: parse_mrk and validate_file, and the path rules the
// job's checks share with them.

#include <sys/stat.h>

#include <cstddef>
#include <string>

#include "commands/ppk/records.hpp"
#include "support/result.hpp"

namespace commands::ppk {

// The path's metadata, links followed. A path with a NUL byte names no file:
// the system would see only the part before it. Nor does a FIFO, device or
// socket: reading one could wait for ever or never end. A folder is left to
// the reader, whose "Is a directory" the commands show.
bool path_metadata(const std::string& path, struct stat& st);

bool path_exists(const std::string& path);

// The last component of a path, the whole path when it has none.
std::string last_component(const std::string& path);

// Why an MRK file gave no marks; display_text gives the text.
struct MrkFailure {
    enum class Kind {
        NotFound,    // detail: the path
        Unreadable,  // detail: the system's text
        BadLine,     // line, detail: what failed
        Empty,
        NoMarks,
    };
    Kind kind = Kind::Empty;
    std::string detail;
    std::size_t line = 0;  // 1-based
};

// The Russian text the page shows for a failure.
std::string display_text(const MrkFailure& failure);

// The commands.
support::Result<MrkResult, MrkFailure> parse_mrk(const std::string& path);
// Never fails: every outcome is described by the answer.
FileValidation validate_file(const std::string& path);

}  // namespace commands::ppk
