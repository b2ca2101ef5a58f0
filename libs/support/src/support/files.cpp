#include "support/files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstring>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <zlib.h>

#include "support/text.hpp"

namespace support {

std::string os_error_text(int errno_value) {
    char buf[256];
    // GNU strerror_r returns the text, which may not be buf.
    const char* text = strerror_r(errno_value, buf, sizeof buf);
    return fmt::format("{} (os error {})", text, errno_value);
}

namespace {

// A regular file (links followed) opened for reading, with its metadata. The
// type is looked at before opening, so that no device is opened, and again
// on the open file, in case the path changed meanwhile. O_NONBLOCK keeps the
// open of a FIFO without a writer from waiting.
Result<int, IoError> open_for_reading(const std::filesystem::path& path, struct stat& st) {
    if (path.native().find('\0') != std::string::npos) {
        return fail(IoError{std::string(nul_in_path_text)});
    }
    struct stat named {};
    if (::stat(path.c_str(), &named) == 0 && !S_ISREG(named.st_mode) && !S_ISDIR(named.st_mode)) {
        return fail(IoError{std::string(not_regular_text)});
    }
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return fail(IoError{os_error_text(errno)});
    }
    if (::fstat(fd, &st) != 0) {
        int e = errno;
        ::close(fd);
        return fail(IoError{os_error_text(e)});
    }
    if (S_ISDIR(st.st_mode)) {
        ::close(fd);
        return fail(IoError{os_error_text(EISDIR)});
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail(IoError{std::string(not_regular_text)});
    }
    return fd;
}

// Reads the open file to its end or until visit answers false; closes it.
Result<void, IoError> read_through(int fd, const std::function<bool(std::string_view)>& visit) {
    char chunk[1 << 16];
    while (true) {
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            int e = errno;
            ::close(fd);
            return fail(IoError{os_error_text(e)});
        }
        if (n == 0 || !visit(std::string_view(chunk, static_cast<std::size_t>(n)))) {
            break;
        }
    }
    ::close(fd);
    return {};
}

}  // namespace

Result<std::string, IoError> read_file(const std::filesystem::path& path) {
    struct stat st {};
    auto fd = open_for_reading(path, st);
    if (!fd) {
        return fail(std::move(fd).error());
    }
    std::string data;
    if (st.st_size > 0) {
        data.reserve(static_cast<std::size_t>(st.st_size));
    }
    auto done = read_through(*fd, [&data](std::string_view chunk) {
        data.append(chunk);
        return true;
    });
    if (!done) {
        return fail(std::move(done).error());
    }
    return data;
}

Result<void, IoError> read_file_chunks(const std::filesystem::path& path,
                                       const std::function<bool(std::string_view)>& visit) {
    struct stat st {};
    auto fd = open_for_reading(path, st);
    if (!fd) {
        return fail(std::move(fd).error());
    }
    return read_through(*fd, visit);
}

Result<UnpackingReader, IoError> UnpackingReader::open(const std::filesystem::path& path) {
    struct stat st {};
    auto fd = open_for_reading(path, st);
    if (!fd) {
        return fail(std::move(fd).error());
    }
    unsigned char magic[2] = {0, 0};
    ssize_t n = 0;
    do {
        n = ::pread(*fd, magic, sizeof magic, 0);
    } while (n < 0 && errno == EINTR);
    if (n != 2 || magic[0] != 0x1f || magic[1] != 0x8b) {
        return UnpackingReader(*fd, nullptr);
    }
    gzFile gz = ::gzdopen(*fd, "rb");
    if (gz == nullptr) {
        ::close(*fd);
        return fail(IoError{"gzip: out of memory"});
    }
    return UnpackingReader(-1, gz);
}

UnpackingReader::UnpackingReader(UnpackingReader&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), gz_(std::exchange(other.gz_, nullptr)) {}

