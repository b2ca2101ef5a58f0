#pragma once
// Shared pieces of the updater's tests: temporary folders, key pairs and
// signatures made by the real minisign tool, install trees, archives written
// entry by entry, and a local update server with its settings.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <sodium.h>

#include "../../libs/maps/tests/file_support.hpp"
#include "http_test_server.hpp"
#include "update/updater.hpp"

// A named namespace: the fixtures are shared by the test files, and a test
// suite must have one fixture type in every file.
namespace update_test {

namespace fs = std::filesystem;
using maps_test::read_bytes;
using maps_test::write_bytes;

class TempDir {
  public:
    TempDir() {
        std::string tmpl = (fs::temp_directory_path() / "updater-test-XXXXXX").string();
        path_ = ::mkdtemp(tmpl.data());
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }

  private:
    fs::path path_;
};

inline std::string shq(const fs::path& p) {
    std::string s = "'";
    for (char c : p.string())
        s += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return s + "'";
}

// Runs a shell command; its output goes to the test's log.
inline int sh(const std::string& command) {
    return std::system(command.c_str());
}

inline std::pair<std::string, int> output_of(const std::string& command) {
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p)
        return {"", -1};
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    return {out, ::pclose(p)};
}

inline std::string base64(const std::string& bytes) {
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);  // the terminating NUL
    return out;
}

inline bool has_minisign() {
    return fs::exists(MINISIGN_PROGRAM);
}

// A key pair made by the minisign tool, without a password.
struct KeyPair {
    fs::path public_file, secret_file;
    std::string public_base64() const { return base64(read_bytes(public_file)); }

    // The Base64 of the signature file minisign makes for `file`.
    std::string sign(const fs::path& file, bool legacy = false,
                     const std::string& trusted = "timestamp:1\tfile:update.tar.gz") const {
        const fs::path sig = file.string() + ".minisig";
        fs::remove(sig);
        const int rc = sh(fmt::format("{} -S {} -s {} -m {} -x {} -t {} >/dev/null",
                                      shq(MINISIGN_PROGRAM), legacy ? "-l" : "", shq(secret_file),
                                      shq(file), shq(sig), shq(trusted)));
        EXPECT_EQ(rc, 0) << "minisign -S failed";
        return base64(read_bytes(sig));
    }
};

inline KeyPair make_keys(const fs::path& dir, const std::string& name) {
    KeyPair k{dir / (name + ".pub"), dir / (name + ".key")};
    EXPECT_EQ(sh(fmt::format("{} -G -W -f -p {} -s {} >/dev/null", shq(MINISIGN_PROGRAM),
                             shq(k.public_file), shq(k.secret_file))),
              0);
    return k;
}

// The signature text with one line replaced.
inline std::string with_line(const std::string& sig_b64, int line,
                             const std::function<std::string(std::string)>& change) {
    std::vector<unsigned char> raw(sig_b64.size());
    std::size_t n = 0;
    sodium_base642bin(raw.data(), raw.size(), sig_b64.data(), sig_b64.size(), nullptr, &n, nullptr,
                      sodium_base64_VARIANT_ORIGINAL);
    std::string text(raw.begin(), raw.begin() + static_cast<long>(n));
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t nl = text.find('\n', at);
        lines.push_back(text.substr(at, nl - at));
        at = nl == std::string::npos ? text.size() : nl + 1;
    }
    lines[static_cast<std::size_t>(line)] = change(lines[static_cast<std::size_t>(line)]);
    std::string out;
    for (const auto& l : lines)
        out += l + "\n";
    return base64(out);
}

// A tree as `cmake --install` makes it, with a stand-in program that prints
// its version.
inline void make_tree(const fs::path& root, const std::string& version) {
    fs::create_directories(root / "bin");
    fs::create_directories(root / "share/trelvanis-ppk/maps");
    write_bytes(root / "bin/trelvanis-ppk", "#!/bin/sh\necho " + version + "\n");
    fs::permissions(root / "bin/trelvanis-ppk", fs::perms(0755));
    write_bytes(root / "share/trelvanis-ppk/EULA-ru.txt", "Соглашение " + version + "\n");
    write_bytes(root / "share/trelvanis-ppk/THIRD-PARTY.md", "# " + version + "\n");
}

