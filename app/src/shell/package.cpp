#include "package.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <set>
#include <vector>

#include <fmt/format.h>
#include <zlib.h>

namespace shell::package {

namespace fs = std::filesystem;
using support::fail;

namespace {

constexpr const char* kProgram = "trelvanis-ppk";

std::string os_error(int e) {
    return fmt::format("{} (os error {})", std::strerror(e), e);
}

// ---- reading the archive ----

class GzReader {
  public:
    explicit GzReader(const fs::path& file) : gz_(gzopen(file.c_str(), "rb")) {}
    ~GzReader() {
        if (gz_)
            gzclose(gz_);
    }
    GzReader(const GzReader&) = delete;
    GzReader& operator=(const GzReader&) = delete;

    bool is_open() const { return gz_ != nullptr; }

    // Reads exactly n bytes; false at the end of the data or on corrupt data.
    bool read(void* out, std::size_t n) {
        auto* p = static_cast<char*>(out);
        while (n > 0) {
            const unsigned piece = static_cast<unsigned>(std::min<std::size_t>(n, 1u << 20));
            int got = gzread(gz_, p, piece);
            if (got <= 0)
                return false;
            p += got;
            n -= static_cast<std::size_t>(got);
        }
        return true;
    }

    std::string error() {
        int code = 0;
        const char* text = gz_ ? gzerror(gz_, &code) : nullptr;
        return code != Z_OK && text ? text : "the archive ends early";
    }