UnpackingReader::~UnpackingReader() {
    if (gz_ != nullptr) {
        ::gzclose_r(static_cast<gzFile>(gz_));
    }
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

Result<std::size_t, IoError> UnpackingReader::read(char* p, std::size_t n) {
    if (gz_ == nullptr) {
        while (true) {
            const ssize_t got = ::read(fd_, p, n);
            if (got >= 0) {
                return static_cast<std::size_t>(got);
            }
            if (errno != EINTR) {
                return fail(IoError{os_error_text(errno)});
            }
        }
    }
    auto* gz = static_cast<gzFile>(gz_);
    const int got = ::gzread(gz, p, static_cast<unsigned>(std::min<std::size_t>(n, 1u << 30)));
    int error = Z_OK;
    const char* text = ::gzerror(gz, &error);
    // A cut stream ends like a whole one, with zlib's error set.
    if (got < 0 || (error != Z_OK && error != Z_STREAM_END)) {
        return fail(IoError{fmt::format("gzip: {}", text ? text : "error")});
    }
    return static_cast<std::size_t>(got);
}

namespace {

// The reader's bytes to visit piece by piece, until the end or visit says stop.
Result<void, IoError> read_through(UnpackingReader& reader,
                                   const std::function<bool(std::string_view)>& visit) {
    std::vector<char> chunk(1 << 16);
    while (true) {
        auto n = reader.read(chunk.data(), chunk.size());
        if (!n) {
            return fail(std::move(n).error());
        }
        if (*n == 0 || !visit(std::string_view(chunk.data(), *n))) {
            return {};
        }
    }
}

}  // namespace

Result<void, IoError> read_unpacked_chunks(const std::filesystem::path& path,
                                           const std::function<bool(std::string_view)>& visit) {
    auto reader = UnpackingReader::open(path);
    if (!reader) {
        return fail(std::move(reader).error());
    }
    return read_through(*reader, visit);
}

std::optional<FileLineEnds> read_line_ends(const std::filesystem::path& path) {
    auto reader = UnpackingReader::open(path);
    if (!reader) {
        return std::nullopt;
    }
    LineEndForm form;
    auto read = read_through(*reader, [&form](std::string_view piece) {
        form.feed(piece);
        return true;
    });
    if (!read) {
        return std::nullopt;
    }
    return FileLineEnds{form.finish(), reader->unpacking()};
}

Result<std::string, IoError> read_utf8_file(const std::filesystem::path& path) {
    auto data = read_file(path);
    if (!data) {
        return data;
    }
    if (!is_valid_utf8(*data)) {
        return fail(IoError{"stream did not contain valid UTF-8"});
    }
    return data;
}

namespace {

// Writes all of bytes, retrying short writes and interrupted calls.
int write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

// A temporary's name beside the target file `name`, for the tail
// ".{mark}.{pid}-{n}.tmp": the name is shortened to keep the whole within NAME_MAX.
std::string temporary_name(const std::string& name, std::string_view tail) {
    const std::size_t room = NAME_MAX - 1 - tail.size();
    return "." + name.substr(0, std::min(name.size(), room)) + std::string(tail);
}

bool all_digits(std::string_view text, std::size_t most) {
    return !text.empty() && text.size() <= most &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The process id in the entry's name when the entry is exactly what
// temporary_name gives for `name` (for any name when none is given) and some
// tail with the program's mark. Names without the mark are the user's, even
// of the same shape.
std::optional<long> temporary_owner(std::string_view entry, const std::string* name) {
    if (!entry.starts_with('.') || !entry.ends_with(".tmp")) {
        return std::nullopt;
    }
    const std::string_view stem = entry.substr(0, entry.size() - 4);
    const std::size_t dash = stem.rfind('-');
    if (dash == std::string_view::npos || !all_digits(stem.substr(dash + 1), 10)) {
        return std::nullopt;
    }
    const std::size_t dot = stem.rfind('.', dash);
    if (dot == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view pid = stem.substr(dot + 1, dash - dot - 1);
    const std::string mark = fmt::format(".{}", temporary_mark);
    const std::string_view before = stem.substr(0, dot);
    if (!all_digits(pid, 9) || !before.ends_with(mark) || before.size() <= mark.size() + 1) {
        return std::nullopt;
    }
    const std::size_t tail = dot - mark.size();
    if (name != nullptr && temporary_name(*name, entry.substr(tail)) != entry) {
        return std::nullopt;
    }
    return std::strtol(std::string(pid).c_str(), nullptr, 10);
}

// The system's boot time and a process's start, in seconds since 1970, from
// /proc; nothing where it cannot be read.
std::optional<std::int64_t> boot_time() {
    std::FILE* f = std::fopen("/proc/stat", "re");
    if (f == nullptr) {
        return std::nullopt;
    }
    std::optional<std::int64_t> out;
    char line[256];
    long long value = 0;
    while (std::fgets(line, sizeof line, f) != nullptr) {
        if (std::sscanf(line, "btime %lld", &value) == 1) {
            out = value;
            break;
        }
    }
    std::fclose(f);
    return out;
}

std::optional<std::int64_t> process_start(long pid) {
    static const std::optional<std::int64_t> boot = boot_time();
    const long ticks = ::sysconf(_SC_CLK_TCK);
    if (!boot || ticks <= 0) {
        return std::nullopt;
    }
    auto stat = read_file(fmt::format("/proc/{}/stat", pid));
    if (!stat) {
        return std::nullopt;
    }
    // The command name in parentheses may hold anything; the fields after it
    // are plain: state is the third field, the start time the twenty-second.
    const std::size_t close = stat->rfind(')');
    if (close == std::string::npos) {
        return std::nullopt;
    }
    std::size_t pos = close + 1;
    for (int field = 3; field < 22; ++field) {
        pos = stat->find(' ', pos + 1);
        if (pos == std::string::npos) {
            return std::nullopt;
        }
    }
    const unsigned long long since_boot = std::strtoull(stat->c_str() + pos + 1, nullptr, 10);
    return *boot + static_cast<std::int64_t>(since_boot / static_cast<unsigned long long>(ticks));
}

void remove_stale_in(const std::filesystem::path& folder, const std::string* name) {
    remove_left_behind(
        folder, [name](std::string_view entry) { return temporary_owner(entry, name); },
        LeftBehindKind::File);
}

// Writes all of bytes at offset, retrying short writes and interrupted calls.
int pwrite_all(int fd, std::string_view bytes, off_t offset) {
    while (!bytes.empty()) {
        ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), offset);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
        offset += n;
    }
    return 0;
}

// The plain write that the replacement falls back to: the file itself, so
// that every link to it sees the new bytes. The room for the new length is
// reserved before anything is changed: a full disk or a size limit then
// leaves the old bytes as they were. While it is written, the file starts
// with `unfinished` in place of as many bytes of the new content, which are
// written last, each step flushed before the next: however the write is
// interrupted, the file is the old one, the new one, or starts with
// `unfinished`, never new bytes at its start over old ones after them.
Result<void, IoError> write_in_place(const std::filesystem::path& target, std::string_view bytes,
                                     unsigned mode, std::string_view unfinished) {
    int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, mode);
    if (fd < 0) {
        return fail(IoError{os_error_text(errno)});
    }
    if (!bytes.empty()) {
        const int reserved = ::posix_fallocate(fd, 0, static_cast<off_t>(bytes.size()));
        if (reserved != 0) {
            ::close(fd);
            return fail(IoError{os_error_text(reserved), true});
        }
    }
    const std::size_t head = std::min(unfinished.size(), bytes.size());
    int err = 0;
    if (head > 0) {
        err = pwrite_all(fd, unfinished.substr(0, head), 0);
        if (err == 0 && ::fdatasync(fd) != 0) {
            err = errno;
        }
    }
    if (err == 0 && ::ftruncate(fd, static_cast<off_t>(bytes.size())) != 0) {
        err = errno;
    }
    if (err == 0) {
        err = pwrite_all(fd, bytes.substr(head), static_cast<off_t>(head));
    }
    if (err == 0 && head > 0) {
        if (::fdatasync(fd) != 0) {
            err = errno;
        } else {
            err = pwrite_all(fd, bytes.substr(0, head), 0);
        }
    }
    if (err == 0 && ::fsync(fd) != 0) {
        err = errno;
    }
    if (::close(fd) != 0 && err == 0) {
        err = errno;
    }
    if (err != 0) {
        return fail(IoError{os_error_text(err), true});
    }
    return {};
}

// The target of a replacement: the file a link names, so the link stays a link.
std::filesystem::path resolved(const std::filesystem::path& path) {
    std::filesystem::path target = path;
    if (char* real = ::realpath(path.c_str(), nullptr)) {
        target = real;
        std::free(real);
    }
    return target;
}

}  // namespace

