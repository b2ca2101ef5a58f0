#include "update/package.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <set>
#include <vector>

#include <fmt/format.h>
#include <zlib.h>

#include "support/files.hpp"

namespace update::package {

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
            auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), v);
            if (ec == std::errc() && end == value.data() + value.size())
                size = v;
        }
    }
}

std::uint64_t padding(std::uint64_t size) {
    return (512 - size % 512) % 512;
}

std::string incomplete(GzReader& in) {
    return "the update package is not a complete tar.gz archive: " + in.error();
}

// One entry of the archive, with the names of its long-name records applied.
struct Entry {
    char type = '0';
    std::string name;        // as the archive gives it
    fs::path relative;       // inside the tree; empty for the tree itself
    std::uint64_t size = 0;  // of its data in the archive
    mode_t mode = 0644;
};

class TarReader {
  public:
    explicit TarReader(const fs::path& archive) : in_(archive) {}
    bool is_open() const { return in_.is_open(); }

    // The next entry, or nothing at the end marker.
    support::Result<std::optional<Entry>, std::string> next() {
        std::optional<std::string> long_name, long_link;
        std::optional<std::uint64_t> long_size;
        Block b;
        while (true) {
            if (!in_.read(b.data(), b.size()))
                return fail(incomplete(in_));
            if (all_zero(b))
                return std::optional<Entry>();
            auto size = number(b, 124, 12);
            if (!checksum_ok(b) || !size)
                return fail(std::string("the update package holds a damaged tar header"));
            const char type = static_cast<char>(b[156]);
            // Headers that describe the next entry.
            if (type == 'L' || type == 'K' || type == 'x' || type == 'g') {
                if (*size > (1u << 20))
                    return fail(std::string("the update package holds an oversized tar header"));
                std::string data(static_cast<std::size_t>(*size), '\0');
                if (!in_.read(data.data(), data.size()) || !skip(padding(*size)))
                    return fail(incomplete(in_));
                if (type == 'L')
                    long_name = std::string(data.c_str());
                if (type == 'K')
                    long_link = std::string(data.c_str());
                if (type == 'x')
                    read_pax(data, long_name, long_link, long_size);
                continue;
            }
            Entry e;
            e.type = type;
            e.size = long_size.value_or(*size);
            e.mode = static_cast<mode_t>(number(b, 100, 8).value_or(0644));
            e.name = field(b, 0, 100);
            const std::string prefix = field(b, 345, 155);
            if (!prefix.empty() && std::memcmp(b.data() + 257, "ustar\0", 6) == 0)
                e.name = prefix + "/" + e.name;
            if (long_name)
                e.name = *long_name;
            auto relative = inside_name(e.name);
            if (!relative)
                return fail("the update package names a place outside its tree\n" + e.name);
            e.relative = *relative;
            return std::optional<Entry>(std::move(e));
        }
    }

    // The entry's data piece by piece, then its padding.
    support::Result<void, std::string> read_data(
        const Entry& e,
        const std::function<support::Result<void, std::string>(const char*, std::size_t)>& sink) {
        std::vector<char> buffer(1 << 16);
        for (std::uint64_t left = e.size; left > 0;) {
            const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
            if (!in_.read(buffer.data(), n))
                return fail(incomplete(in_));
            auto taken = sink(buffer.data(), n);
            if (!taken)
                return taken;
            left -= n;
        }
        if (!skip(padding(e.size)))
            return fail(incomplete(in_));
        return {};
    }

    support::Result<void, std::string> skip_data(const Entry& e) {
        if (!skip(e.size + padding(e.size)))
            return fail(incomplete(in_));
        return {};
    }

    std::string error() { return in_.error(); }

  private:
    bool skip(std::uint64_t bytes) {
        Block b;
        for (; bytes >= 512; bytes -= 512)
            if (!in_.read(b.data(), 512))
                return false;
        return bytes == 0 || in_.read(b.data(), static_cast<std::size_t>(bytes));
    }

    GzReader in_;
};