// Every path of a tree with its content (links as their target, folders empty).
inline std::map<std::string, std::string> listing(const fs::path& root) {
    std::map<std::string, std::string> out;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        const std::string rel = fs::relative(it->path(), root).string();
        if (it->is_symlink())
            out[rel] = "-> " + fs::read_symlink(it->path()).string();
        else if (it->is_regular_file())
            out[rel] = read_bytes(it->path()) +
                       fmt::format(" mode {:o}", static_cast<unsigned>(it->status().permissions()));
        else
            out[rel] = "/";
    }
    return out;
}

// A .tar.gz written entry by entry, for archives that no tar tool makes.
class TarWriter {
  public:
    explicit TarWriter(const fs::path& file, int level = 6)
        : gz_(gzopen(file.c_str(), fmt::format("wb{}", level).c_str())) {}
    ~TarWriter() { close(); }
    void folder(const std::string& name, unsigned mode = 0755) { header(name, '5', 0, mode, ""); }
    void file(const std::string& name, const std::string& data, unsigned mode = 0644) {
        header(name, '0', data.size(), mode, "");
        write(data);
        pad(data.size());
    }
    // A file of `size` zero bytes, written without holding it.
    void zeros(const std::string& name, std::uint64_t size) {
        header(name, '0', size, 0644, "");
        const std::string block(1 << 20, '\0');
        for (std::uint64_t left = size; left > 0;) {
            const auto n = std::min<std::uint64_t>(left, block.size());
            write(std::string_view(block.data(), static_cast<std::size_t>(n)));
            left -= n;
        }
        pad(size);
    }
    void symlink(const std::string& name, const std::string& target) {
        header(name, '2', 0, 0777, target);
    }
    void close() {
        if (!gz_)
            return;
        write(std::string(1024, '\0'));
        gzclose(gz_);
        gz_ = nullptr;
    }

  private:
    void header(const std::string& name, char type, std::uint64_t size, unsigned mode,
                const std::string& link) {
        std::array<char, 512> b{};
        std::memcpy(b.data(), name.data(), std::min<std::size_t>(name.size(), 100));
        std::snprintf(b.data() + 100, 8, "%07o", mode);
        std::snprintf(b.data() + 108, 8, "%07o", 0u);
        std::snprintf(b.data() + 116, 8, "%07o", 0u);
        std::snprintf(b.data() + 124, 12, "%011llo", static_cast<unsigned long long>(size));
        std::snprintf(b.data() + 136, 12, "%011o", 0u);
        b[156] = type;
        std::memcpy(b.data() + 157, link.data(), std::min<std::size_t>(link.size(), 100));
        std::memcpy(b.data() + 257,
                    "ustar\0"
                    "00",
                    8);
        std::memset(b.data() + 148, ' ', 8);
        unsigned sum = 0;
        for (char c : b)
            sum += static_cast<unsigned char>(c);
        std::snprintf(b.data() + 148, 8, "%06o", sum);
        write(std::string_view(b.data(), b.size()));
    }
    void pad(std::uint64_t size) { write(std::string((512 - size % 512) % 512, '\0')); }
    void write(std::string_view data) {
        if (!data.empty())
            gzwrite(gz_, data.data(), static_cast<unsigned>(data.size()));
    }
    gzFile gz_;
};

// The top of a package as the installed tree holds it.
inline void program_entries(TarWriter& t, const std::string& version) {
    t.folder("bin/");
    t.file("bin/trelvanis-ppk", "#!/bin/sh\necho " + version + "\n", 0755);
    t.folder("share/");
    t.folder("share/trelvanis-ppk/");
    t.file("share/trelvanis-ppk/EULA-ru.txt", "Соглашение " + version + "\n");
}

// Every path below `dir`, for "nothing else was made".
inline std::set<std::string> all_paths(const fs::path& dir) {
    std::set<std::string> out;
    for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator();
         ++it)
        out.insert(fs::relative(it->path(), dir).string());
    return out;
}

inline unsigned mode_of(const fs::path& p) {
    struct stat st {};
    ::lstat(p.c_str(), &st);
    return st.st_mode & 07777;
}