std::string temporary_name(const std::string& name) {
    static std::atomic<unsigned> counter{0};
    return temporary_name(name,
                          fmt::format(".{}.{}-{}.tmp", temporary_mark, ::getpid(), counter++));
}

bool left_behind(long pid, std::int64_t changed) {
    if (pid <= 0) {
        return false;
    }
    if (::kill(static_cast<pid_t>(pid), 0) != 0) {
        return errno == ESRCH;
    }
    // The boot time has whole seconds only: a margin keeps a file that its
    // process made at once from counting as older than the process.
    const auto started = process_start(pid);
    return started && changed + 2 < *started;
}

void remove_left_behind(const std::filesystem::path& folder,
                        const std::function<std::optional<long>(std::string_view name)>& owner,
                        LeftBehindKind kind) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        return;
    }
    const int fd = ::dirfd(dir);
    while (const dirent* e = ::readdir(dir)) {
        const auto pid = owner(e->d_name);
        struct stat st {};
        if (!pid || ::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !(kind == LeftBehindKind::File ? S_ISREG(st.st_mode) : S_ISDIR(st.st_mode)) ||
            !left_behind(*pid, st.st_mtime)) {
            continue;
        }
        if (kind == LeftBehindKind::File) {
            ::unlinkat(fd, e->d_name, 0);
        } else {
            std::error_code ec;
            std::filesystem::remove_all(folder / e->d_name, ec);
        }
    }
    ::closedir(dir);
}