  private:
    gzFile gz_;
};

using Block = std::array<unsigned char, 512>;

std::string field(const Block& b, std::size_t at, std::size_t length) {
    const char* p = reinterpret_cast<const char*>(b.data()) + at;
    return std::string(p, strnlen(p, length));
}

// A number field: octal digits (space or NUL ended), or base-256 with the high
// bit of the first byte set.
std::optional<std::uint64_t> number(const Block& b, std::size_t at, std::size_t length) {
    if (b[at] & 0x80) {
        std::uint64_t v = b[at] & 0x7f;
        for (std::size_t i = 1; i < length; ++i) {
            if (v >> 56)
                return std::nullopt;
            v = (v << 8) | b[at + i];
        }
        return v;
    }
    std::uint64_t v = 0;
    std::size_t i = 0;
    while (i < length && b[at + i] == ' ')
        ++i;
    bool digits = false;
    for (; i < length && b[at + i] >= '0' && b[at + i] <= '7'; ++i) {
        if (v >> 60)
            return std::nullopt;
        v = v * 8 + (b[at + i] - '0');
        digits = true;
    }
    for (; i < length; ++i)
        if (b[at + i] != ' ' && b[at + i] != 0)
            return std::nullopt;
    return digits ? std::optional(v) : std::nullopt;
}

bool checksum_ok(const Block& b) {
    auto stored = number(b, 148, 8);
    if (!stored)
        return false;
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < b.size(); ++i)
        sum += (i >= 148 && i < 156) ? ' ' : b[i];
    return sum == *stored;
}

bool all_zero(const Block& b) {
    for (unsigned char c : b)
        if (c)
            return false;
    return true;
}

// The entry's name as a relative path inside the tree, or nothing when it
// would leave the tree. "./" in front and "/" behind are dropped; "." alone is
// the tree itself (an empty path).
std::optional<fs::path> inside_name(std::string name) {
    while (name.size() > 1 && name.ends_with('/'))
        name.pop_back();
    if (name == ".")
        return fs::path();
    while (name.starts_with("./"))
        name.erase(0, 2);
    if (name.empty() || name.front() == '/' || name.find('\0') != std::string::npos)
        return std::nullopt;
    fs::path p(name);
    for (const auto& part : p)
        if (part == ".." || part.empty())
            return std::nullopt;
    return p.lexically_normal();
}

// A link stays inside when its target, taken from the link's folder, does.
bool link_stays_inside(const fs::path& link, const std::string& target) {
    if (target.empty() || target.front() == '/')
        return false;
    int depth = 0;
    for (const auto& part : link.parent_path()) {
        if (part != ".")
            ++depth;
    }
    for (const auto& part : fs::path(target)) {
        if (part == "..") {
            if (--depth < 0)
                return false;
        } else if (part != "." && !part.empty()) {
            ++depth;
        }
    }
    return true;
}

// The "path", "linkpath" and "size" records of a pax extended header.
void read_pax(std::string_view data, std::optional<std::string>& path,
              std::optional<std::string>& link, std::optional<std::uint64_t>& size) {
    while (!data.empty()) {
        std::size_t space = data.find(' ');
        if (space == std::string_view::npos)
            return;
        std::size_t length = 0;
        for (char c : data.substr(0, space)) {
            if (c < '0' || c > '9')
                return;
            length = length * 10 + static_cast<std::size_t>(c - '0');
        }
        if (length <= space + 1 || length > data.size())
            return;
        std::string_view record = data.substr(space + 1, length - space - 2);  // without "\n"
        data.remove_prefix(length);
        std::size_t eq = record.find('=');
        if (eq == std::string_view::npos)
            continue;
        std::string_view key = record.substr(0, eq), value = record.substr(eq + 1);
        if (key == "path")
            path = std::string(value);
        if (key == "linkpath")
            link = std::string(value);
        if (key == "size") {
            std::uint64_t v = 0;
            for (char c : value)
                v = v * 10 + static_cast<std::uint64_t>(c - '0');
            size = v;
        }
    }
}

support::Result<void, std::string> write_file(GzReader& in, const fs::path& file,
                                              std::uint64_t size, mode_t mode) {
    int fd =
        ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode & 0777);
    if (fd < 0)
        return fail(fmt::format("{}: {}", file.string(), os_error(errno)));
    std::vector<char> buffer(1 << 16);
    std::uint64_t left = size;
    while (left > 0) {
        const std::size_t n =
            static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
        if (!in.read(buffer.data(), n)) {
            ::close(fd);
            return fail(
                fmt::format("the archive breaks off inside {}: {}", file.string(), in.error()));
        }
        for (std::size_t done = 0; done < n;) {
            ssize_t w = ::write(fd, buffer.data() + done, n - done);
            if (w < 0 && errno == EINTR)
                continue;
            if (w < 0) {
                int e = errno;
                ::close(fd);
                return fail(fmt::format("{}: {}", file.string(), os_error(e)));
            }
            done += static_cast<std::size_t>(w);
        }
        left -= n;
    }
    // The umask must not take bits the package gives its programs.
    if (::fchmod(fd, mode & 0777) != 0 || ::fsync(fd) != 0 || ::close(fd) != 0)
        return fail(fmt::format("{}: {}", file.string(), os_error(errno)));
    return {};
}

bool skip(GzReader& in, std::uint64_t bytes) {
    Block b;
    for (; bytes >= 512; bytes -= 512)
        if (!in.read(b.data(), 512))
            return false;
    return bytes == 0 || in.read(b.data(), static_cast<std::size_t>(bytes));
}

std::uint64_t padding(std::uint64_t size) {
    return (512 - size % 512) % 512;
}

}  // namespace