std::string mebibytes(std::uint64_t bytes) {
    return fmt::format("{} МБ", (bytes + (1u << 20) - 1) >> 20);
}

// The rules every entry must pass, the same whether it is only counted or
// also written.
class EntryRules {
  public:
    explicit EntryRules(const Limits& limits) : limits_(limits) {}

    support::Result<void, std::string> take(const Entry& e) {
        switch (e.type) {
            case '0':
            case '\0':
            case '7':
                if (e.relative.empty())
                    return fail(std::string("the update package holds a file without a name"));
                bytes_ += e.size;
                break;
            case '5':
                break;
            case '1':
            case '2':
                // The installed tree holds no link: taking none means no later
                // step can be led out of the tree by one.
                return fail(std::string(e.type == '1'
                                            ? "the update package holds a hard link"
                                            : "the update package holds a symbolic link") +
                            "\n" + e.name);
            default:
                return fail(
                    fmt::format("the update package holds an entry of a kind not taken ({})",
                                std::string(1, e.type)) +
                    "\n" + e.name);
        }
        if (!e.relative.empty() && e.type != '5' && !seen_.insert(e.relative).second)
            return fail("the update package holds an entry twice\n" + e.relative.string());
        if (++entries_ > limits_.max_entries)
            return fail(
                fmt::format("Пакет обновления содержит больше {} файлов — установка отменена.",
                            limits_.max_entries));
        if (bytes_ > limits_.max_unpacked)
            return fail(fmt::format(
                "Пакет обновления распаковывается больше чем в {} — установка отменена.",
                mebibytes(limits_.max_unpacked)));
        return {};
    }

    Survey survey() const { return {bytes_, entries_}; }

  private:
    const Limits& limits_;
    std::set<fs::path> seen_;
    std::uint64_t bytes_ = 0, entries_ = 0;
};

// Modes from the archive, without the group's and others' write bits.
mode_t file_mode(mode_t archived) {
    return archived & 0755;
}
mode_t folder_mode(mode_t archived) {
    // The owner keeps the right to fill and later remove it.
    return (archived & 0755) | 0700;
}

support::Result<void, std::string> write_file(TarReader& in, const Entry& e, const fs::path& file) {
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return fail(write_failure_text(file, errno));
    auto written =
        in.read_data(e, [&](const char* data, std::size_t n) -> support::Result<void, std::string> {
            for (std::size_t done = 0; done < n;) {
                ssize_t w = ::write(fd, data + done, n - done);
                if (w < 0 && errno == EINTR)
                    continue;
                if (w < 0)
                    return fail(write_failure_text(file, errno));
                done += static_cast<std::size_t>(w);
            }
            return {};
        });
    if (!written) {
        ::close(fd);
        return written;
    }
    // The umask must not take bits the package gives its programs.
    if (::fchmod(fd, file_mode(e.mode)) != 0 || ::fsync(fd) != 0) {
        const int err = errno;
        ::close(fd);
        return fail(write_failure_text(file, err));
    }
    if (::close(fd) != 0)
        return fail(write_failure_text(file, errno));
    return {};
}

// Makes the folders of `relative` below `target` that do not exist yet. The
// tree holds no link, so none is followed.
support::Result<void, std::string> make_folders(const fs::path& target, const fs::path& relative) {
    fs::path at = target;
    for (const auto& part : relative) {
        at /= part;
        if (::mkdir(at.c_str(), 0700) != 0 && errno != EEXIST)
            return fail(write_failure_text(at, errno));
    }
    return {};
}

}  // namespace

support::Result<Survey, std::string> survey_tar_gz(const fs::path& archive, const Limits& limits) {
    TarReader in(archive);
    if (!in.is_open())
        return fail("the update package cannot be read\n" + archive.string() + ": " +
                    os_error(errno));
    EntryRules rules(limits);
    while (true) {
        auto e = in.next();
        if (!e)
            return fail(std::move(e).error());
        if (!*e)
            return rules.survey();
        auto taken = rules.take(**e);
        if (!taken)
            return fail(std::move(taken).error());
        auto skipped = in.skip_data(**e);
        if (!skipped)
            return fail(std::move(skipped).error());
    }
}