void remove_stale_temporaries(const std::filesystem::path& path) {
    if (path.native().find('\0') != std::string::npos) {
        return;
    }
    const std::filesystem::path target = resolved(path);
    const std::string name = target.filename().native();
    remove_stale_in(target.has_parent_path() ? target.parent_path() : ".", &name);
}

void remove_stale_temporaries_in(const std::filesystem::path& folder) {
    if (folder.native().find('\0') == std::string::npos) {
        remove_stale_in(folder, nullptr);
    }
}

Result<void, IoError> replace_file(const std::filesystem::path& path, std::string_view bytes,
                                   unsigned mode, std::string_view unfinished) {
    if (path.native().find('\0') != std::string::npos) {
        return fail(IoError{std::string(nul_in_path_text)});
    }
    const std::filesystem::path target = resolved(path);
    struct stat old {};
    const bool replacing = ::stat(target.c_str(), &old) == 0;
    if (replacing && S_ISDIR(old.st_mode)) {
        return fail(IoError{os_error_text(EISDIR)});
    }
    if (replacing && !S_ISREG(old.st_mode)) {
        // A device or FIFO renamed away would be gone for everyone else.
        return fail(IoError{std::string(not_regular_text)});
    }
    if (replacing && ::access(target.c_str(), W_OK) != 0) {
        // A file the user made read-only stays protected, as with a write in place.
        return fail(IoError{os_error_text(errno)});
    }

    // A name of our own beside the target, so the rename stays on one file
    // system; the target's name is shortened to keep it within NAME_MAX.
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    const std::string name = target.filename().native();
    // What a killed writer of this file left: it would stay for ever.
    remove_stale_in(folder, &name);
    std::filesystem::path temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = folder / temporary_name(name);
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, replacing ? 0600 : mode);
        if (fd < 0 && (errno == EACCES || errno == EPERM)) {
            // A folder the user may not write, with a file that they may.
            return write_in_place(target, bytes, mode, unfinished);
        }
        if (fd < 0 && errno != EEXIST) {
            return fail(IoError{os_error_text(errno)});
        }
    }
    if (fd < 0) {
        return fail(IoError{os_error_text(EEXIST)});
    }
    if (replacing) {
        // The replaced file's owner and permissions, as an in-place write
        // would have kept them; where the system does not allow the owner,
        // the new file stays ours and private.
        if (::fchown(fd, old.st_uid, old.st_gid) != 0 || ::fchmod(fd, old.st_mode & 07777) != 0) {
            // Keeps 0600 from the creation.
        }
    }
    int err = write_all(fd, bytes);
    if (err == 0 && ::fsync(fd) != 0) {
        err = errno;
    }
    if (::close(fd) != 0 && err == 0) {
        err = errno;
    }
    const bool writing = err != 0;
    if (err == 0 && ::rename(temp.c_str(), target.c_str()) != 0) {
        err = errno;
    }
    if (err != 0) {
        ::unlink(temp.c_str());
        return fail(IoError{os_error_text(err), writing});
    }
    // The rename itself is durable only once the folder is flushed; a failure
    // here leaves the new file in place, so it is not reported.
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {};
}