support::Result<void, std::string> unpack_tar_gz(const fs::path& archive, const fs::path& target) {
    GzReader in(archive);
    if (!in.is_open())
        return fail(fmt::format("{}: {}", archive.string(), os_error(errno)));
    if (::mkdir(target.c_str(), 0755) != 0)
        return fail(fmt::format("{}: {}", target.string(), os_error(errno)));

    std::optional<std::string> long_name, long_link;
    std::optional<std::uint64_t> long_size;
    std::set<fs::path> seen;
    Block b;
    while (true) {
        if (!in.read(b.data(), b.size())) {
            return fail("the update package is not a complete tar.gz archive: " + in.error());
        }
        if (all_zero(b))
            return {};  // the end marker
        if (!checksum_ok(b))
            return fail(std::string("the update package holds a damaged tar header"));
        auto size = number(b, 124, 12);
        if (!size)
            return fail(std::string("the update package holds a damaged tar header"));
        const char type = static_cast<char>(b[156]);
        const std::uint64_t data_size =
            long_size && type != 'x' && type != 'L' && type != 'K' ? *long_size : *size;

        // Headers that describe the next entry.
        if (type == 'L' || type == 'K' || type == 'x' || type == 'g') {
            if (data_size > (1u << 20))
                return fail(std::string("the update package holds an oversized tar header"));
            std::string data(static_cast<std::size_t>(data_size), '\0');
            if (!in.read(data.data(), data.size()) || !skip(in, padding(data_size)))
                return fail("the update package is not a complete tar.gz archive: " + in.error());
            if (type == 'L')
                long_name = std::string(data.c_str());
            if (type == 'K')
                long_link = std::string(data.c_str());
            if (type == 'x')
                read_pax(data, long_name, long_link, long_size);
            continue;
        }

        std::string name = field(b, 0, 100);
        const std::string prefix = field(b, 345, 155);
        const bool ustar = std::memcmp(b.data() + 257, "ustar", 5) == 0;
        if (ustar && !prefix.empty() && std::memcmp(b.data() + 257, "ustar\0", 6) == 0)
            name = prefix + "/" + name;
        if (long_name)
            name = *long_name;
        const std::string link = long_link ? *long_link : field(b, 157, 100);
        long_name.reset();
        long_link.reset();
        long_size.reset();

        auto relative = inside_name(name);
        if (!relative)
            return fail(fmt::format("the update package names a place outside its tree: {}", name));
        const fs::path out = target / *relative;
        const mode_t mode = static_cast<mode_t>(number(b, 100, 8).value_or(0644));
        if (!relative->empty() && type != '5' && !seen.insert(*relative).second)
            return fail(fmt::format("the update package holds {} twice", relative->string()));
        // Folders of an entry appear before it in a well-formed archive, but
        // need not be listed.
        std::error_code ec;
        if (!relative->empty())
            fs::create_directories(out.parent_path(), ec);
        if (ec)
            return fail(fmt::format("{}: {}", out.parent_path().string(), ec.message()));

        switch (type) {
            case '0':
            case '\0':
            case '7': {
                if (relative->empty())
                    return fail(std::string("the update package holds a file without a name"));
                auto written = write_file(in, out, data_size, mode);
                if (!written)
                    return written;
                if (!skip(in, padding(data_size)))
                    return fail("the update package is not a complete tar.gz archive: " +
                                in.error());
                break;
            }
            case '5': {
                if (!fs::is_directory(out) && ::mkdir(out.c_str(), 0755) != 0)
                    return fail(fmt::format("{}: {}", out.string(), os_error(errno)));
                // The owner keeps the right to fill and later remove it.
                ::chmod(out.c_str(), (mode & 0777) | 0700);
                if (!skip(in, data_size + padding(data_size)))
                    return fail("the update package is not a complete tar.gz archive: " +
                                in.error());
                break;
            }
            case '2': {
                if (relative->empty() || !link_stays_inside(*relative, link))
                    return fail(fmt::format("the update package links {} out of its tree", name));
                if (::symlink(link.c_str(), out.c_str()) != 0)
                    return fail(fmt::format("{}: {}", out.string(), os_error(errno)));
                break;
            }
            default:
                return fail(
                    fmt::format("the update package holds an entry of a kind not taken ({}): {}",
                                type == '1' ? "hard link" : std::string(1, type), name));
        }
    }
}

