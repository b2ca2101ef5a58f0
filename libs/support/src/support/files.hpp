#pragma once
// Whole-file reads and replacements with the system's error texts ("{} (os error {})").

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "support/lines.hpp"
#include "support/result.hpp"

namespace support {

struct IoError {
    std::string message;
    // The file could be created but its content not written (short of space,
    // a size limit, an I/O error); false when it could not be made at all.
    bool writing = false;
};

// The texts of paths that name no file the program may read or replace.
inline constexpr std::string_view nul_in_path_text = "file name contained an unexpected NUL byte";
inline constexpr std::string_view not_regular_text = "not a regular file";

// The system's text for an errno value: "No such file or directory (os error 2)".
std::string os_error_text(int errno_value);

// The whole content of a regular file (links followed). A folder fails with
// the system's "Is a directory"; a FIFO, device or socket with
// not_regular_text without being opened for reading, so it never blocks or
// streams without end; a path with a NUL byte with nul_in_path_text.
Result<std::string, IoError> read_file(const std::filesystem::path& path);

// As read_file, the content handed to visit piece by piece instead of held;
// reading stops early when visit answers false.
Result<void, IoError> read_file_chunks(const std::filesystem::path& path,
                                       const std::function<bool(std::string_view)>& visit);

// A regular file opened as read_file opens it, read from its start with its
// gzip packing (if its first bytes are gzip's) undone on the way, every member
// of the stream in turn as gzip -d reads them. Other files are read as they are.
class UnpackingReader {
  public:
    static Result<UnpackingReader, IoError> open(const std::filesystem::path& path);
    UnpackingReader(UnpackingReader&& other) noexcept;
    UnpackingReader(const UnpackingReader&) = delete;
    UnpackingReader& operator=(const UnpackingReader&) = delete;
    UnpackingReader& operator=(UnpackingReader&&) = delete;
    ~UnpackingReader();

    // Up to n bytes into p; 0 at the end. A damaged or cut gzip stream fails
    // with "gzip: " and zlib's text.
    Result<std::size_t, IoError> read(char* p, std::size_t n);
    bool unpacking() const { return gz_ != nullptr; }

  private:
    UnpackingReader(int fd, void* gz) : fd_(fd), gz_(gz) {}
    int fd_ = -1;
    void* gz_ = nullptr;  // gzFile when unpacking; it owns fd_ then
};

// As read_file_chunks, through an UnpackingReader.
Result<void, IoError> read_unpacked_chunks(const std::filesystem::path& path,
                                           const std::function<bool(std::string_view)>& visit);

// How a file's lines end, read through an UnpackingReader; packed: it was
// gzip-packed. None when it cannot be read.
struct FileLineEnds {
    LineEndForm::Kind kind = LineEndForm::Kind::Lf;
    bool packed = false;
};
std::optional<FileLineEnds> read_line_ends(const std::filesystem::path& path);

// As read_file, and bytes that are not UTF-8 fail with
// "stream did not contain valid UTF-8".
Result<std::string, IoError> read_utf8_file(const std::filesystem::path& path);

// The program's mark in the names of its temporary files: a sweep removes
// only names that carry it, so a user's ".notes.2024-01.tmp" is never taken
// for one of them.
inline constexpr std::string_view temporary_mark = "trelvanis-ppk";

// A fresh name of this process for a temporary beside the file `name`:
// ".{name}.trelvanis-ppk.{pid}-{n}.tmp", n counting up, the name shortened to
// keep the whole within NAME_MAX.
std::string temporary_name(const std::string& name);

// Replaces the file at path with bytes as a whole, or not at all: the bytes go
// to a fresh temporary file in the same folder (temporary_name), are
// flushed to disk and then renamed over path. On any failure the temporary
// file is removed and an existing file at path stays byte for byte. A new
// file gets mode & ~umask; a replaced one keeps its permission bits. A link is
// followed, so the file it names is replaced and the link stays. Only a
// regular file is replaced: a folder fails with "Is a directory", anything
// else with not_regular_text. Temporaries of path that a process now gone
// left behind are removed first. Where the folder takes no new file (the
// user may write the file, not the folder), the file is written in place
// instead, as a plain write would: then its links all see the new bytes. Its
// room is reserved first, so a full disk or a size limit leaves it as it was;
// only a write that fails later (an I/O error) leaves it cut. While it is
// written in place, the file starts with `unfinished` (at most as long as
// bytes) instead of the new bytes' start, which go last: interrupted at any
// point, it is the old file, the new one, or starts with `unfinished`.
Result<void, IoError> replace_file(const std::filesystem::path& path, std::string_view bytes,
                                   unsigned mode = 0666, std::string_view unfinished = {});

// Whether a write failed for want of room: the disk, the user's quota or the
// process's file size limit is full.
inline bool is_disk_full(int os_errno) {
    return os_errno == ENOSPC || os_errno == EDQUOT || os_errno == EFBIG;
}

// Whether a file that the process `pid` named as its own and that was last
// changed at `changed` (seconds since 1970) was left behind: no process of
// that id runs now, or the one that does started after the change, so the id
// has been taken again.
bool left_behind(long pid, std::int64_t changed);

// The one sweep of what ended processes left in a folder. `owner` names the
// process an entry's name says made it, or nothing for a name that is not of
// the sweep's naming; an entry of that naming and of the kind given (not
// followed through links) is removed when left_behind says so: a file by
// itself, a folder with all it holds. Errors are ignored.
enum class LeftBehindKind { File, Folder };
void remove_left_behind(const std::filesystem::path& folder,
                        const std::function<std::optional<long>(std::string_view name)>& owner,
                        LeftBehindKind kind);

// Removes the temporaries of path (temporary_name's naming for its name
// exactly, after links are followed) that processes now gone left beside it.
// Errors are ignored.
void remove_stale_temporaries(const std::filesystem::path& path);

// The same for every file of that naming in folder, whatever file it stood
// for: only for a folder of the program's own (the maps folder), whose
// temporaries come from several writers.
void remove_stale_temporaries_in(const std::filesystem::path& folder);

// Copies a regular file to target, creating or truncating it (mode & ~umask
// when new). A target that is the source itself (the same device and inode,
// through a link or another name) already holds the content and is left as
// it is. Failures carry the system's own text, also for a full disk, which a
// library copy reports as a bare I/O error.
Result<void, IoError> copy_file(const std::filesystem::path& source,
                                const std::filesystem::path& target, unsigned mode = 0666);

}  // namespace support