// Whole updates against a local server into a staged install tree.
class Updates : public ::testing::Test {
  public:
    void SetUp() override {
        if (!has_minisign())
            GTEST_SKIP() << "the minisign tool is not installed";
        keys = make_keys(dir.path(), "release");
        make_tree(dir / "installed", "0.3.0");
        make_tree(dir / "next", "0.4.0");
        ASSERT_EQ(
            sh(fmt::format("tar -C {} -czf {} .", shq(dir / "next"), shq(dir / "update.tar.gz"))),
            0);
        package_bytes = read_bytes(dir / "update.tar.gz");
        signature = keys.sign(dir / "update.tar.gz", false, update::trusted_comment_for("0.4.0"));
        before = listing(dir / "installed");
    }

    // The server's release description and package; `reply` may change the
    // package's answer.
    net_test::TestServer serve(std::string version,
                               std::function<void(net_test::HttpReply&)> reply = {}) {
        return net_test::TestServer([this, version, reply](const net_test::HttpRequest& req) {
            net_test::HttpReply r;
            if (req.target == "/api/updates/latest.json") {
                r.headers.push_back({"Content-Type", "application/json"});
                r.body = fmt::format(
                    R"({{"version": "{}", "notes": "Новое", "pub_date": "2026-12-01T10:00:00Z",
                        "platforms": {{"linux-x86_64": {{"url": "{}/pkg/update.tar.gz", "signature": "{}"}}}}}})",
                    version, base_, signature);
            } else if (req.target == "/pkg/update.tar.gz") {
                r.body = package_bytes;
                r.piece = 4096;
                if (reply)
                    reply(r);
            } else {
                r.status = 404;
                r.reason = "Not Found";
            }
            return r;
        });
    }

    update::Settings settings(const net_test::TestServer& server) {
        base_ = server.base();
        update::Settings s;
        s.endpoint = server.base() + "/api/updates/latest.json";
        s.public_key = keys.public_base64();
        s.current_version = "0.3.0";
        s.program = dir / "installed/bin/trelvanis-ppk";
        s.connect_timeout = std::chrono::seconds(5);
        s.read_timeout = std::chrono::seconds(5);
        s.allow_plain_http = true;  // the local server
        return s;
    }

    std::vector<update::DownloadEvent> events;
    update::DownloadEvents record() {
        return [this](const update::DownloadEvent& e) { events.push_back(e); };
    }

    // Nothing but the installed tree and the test's own files beside it.
    void expect_no_leftovers() {
        for (const auto& e : fs::directory_iterator(dir.path()))
            EXPECT_EQ(e.path().filename().string().find(".installed.update-"), std::string::npos)
                << e.path();
    }

    TempDir dir;
    KeyPair keys;
    std::string package_bytes, signature, base_;
    std::map<std::string, std::string> before;
};

// What an update leaves on disk: the installed tree as it was and nothing
// beside it but the test's own files.
class HostileUpdates : public Updates {
  public:
    void expect_untouched(const std::string& what) {
        EXPECT_EQ(listing(dir / "installed"), before) << what;
        EXPECT_EQ(mode_of(dir.path()), dir_mode) << what;
        expect_no_leftovers();
        std::set<std::string> beside;
        for (const auto& e : fs::directory_iterator(dir.path().parent_path()))
            if (e.path().filename().string().find("X") != std::string::npos &&
                e.path().filename().string().size() == 1)
                beside.insert(e.path().string());
        EXPECT_TRUE(beside.empty()) << what;
    }

    // A package made by `make`, signed for `version` with the release key.
    void repackage(const std::function<void(TarWriter&)>& make,
                   const std::string& version = "0.4.0") {
        {
            TarWriter t(dir / "update.tar.gz", 1);
            make(t);
        }
        package_bytes = read_bytes(dir / "update.tar.gz");
        signature = keys.sign(dir / "update.tar.gz", false, update::trusted_comment_for(version));
    }

    unsigned dir_mode = 0;
    void SetUp() override {
        Updates::SetUp();
        dir_mode = mode_of(dir.path());
    }
};

}  // namespace update_test