support::Result<void, std::string> unpack_tar_gz(const fs::path& archive, const fs::path& target,
                                                 const Limits& limits) {
    TarReader in(archive);
    if (!in.is_open())
        return fail("the update package cannot be read\n" + archive.string() + ": " +
                    os_error(errno));
    if (::mkdir(target.c_str(), 0700) != 0)
        return fail(write_failure_text(target, errno));
    EntryRules rules(limits);
    // Folder modes are set last, so that a folder without the owner's write
    // bit can still be filled first.
    std::vector<std::pair<fs::path, mode_t>> folders;
    while (true) {
        auto next = in.next();
        if (!next)
            return fail(std::move(next).error());
        if (!*next)
            break;
        const Entry& e = **next;
        auto taken = rules.take(e);
        if (!taken)
            return taken;
        const fs::path out = target / e.relative;
        // Folders of an entry appear before it in a well-formed archive, but
        // need not be listed.
        auto made = make_folders(target, e.type == '5' ? e.relative : e.relative.parent_path());
        if (!made)
            return made;
        if (e.type == '5') {
            folders.emplace_back(out, folder_mode(e.mode));
            auto skipped = in.skip_data(e);
            if (!skipped)
                return skipped;
            continue;
        }
        auto written = write_file(in, e, out);
        if (!written)
            return written;
    }
    for (const auto& [folder, mode] : folders)
        ::chmod(folder.c_str(), mode);
    return {};
}

std::string write_failure_text(const fs::path& file, int os_errno) {
    if (support::is_disk_full(os_errno))
        return "Нет места на диске: обновление не помещается.\n" + file.string();
    return "the update cannot be written\n" + file.string() + ": " + os_error(os_errno);
}