Result<void, IoError> copy_file(const std::filesystem::path& source,
                                const std::filesystem::path& target, unsigned mode) {
    if (source.native().find('\0') != std::string::npos ||
        target.native().find('\0') != std::string::npos) {
        return fail(IoError{std::string(nul_in_path_text)});
    }
    int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (in < 0) {
        return fail(IoError{os_error_text(errno)});
    }
    struct stat st {};
    if (::fstat(in, &st) != 0) {
        int e = errno;
        ::close(in);
        return fail(IoError{os_error_text(e)});
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(in);
        return fail(
            IoError{S_ISDIR(st.st_mode) ? os_error_text(EISDIR) : std::string(not_regular_text)});
    }
    // Truncated only once it is known not to be the source under another
    // name or link: that would destroy the very content to be copied.
    int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, mode);
    if (out < 0) {
        int e = errno;
        ::close(in);
        return fail(IoError{os_error_text(e)});
    }
    struct stat to {};
    if (::fstat(out, &to) != 0) {
        int e = errno;
        ::close(in);
        ::close(out);
        return fail(IoError{os_error_text(e)});
    }
    if (to.st_dev == st.st_dev && to.st_ino == st.st_ino) {
        ::close(in);
        ::close(out);
        return {};
    }
    if (S_ISREG(to.st_mode) && ::ftruncate(out, 0) != 0) {
        int e = errno;
        ::close(in);
        ::close(out);
        return fail(IoError{os_error_text(e), true});
    }
    std::string chunk(1 << 20, '\0');
    int err = 0;
    while (err == 0) {
        ssize_t n = ::read(in, chunk.data(), chunk.size());
        if (n < 0) {
            if (errno != EINTR) {
                err = errno;
            }
            continue;
        }
        if (n == 0) {
            break;
        }
        err = write_all(out, std::string_view(chunk.data(), static_cast<std::size_t>(n)));
    }
    ::close(in);
    if (::close(out) != 0 && err == 0) {
        err = errno;
    }
    if (err != 0) {
        return fail(IoError{os_error_text(err), true});
    }
    return {};
}

}  // namespace support