std::string refusal_text(const Refusal& r) {
    switch (r.why) {
        case NotReplaceable::system_place:
            return fmt::format(
                "Программа установлена системным пакетом ({}). Обновление приходит через "
                "менеджер пакетов системы: установите новую версию пакета trelvanis-ppk.",
                r.place.string());
        case NotReplaceable::not_writable:
            return fmt::format(
                "Нет прав на запись в папку программы {}. Обновление может установить "
                "пользователь, которому принадлежит эта папка.",
                r.place.string());
        case NotReplaceable::not_installed:
            break;
    }
    return fmt::format(
        "Программа запущена не из установленной копии ({}), поэтому обновить её нельзя.",
        r.place.string());
}

fs::path program_in(const fs::path& root) {
    return root / "bin" / kProgram;
}

namespace {

// True when the folder holds exactly the given names.
bool holds_only(const fs::path& dir, const std::set<std::string>& names) {
    std::error_code ec;
    std::set<std::string> found;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        found.insert(it->path().filename().string());
    return !ec && found == names;
}

}  // namespace

support::Result<InstallTree, Refusal> locate(const fs::path& program) {
    const fs::path bin = program.parent_path();
    const fs::path root = bin.parent_path();
    std::error_code ec;
    if (program.filename() != kProgram || bin.filename() != "bin" || root.empty() ||
        !fs::is_directory(root / "share" / kProgram, ec))
        return fail(Refusal{NotReplaceable::not_installed, program});
    // A tree that holds anything besides the program (as /usr and /usr/local
    // do) is never swapped: its other contents would go with it.
    if (root == root.root_path() || !holds_only(root, {"bin", "share"}) ||
        !holds_only(bin, {kProgram}) || !holds_only(root / "share", {kProgram}))
        return fail(Refusal{NotReplaceable::system_place, root});
    const fs::path parent = root.parent_path();
    if (::access(root.c_str(), W_OK) != 0 || ::access(parent.c_str(), W_OK) != 0)
        return fail(Refusal{NotReplaceable::not_writable, root});
    return InstallTree{root};
}

support::Result<void, std::string> check_tree(const fs::path& tree) {
    struct stat st {};
    const fs::path program = program_in(tree);
    if (::lstat(program.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !(st.st_mode & S_IXUSR))
        return fail(fmt::format("the update package holds no program at bin/{}", kProgram));
    std::error_code ec;
    if (!fs::is_directory(tree / "share" / kProgram, ec) ||
        fs::is_symlink(tree / "share" / kProgram, ec))
        return fail(fmt::format("the update package holds no share/{} folder", kProgram));
    return {};
}

support::Result<void, std::string> swap_in(const fs::path& staged, const fs::path& root) {
    // The new tree keeps the old one's permissions.
    struct stat st {};
    if (::stat(root.c_str(), &st) == 0)
        ::chmod(staged.c_str(), st.st_mode & 07777);
    // One atomic exchange: at no moment is there no tree at the root.
    if (::renameat2(AT_FDCWD, staged.c_str(), AT_FDCWD, root.c_str(), RENAME_EXCHANGE) == 0) {
        std::error_code ec;
        fs::remove_all(staged, ec);  // now the old tree; a leftover does no harm
        return {};
    }
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return fail(fmt::format("the new version could not be put in place of {}: {}",
                                root.string(), os_error(errno)));
    // File systems without the exchange: two renames, the first undone when
    // the second fails.
    const fs::path old = staged.string() + ".old";
    if (::rename(root.c_str(), old.c_str()) != 0)
        return fail(fmt::format("the new version could not be put in place of {}: {}",
                                root.string(), os_error(errno)));
    if (::rename(staged.c_str(), root.c_str()) != 0) {
        int e = errno;
        ::rename(old.c_str(), root.c_str());
        return fail(fmt::format("the new version could not be put in place of {}: {}",
                                root.string(), os_error(e)));
    }
    std::error_code ec;
    fs::remove_all(old, ec);
    return {};
}

}  // namespace shell::package
