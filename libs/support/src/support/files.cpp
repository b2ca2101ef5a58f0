#include "support/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

#include <atomic>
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
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return fail(IoError{os_error_text(errno)});
    }
    std::string data;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        return fail(IoError{os_error_text(EISDIR)});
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
    // A name of our own beside the target, so the rename stays on one file system.
    static std::atomic<unsigned> counter{0};
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
    std::filesystem::path temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = folder / fmt::format(".{}.{}-{}.tmp", path.filename().string(), ::getpid(),
                                    counter.fetch_add(1));
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd < 0 && errno != EEXIST) {
            return fail(IoError{os_error_text(errno)});
        }
    }
    if (fd < 0) {
        return fail(IoError{os_error_text(EEXIST)});
    }
    int err = write_all(fd, bytes);
    if (err == 0 && ::fsync(fd) != 0) {
        err = errno;
    }
    if (::close(fd) != 0 && err == 0) {
        err = errno;
    }
    if (err == 0 && ::rename(temp.c_str(), path.c_str()) != 0) {
        err = errno;
    }
    if (err != 0) {
        ::unlink(temp.c_str());
        return fail(IoError{os_error_text(err)});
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

}  // namespace support
