#include "rtklib/safe.hpp"

#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "rtklib/internal.hpp"
#include "support/files.hpp"
#include "support/lines.hpp"
#include "support/text.hpp"

namespace fs = std::filesystem;

namespace rtklib::safe {

using support::fail;
using support::lossy_utf8;

namespace {

// The engine copies every path into 1024-byte buffers and puts a file name
// beside the rover's; longer paths would overrun them.
constexpr std::size_t kMaxEnginePath = 1000;

// Bytes the engine takes literally: it expands "*" (glob) and "%" (time and
// station keywords) in input paths and quotes them into shell commands when it
// unpacks compressed files, so anything else must not reach it from a user.
bool plain_byte(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' ||
           c == '.' || c == '_' || c == '-' || c == '/';
}

// The engine's own test for inputs it unpacks through a shell command: the text
// after the last "." of the whole path (gzip, zip, tar, Hatanaka ".??d", .crx).
bool engine_unpacks(std::string_view path) {
    auto dot = path.rfind('.');
    if (dot == std::string_view::npos) {
        return false;
    }
    std::string ext = support::to_lower(path.substr(dot));
    if (ext == ".z" || ext == ".gz" || ext == ".zip" || ext == ".tar" || ext == ".crx") {
        return true;
    }
    return ext.size() > 3 && ext[3] == 'd';
}

// How a file's lines end to the engine, whose fgets ends a line only at LF
// (a gzip file as the engine unpacks it); none when it cannot be read or is
// packed otherwise: the engine unpacks those itself, and their bytes are no
// text to us.
using LineEnds = support::FileLineEnds;
std::optional<LineEnds> line_ends(const std::string& path) {
    auto ends = support::read_line_ends(path);
    if (ends && !ends->packed && engine_unpacks(path))
        return std::nullopt;
    return ends;
}

// The project's readers end a line at a lone CR as well, the engine's fgets
// only at LF: a file of CR-only line ends passes every check and then reads
// as one line. Such inputs go to the engine through copies with LF line ends
// (unpacked, when they were packed).
bool needs_lf_copy(const std::optional<LineEnds>& ends) {
    return ends && ends->kind == support::LineEndForm::Kind::NeedsLf;
}

// Copies source to target with every line end made an LF, unpacking it.
// The error's text, if any.
std::optional<std::string> copy_with_lf_line_ends(const std::string& source,
                                                  const fs::path& target) {
    std::FILE* out = std::fopen(target.c_str(), "wbe");
    if (out == nullptr)
        return support::os_error_text(errno);
    int write_error = 0;
    support::LfLineEnds lf;
    std::string piece;
    auto put = [&](std::string_view bytes) {
        if (write_error == 0 && std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size())
            write_error = errno != 0 ? errno : EIO;
        return write_error == 0;
    };
    auto read = support::read_unpacked_chunks(source, [&](std::string_view chunk) {
        piece.clear();
        lf.feed(chunk, piece);
        return put(piece);
    });
    piece.clear();
    lf.finish(piece);
    put(piece);
    if (std::fclose(out) != 0 && write_error == 0)
        write_error = errno != 0 ? errno : EIO;
    if (!read)
        return read.error().message;
    if (write_error != 0)
        return support::os_error_text(write_error);
    return std::nullopt;
}

// The extension of a copy: the source's own, when the engine can take it
// literally, else "dat".
std::string copy_extension(const fs::path& source) {
    std::string ext = source.extension().string();
    if (!ext.empty())
        ext.erase(0, 1);
    if (ext.empty() || !support::is_valid_utf8(ext) ||
        !std::all_of(ext.begin(), ext.end(), [](char c) {
            auto u = static_cast<unsigned char>(c);
            return plain_byte(u) && u != ' ' && u != '/' && u != '.';
        })) {
        return "dat";
    }
    return ext;
}

}  // namespace

RtklibError make_error(RtklibError::Kind kind, std::string message) {
    RtklibError e;
    e.kind = kind;
    e.message = std::move(message);
    return e;
}

// The file system's metadata, following links; a NUL cannot name a file.
bool examinable(const std::string& path) {
    if (path.find('\0') != std::string::npos) {
        return false;
    }
    std::error_code ec;
    fs::file_status st = fs::status(path, ec);
    return !ec && fs::exists(st);
}

bool plain_for_engine(std::string_view path) {
    return !path.empty() && path.size() <= kMaxEnginePath &&
           std::all_of(path.begin(), path.end(),
                       [](char c) { return plain_byte(static_cast<unsigned char>(c)); });
}

support::Result<bool, RtklibError> needs_copy(const std::string& path) {
    const auto ends = line_ends(path);
    if (ends && ends->kind == support::LineEndForm::Kind::Ambiguous) {
        return fail(
            make_error(RtklibError::Kind::InvalidInput,
                       fmt::format("Line ends that no LF file can be told from: {}", path)));
    }
    return !plain_for_engine(path) || engine_unpacks(path) || needs_lf_copy(ends);
}

// TMPDIR naming a missing folder falls back to /tmp, never to the current folder.
fs::path temp_folder() {
    std::error_code ec;
    fs::path p = fs::temp_directory_path(ec);
    return ec ? fs::path("/tmp") : p;
}

// Where run folders go: the temporary folder, unless its own path could not
// reach the engine (a "+" or a Cyrillic letter in TMPDIR, say): then /tmp, so
// that the user's data is not blamed for the folder's name. The room left is
// for "/ppk_work_{pid}_XXXXXX/solution.trace".
namespace {
fs::path run_folder_parent() {
    fs::path parent = temp_folder();
    const std::string longest =
        (parent / fmt::format("ppk_work_{}_XXXXXX", ::getpid()) / "solution.trace").string();
    return plain_for_engine(longest) ? parent : fs::path("/tmp");
}
}  // namespace

support::Result<RunFolder, RtklibError> RunFolder::make() {
    const fs::path parent = run_folder_parent();
    std::error_code ec;
    fs::create_directories(parent, ec);
    remove_stale_run_folders();
    std::string name = (parent / fmt::format("ppk_work_{}_XXXXXX", ::getpid())).string();
    if (::mkdtemp(name.data()) == nullptr) {
        return fail(make_error(RtklibError::Kind::Io, support::os_error_text(errno)));
    }
    // mkdtemp makes it 0700 less the umask; it must be ours alone, and writable.
    if (::chmod(name.c_str(), 0700) != 0) {
        const int e = errno;
        ::rmdir(name.c_str());
        return fail(make_error(RtklibError::Kind::Io, support::os_error_text(e)));
    }
    return RunFolder(fs::path(name));
}

RunFolder::RunFolder(RunFolder&& other) noexcept : path_(std::exchange(other.path_, fs::path())) {}

RunFolder::~RunFolder() {
    if (!path_.empty()) {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
}

void remove_stale_run_folders() {
    support::remove_left_behind(
        run_folder_parent(),
        [](std::string_view name) -> std::optional<long> {
            // "ppk_work_{pid}_" and the six characters of mkdtemp, nothing else.
            constexpr std::string_view prefix = "ppk_work_";
            if (!name.starts_with(prefix))
                return std::nullopt;
            const std::string_view rest = name.substr(prefix.size());
            const std::size_t underscore = rest.find('_');
            if (underscore == std::string_view::npos || underscore == 0 || underscore > 9 ||
                rest.size() != underscore + 7 ||
                !std::all_of(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(underscore),
                             [](char c) { return c >= '0' && c <= '9'; }))
                return std::nullopt;
            return std::strtol(std::string(rest.substr(0, underscore)).c_str(), nullptr, 10);
        },
        support::LeftBehindKind::Folder);
}

support::Result<std::string, RtklibError> copy_to_ascii_workdir(const std::string& source,
                                                                const fs::path& work_dir,
                                                                std::string_view stem) {
    if (!examinable(source)) {
        return fail(make_error(RtklibError::Kind::FileNotFound, source));
    }
    // The copy's name must be as plain as its stem; an unpacked copy takes
    // the extension of the name inside the packing.
    const auto ends = line_ends(source);
    const bool lf_copy = needs_lf_copy(ends);
    const fs::path named = lf_copy && ends->packed ? fs::path(source).stem() : fs::path(source);
    fs::path target = work_dir / fmt::format("{}.{}", stem, copy_extension(named));
    if (lf_copy) {
        if (auto error = copy_with_lf_line_ends(source, target))
            return fail(make_error(RtklibError::Kind::Io, std::move(*error)));
        return lossy_utf8(target.string());
    }
    std::error_code ec;
    fs::copy_file(source, target, fs::copy_options::overwrite_existing, ec);
    if (ec) {
        return fail(make_error(RtklibError::Kind::Io, support::os_error_text(ec.value())));
    }
    return lossy_utf8(target.string());
}

support::Result<std::string, RtklibError> path_to_cstring(std::string_view path) {
    if (path.find('\0') != std::string_view::npos) {
        return fail(make_error(RtklibError::Kind::InvalidPath, std::string(path)));
    }
    return std::string(path);
}

fs::path generate_output_path(const InputFiles& files) {
    if (files.work_dir) {
        return fs::path(*files.work_dir) / "solution.pos";
    }
    fs::path rover(files.rover);
    if (!rover.has_relative_path()) {
        return fs::path(".") / "solution.pos";  // no parent at all (a root)
    }
    return rover.parent_path() / "solution.pos";
}

}  // namespace rtklib::safe
