#include "support/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>

#include <fmt/format.h>

#include "support/text.hpp"

namespace support {

std::string os_error_text(int errno_value) {
    char buf[256];
    // GNU strerror_r returns the text, which may not be buf.
    const char* text = strerror_r(errno_value, buf, sizeof buf);
    return fmt::format("{} (os error {})", text, errno_value);
}

Result<std::string, IoError> read_file(const std::filesystem::path& path) {
    if (path.native().find('\0') != std::string::npos) {
        return fail(IoError{std::string(nul_in_path_text)});
    }
    // The type is looked at before opening, so that no device is opened, and
    // again on the open file, in case the path changed meanwhile. O_NONBLOCK
    // keeps the open of a FIFO without a writer from waiting.
    struct stat named {};
    if (::stat(path.c_str(), &named) == 0 && !S_ISREG(named.st_mode) && !S_ISDIR(named.st_mode)) {
        return fail(IoError{std::string(not_regular_text)});
    }
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return fail(IoError{os_error_text(errno)});
    }
    std::string data;
    struct stat st {};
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
    if (st.st_size > 0) {
        data.reserve(static_cast<std::size_t>(st.st_size));
    }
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
        if (n == 0) {
            break;
        }
        data.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return data;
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

}  // namespace

Result<void, IoError> replace_file(const std::filesystem::path& path, std::string_view bytes,
                                   unsigned mode) {
    if (path.native().find('\0') != std::string::npos) {
        return fail(IoError{std::string(nul_in_path_text)});
    }
    // Through a link to the file it names, so the link stays a link.
    std::filesystem::path target = path;
    if (char* real = ::realpath(path.c_str(), nullptr)) {
        target = real;
        std::free(real);
    }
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
    static std::atomic<unsigned> counter{0};
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    std::string name = target.filename().native();
    std::filesystem::path temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        const std::string tail = fmt::format(".{}-{}.tmp", ::getpid(), counter.fetch_add(1));
        const std::size_t room = NAME_MAX - 1 - tail.size();
        temp = folder / ("." + name.substr(0, std::min(name.size(), room)) + tail);
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, replacing ? 0600 : mode);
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