std::string refusal_text(const Refusal& r) {
    switch (r.why) {
        case NotReplaceable::system_place:
            return "Программа установлена системным пакетом. Обновление приходит через менеджер "
                   "пакетов системы: установите новую версию пакета trelvanis-ppk.\nПапка "
                   "программы: " +
                   r.place.string();
        case NotReplaceable::not_writable:
            return "Нет прав на запись в папку программы. Обновление может установить "
                   "пользователь, которому принадлежит эта папка.\nПапка программы: " +
                   r.place.string();
        case NotReplaceable::not_installed:
            break;
    }
    return "Программа запущена не из установленной копии, поэтому обновить её нельзя.\n"
           "Программа: " +
           r.place.string();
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

// The one rule of what a replaceable tree holds: the program and its resource
// folder, nothing beside them. A tree that holds more (as /usr and /usr/local
// do) is never swapped, since its other contents would go with it.
bool holds_only_the_program(const fs::path& root) {
    return holds_only(root, {"bin", "share"}) && holds_only(root / "bin", {kProgram}) &&
           holds_only(root / "share", {kProgram});
}

bool is_folder(const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_there(const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0;
}

constexpr const char* kNew = ".update-new";
constexpr const char* kOldShare = ".update-old-share";

std::string swap_failure(const fs::path& root, int e) {
    return "the new version could not be put in place of the running one\n" + root.string() + ": " +
           os_error(e);
}

}  // namespace

support::Result<InstallTree, Refusal> locate(const fs::path& program) {
    const fs::path bin = program.parent_path();
    const fs::path root = bin.parent_path();
    if (program.filename() != kProgram || bin.filename() != "bin" || root.empty() ||
        !is_folder(root / "share" / kProgram))
        return fail(Refusal{NotReplaceable::not_installed, program});
    if (root == root.root_path() || !holds_only_the_program(root))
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
    if (!is_folder(tree / "share" / kProgram))
        return fail(fmt::format("the update package holds no share/{} folder", kProgram));
    // A tree that would pass here but be refused by `locate` after the swap
    // would end all later updates.
    if (!holds_only_the_program(tree))
        return fail(fmt::format(
            "the update package holds more than bin/{0} and share/{0}/ at its top", kProgram));
    return {};
}

std::string staging_prefix(const fs::path& root) {
    return "." + root.filename().string() + ".update-";
}

support::Result<void, std::string> swap_in(const fs::path& staged, const fs::path& root) {
    // The new tree keeps the old one's permissions.
    struct stat st {};
    if (::stat(root.c_str(), &st) == 0)
        ::chmod(staged.c_str(), st.st_mode & 07777);
    // One atomic exchange: at no moment is there no tree at the root.
    if (::renameat2(AT_FDCWD, staged.c_str(), AT_FDCWD, root.c_str(), RENAME_EXCHANGE) == 0) {
        remove_tree(staged);  // now the old tree; a leftover goes at the next start
        return {};
    }
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return fail(swap_failure(root, errno));
    return swap_in_by_renames(staged, root);
}

// Each step is a rename within the tree, in an order that `tidy_at_start`
// can tell apart: the new tree moved in, the old resources moved aside, the
// new resources put in their place, then the program replaced in one rename
// of a file over a file.
support::Result<void, std::string> swap_in_by_renames(const fs::path& staged,
                                                      const fs::path& root) {
    const fs::path fresh = root / kNew, old_share = root / kOldShare;
    const fs::path share = root / "share";
    if (::rename(staged.c_str(), fresh.c_str()) != 0)
        return fail(swap_failure(root, errno));
    auto undo = [&](int e) {
        if (!is_there(share))
            ::rename(old_share.c_str(), share.c_str());
        remove_tree(fresh);
        return fail(swap_failure(root, e));
    };
    if (::rename(share.c_str(), old_share.c_str()) != 0)
        return undo(errno);
    if (::rename((fresh / "share").c_str(), share.c_str()) != 0)
        return undo(errno);
    if (::rename(program_in(fresh).c_str(), program_in(root).c_str()) != 0) {
        const int e = errno;
        ::rename(share.c_str(), (fresh / "share").c_str());
        return undo(e);
    }
    remove_tree(old_share);
    remove_tree(fresh);
    return {};
}

void tidy_at_start(const fs::path& program) {
    const fs::path bin = program.parent_path();
    const fs::path root = bin.parent_path();
    if (program.filename() != kProgram || bin.filename() != "bin" || root.empty() ||
        root == root.root_path())
        return;
    const fs::path fresh = root / kNew, old_share = root / kOldShare;
    const fs::path share = root / "share";
    if (is_there(fresh) || is_there(old_share)) {
        if (is_there(program_in(fresh))) {
            // The program was not replaced yet: back to the old tree.
            if (is_there(old_share)) {
                if (is_there(share) && !is_there(fresh / "share"))
                    ::rename(share.c_str(), (fresh / "share").c_str());
                if (!is_there(share))
                    ::rename(old_share.c_str(), share.c_str());
            }
        }
        // Otherwise the new tree is whole in place; only its leftovers remain.
        if (is_there(share)) {
            remove_tree(old_share);
            remove_tree(fresh);
        }
    }
    const std::string prefix = staging_prefix(root);
    std::error_code ec;
    for (fs::directory_iterator it(root.parent_path(), ec), end; !ec && it != end; it.increment(ec))
        if (it->path().filename().string().starts_with(prefix))
            remove_tree(it->path());
}

void remove_tree(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return;
    if (S_ISDIR(st.st_mode)) {
        // A folder without the owner's write or search bit cannot be emptied.
        ::chmod(path.c_str(), 0700);
        std::vector<std::string> names;
        if (DIR* d = ::opendir(path.c_str())) {
            while (const dirent* e = ::readdir(d)) {
                const std::string name = e->d_name;
                if (name != "." && name != "..")
                    names.push_back(name);
            }
            ::closedir(d);
        }
        for (const auto& name : names)
            remove_tree(path / name);
        ::rmdir(path.c_str());
        return;
    }
    ::unlink(path.c_str());
}

}  // namespace update::package
