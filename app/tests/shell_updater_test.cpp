// The updater below the shell: version precedence, release descriptions,
// minisign signatures made by the real minisign tool, update packages, and
// whole updates against a local HTTP server into staged install trees.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <sodium.h>

#include "../../libs/maps/tests/file_support.hpp"
#include "maps_test_server.hpp"
#include "shell/minisign.hpp"
#include "shell/package.hpp"
#include "shell/semver.hpp"
#include "shell/updater.hpp"

namespace {

namespace fs = std::filesystem;
using maps_test::read_bytes;
using maps_test::write_bytes;
using namespace shell;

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

std::string shq(const fs::path& p) {
    std::string s = "'";
    for (char c : p.string())
        s += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return s + "'";
}

// Runs a shell command; its output goes to the test's log.
int sh(const std::string& command) {
    return std::system(command.c_str());
}

std::pair<std::string, int> output_of(const std::string& command) {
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

std::string base64(const std::string& bytes) {
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);  // the terminating NUL
    return out;
}

bool has_minisign() {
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

KeyPair make_keys(const fs::path& dir, const std::string& name) {
    KeyPair k{dir / (name + ".pub"), dir / (name + ".key")};
    EXPECT_EQ(sh(fmt::format("{} -G -W -f -p {} -s {} >/dev/null", shq(MINISIGN_PROGRAM),
                             shq(k.public_file), shq(k.secret_file))),
              0);
    return k;
}

// ---- versions ----

TEST(UpdaterVersions, PrecedenceFollowsSemVer) {
    // Each is below the next.
    const char* chain[] = {"0.2.9",
                           "0.3.0-alpha",
                           "0.3.0-alpha.1",
                           "0.3.0-alpha.beta",
                           "0.3.0-beta",
                           "0.3.0-beta.2",
                           "0.3.0-beta.11",
                           "0.3.0-rc.1",
                           "0.3.0",
                           "0.3.1-0",
                           "0.3.1",
                           "0.9.0",
                           "0.10.0",
                           "1.0.0",
                           "1.0.10",
                           "2.0.0",
                           "18446744073709551615.0.0"};
    std::vector<SemanticVersion> versions;
    for (const char* text : chain) {
        auto v = parse_semantic_version(text);
        ASSERT_TRUE(v) << text;
        versions.push_back(*v);
    }
    for (std::size_t i = 0; i < versions.size(); ++i)
        for (std::size_t j = 0; j < versions.size(); ++j)
            EXPECT_EQ(compare_precedence(versions[i], versions[j]), i <=> j)
                << chain[i] << " against " << chain[j];
}

TEST(UpdaterVersions, BuildMetadataAndLongNumericIdentifiers) {
    const struct {
        const char *a, *b;
        std::strong_ordering order;
    } cases[] = {
        {"1.0.0+build.1", "1.0.0+build.2", std::strong_ordering::equal},
        {"1.0.0-rc.1+x", "1.0.0-rc.1", std::strong_ordering::equal},
        // Numeric identifiers beyond 64 bits still compare as numbers.
        {"1.0.0-99999999999999999999", "1.0.0-100000000000000000000", std::strong_ordering::less},
        {"1.0.0-2", "1.0.0-10", std::strong_ordering::less},
        {"1.0.0-10", "1.0.0-a", std::strong_ordering::less},
        {"1.0.0-B", "1.0.0-a", std::strong_ordering::less},  // ASCII order
    };
    for (const auto& c : cases) {
        auto a = parse_semantic_version(c.a), b = parse_semantic_version(c.b);
        ASSERT_TRUE(a && b) << c.a << " " << c.b;
        EXPECT_EQ(compare_precedence(*a, *b), c.order) << c.a << " against " << c.b;
    }
    for (const char* bad : {"18446744073709551616.0.0", "1.0", "1.0.0-", "1.0.0-01", "01.0.0",
                            "v1.0.0", "1.0.0-a_b", "1.0.0+", ""})
        EXPECT_FALSE(parse_semantic_version(bad)) << bad;
}

// ---- release descriptions ----

std::string release_json(const std::string& version, bool with_platform = true,
                         const std::string& notes = "\"Исправления\"") {
    std::string platforms =
        with_platform
            ? R"({"linux-x86_64": {"url": "https://example.invalid/p.tar.gz", "signature": "c2ln"}, "darwin-aarch64": {"url": "https://example.invalid/m.tar.gz", "signature": "c2ln"}})"
            : R"({"darwin-aarch64": {"url": "https://example.invalid/m.tar.gz", "signature": "c2ln"}})";
    return fmt::format(
        R"({{"version": "{}", "notes": {}, "pub_date": "2026-12-01T10:00:00Z", "platforms": {}}})",
        version, notes, platforms);
}

TEST(UpdaterRelease, OffersOnlyANewerVersion) {
    const struct {
        std::string json;
        bool offered;
    } cases[] = {
        {release_json("0.4.0"), true},
        {release_json("v0.4.0"), true},
        {release_json("0.3.1-alpha"), true},
        {release_json("0.3.0"), false},
        {release_json("0.3.0+rebuilt"), false},
        {release_json("0.3.0-rc.1"), false},
        {release_json("0.2.9"), false},
        // The platform is looked up only for a release that is offered.
        {release_json("0.3.0", false), false},
    };
    for (const auto& c : cases) {
        auto r = updater::read_release(c.json, "0.3.0");
        ASSERT_TRUE(r) << c.json << ": " << r.error();
        EXPECT_EQ(r->has_value(), c.offered) << c.json;
    }
    auto r = updater::read_release(release_json("v0.4.0"), "0.3.0");
    ASSERT_TRUE(r && *r);
    EXPECT_EQ((*r)->version, "0.4.0");
    EXPECT_EQ((*r)->body, "Исправления");
    EXPECT_EQ((*r)->date, "2026-12-01T10:00:00Z");
    EXPECT_EQ((*r)->url, "https://example.invalid/p.tar.gz");
    EXPECT_EQ((*r)->signature, "c2ln");
    auto without_notes = updater::read_release(release_json("0.4.0", true, "null"), "0.3.0");
    ASSERT_TRUE(without_notes && *without_notes);
    EXPECT_EQ((*without_notes)->body, std::nullopt);
}

TEST(UpdaterRelease, FailuresCarryTheWordsThePageSortsBy) {
    const struct {
        std::string json;
        const char* holds;
    } cases[] = {
        {release_json("0.4.0", false), "platform"},
        {R"({"version": "0.4.0"})", "platform"},
        {"<html>", "JSON"},
        {R"({"notes": "x"})", "version"},
        {R"({"version": "four"})", "semantic"},
        {R"({"version": "0.4.0", "platforms": {"linux-x86_64": {"url": "file:///etc/passwd", "signature": "x"}}})",
         "url"},
        {R"({"version": "0.4.0", "platforms": {"linux-x86_64": {"url": "https://x.invalid/p"}}})",
         "signature"},
    };
    for (const auto& c : cases) {
        auto r = updater::read_release(c.json, "0.3.0");
        ASSERT_FALSE(r) << c.json;
        EXPECT_NE(r.error().find(c.holds), std::string::npos) << c.json << ": " << r.error();
    }
    // A missing platform reads as "no ... platform" for the page.
    auto missing = updater::read_release(release_json("0.4.0", false), "0.3.0");
    const std::string& t = missing.error();
    EXPECT_LT(t.find("no"), t.rfind("platform")) << t;
}

// ---- signatures ----

class Signatures : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!has_minisign())
            GTEST_SKIP() << "the minisign tool is not installed";
        ASSERT_GE(sodium_init(), 0);
        keys = make_keys(dir.path(), "ours");
        others = make_keys(dir.path(), "others");
        file = dir / "update.tar.gz";
        std::string content;
        for (int i = 0; i < 100000; ++i)
            content += static_cast<char>(i * 7 % 251);
        write_bytes(file, content);
    }

    support::Result<void, std::string> verify(const std::string& key_b64,
                                              const std::string& sig_b64, const fs::path& f) {
        auto key = minisign::parse_public_key(key_b64);
        if (!key)
            return support::fail(key.error());
        auto sig = minisign::parse_signature(sig_b64);
        if (!sig)
            return support::fail(sig.error());
        return minisign::verify_file(*key, *sig, f);
    }

    // The signature text with one line replaced.
    static std::string with_line(const std::string& sig_b64, int line,
                                 const std::function<std::string(std::string)>& change) {
        std::vector<unsigned char> raw(sig_b64.size());
        std::size_t n = 0;
        sodium_base642bin(raw.data(), raw.size(), sig_b64.data(), sig_b64.size(), nullptr, &n,
                          nullptr, sodium_base64_VARIANT_ORIGINAL);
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

    // A line of Base64 with one bit of its decoded bytes at `byte` flipped.
    static std::string flip_in_base64_line(const std::string& line, std::size_t byte) {
        std::vector<unsigned char> raw(line.size());
        std::size_t n = 0;
        sodium_base642bin(raw.data(), raw.size(), line.data(), line.size(), nullptr, &n, nullptr,
                          sodium_base64_VARIANT_ORIGINAL);
        raw[byte] ^= 0x01;
        return base64(std::string(raw.begin(), raw.begin() + static_cast<long>(n)));
    }

    TempDir dir;
    KeyPair keys, others;
    fs::path file;
};

TEST_F(Signatures, BothFormsOfTheMinisignToolVerify) {
    for (bool legacy : {false, true}) {
        auto sig = minisign::parse_signature(keys.sign(file, legacy));
        ASSERT_TRUE(sig) << sig.error();
        EXPECT_EQ(sig->prehashed, !legacy);
        auto ok = verify(keys.public_base64(), keys.sign(file, legacy), file);
        EXPECT_TRUE(ok) << (legacy ? "legacy: " : "prehashed: ") << (ok ? "" : ok.error());
    }
}

TEST_F(Signatures, EveryTamperingIsRefusedWithTheWordSignature) {
    for (bool legacy : {false, true}) {
        const std::string good = keys.sign(file, legacy, "timestamp:1\tfile:update.tar.gz");
        const fs::path flipped = dir / "flipped.tar.gz";
        std::string bytes = read_bytes(file);
        bytes[bytes.size() / 2] ^= 0x40;
        write_bytes(flipped, bytes);
        // Another key whose signature claims our key's id.
        const std::string our_id_line = [&] {
            auto pub = minisign::parse_public_key(keys.public_base64());
            return std::string(pub->key_id.begin(), pub->key_id.end());
        }();
        const std::string forged = with_line(others.sign(file, legacy), 1, [&](std::string line) {
            std::vector<unsigned char> raw(line.size());
            std::size_t n = 0;
            sodium_base642bin(raw.data(), raw.size(), line.data(), line.size(), nullptr, &n,
                              nullptr, sodium_base64_VARIANT_ORIGINAL);
            std::copy(our_id_line.begin(), our_id_line.end(), raw.begin() + 2);
            return base64(std::string(raw.begin(), raw.begin() + static_cast<long>(n)));
        });
        const struct {
            const char* what;
            std::string key, sig;
            fs::path file;
        } cases[] = {
            {"a flipped byte in the package", keys.public_base64(), good, flipped},
            {"a flipped byte in the signature", keys.public_base64(),
             with_line(good, 1, [](std::string l) { return flip_in_base64_line(l, 40); }), file},
            {"a changed trusted comment", keys.public_base64(),
             with_line(good, 2, [](std::string l) { return l + "x"; }), file},
            {"a flipped byte in the global signature", keys.public_base64(),
             with_line(good, 3, [](std::string l) { return flip_in_base64_line(l, 10); }), file},
            {"a signature of another key", keys.public_base64(), others.sign(file, legacy), file},
            {"another key posing with our key id", keys.public_base64(), forged, file},
            {"no public key in the build", "", good, file},
            {"a signature that is not Base64", keys.public_base64(), "not base64 at all!", file},
            {"an empty signature", keys.public_base64(), "", file},
            {"a package that cannot be read", keys.public_base64(), good, dir / "missing.tar.gz"},
        };
        for (const auto& c : cases) {
            auto r = verify(c.key, c.sig, c.file);
            ASSERT_FALSE(r) << c.what << (legacy ? " (legacy)" : " (prehashed)");
            EXPECT_NE(r.error().find("signature"), std::string::npos)
                << c.what << ": " << r.error();
        }
    }
}

// ---- packages ----

// A tree as `cmake --install` makes it, with a stand-in program that prints
// its version.
void make_tree(const fs::path& root, const std::string& version) {
    fs::create_directories(root / "bin");
    fs::create_directories(root / "share/trelvanis-ppk/maps");
    write_bytes(root / "bin/trelvanis-ppk", "#!/bin/sh\necho " + version + "\n");
    fs::permissions(root / "bin/trelvanis-ppk", fs::perms(0755));
    write_bytes(root / "share/trelvanis-ppk/EULA-ru.txt", "Соглашение " + version + "\n");
    write_bytes(root / "share/trelvanis-ppk/THIRD-PARTY.md", "# " + version + "\n");
}

// Every path of a tree with its content (links as their target, folders empty).
std::map<std::string, std::string> listing(const fs::path& root) {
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

TEST(UpdatePackage, UnpacksWhatTarAndCMakeWrite) {
    TempDir dir;
    const fs::path src = dir / "src";
    make_tree(src, "0.4.0");
    // Names beyond 100 bytes take GNU long-name and pax records.
    const std::string deep =
        "share/trelvanis-ppk/" + std::string(60, 'd') + "/" + std::string(70, 'e') + ".txt";
    fs::create_directories((src / deep).parent_path());
    write_bytes(src / deep, "deep");
    fs::create_symlink("../share/trelvanis-ppk/EULA-ru.txt", src / "bin/eula-link");
    const struct {
        const char* what;
        std::string command;
    } makers[] = {
        {"GNU tar", fmt::format("tar -C {} -czf {} .", shq(src), shq(dir / "gnu.tar.gz"))},
        {"GNU tar, posix format", fmt::format("tar --format=posix -C {} -czf {} bin share",
                                              shq(src), shq(dir / "posix.tar.gz"))},
        {"cmake -E tar", fmt::format("cd {} && cmake -E tar czf {} --format=pax bin share",
                                     shq(src), shq(dir / "cmake.tar.gz"))},
    };
    const char* archives[] = {"gnu.tar.gz", "posix.tar.gz", "cmake.tar.gz"};
    for (std::size_t i = 0; i < 3; ++i) {
        ASSERT_EQ(sh(makers[i].command), 0) << makers[i].what;
        const fs::path out = dir / (std::string("out-") + archives[i]);
        auto r = package::unpack_tar_gz(dir / archives[i], out);
        ASSERT_TRUE(r) << makers[i].what << ": " << r.error();
        EXPECT_EQ(listing(out), listing(src)) << makers[i].what;
        EXPECT_TRUE(package::check_tree(out)) << makers[i].what;
    }
}

TEST(UpdatePackage, RefusesEntriesThatLeaveTheTree) {
    TempDir dir;
    fs::create_directories(dir / "src/bin");
    write_bytes(dir / "src/bin/x", "x");
    write_bytes(dir / "outside", "o");
    fs::create_symlink("/etc/passwd", dir / "src/bin/absolute-link");
    fs::create_symlink("../../outside", dir / "src/bin/escaping-link");
    const struct {
        const char* what;
        std::string command;
        const char* holds;
    } cases[] = {
        {"a name with ..",
         fmt::format("tar -C {} -czPf {} bin/x ../outside", shq(dir / "src"),
                     shq(dir / "a.tar.gz")),
         "outside its tree"},
        {"an absolute name",
         fmt::format("tar -C / -czPf {} {} 2>/dev/null", shq(dir / "a.tar.gz"),
                     shq(dir / "outside")),
         "outside its tree"},
        {"an absolute link",
         fmt::format("tar -C {} -czf {} bin/absolute-link", shq(dir / "src"),
                     shq(dir / "a.tar.gz")),
         "out of its tree"},
        {"a link out of the tree",
         fmt::format("tar -C {} -czf {} bin/escaping-link", shq(dir / "src"),
                     shq(dir / "a.tar.gz")),
         "out of its tree"},
        {"a hard link",
         fmt::format("ln {} {} && tar -C {} -czf {} bin/x bin/y", shq(dir / "src/bin/x"),
                     shq(dir / "src/bin/y"), shq(dir / "src"), shq(dir / "a.tar.gz")),
         "hard link"},
        {"a truncated archive",
         fmt::format("tar -C {} -czf {} bin && truncate -s 60 {}", shq(dir / "src"),
                     shq(dir / "a.tar.gz"), shq(dir / "a.tar.gz")),
         "complete"},
        {"not an archive", fmt::format("echo plain text | gzip > {}", shq(dir / "a.tar.gz")),
         "tar"},
    };
    for (const auto& c : cases) {
        fs::remove(dir / "a.tar.gz");
        ASSERT_EQ(sh(c.command), 0) << c.what;
        fs::remove_all(dir / "out");
        auto r = package::unpack_tar_gz(dir / "a.tar.gz", dir / "out");
        ASSERT_FALSE(r) << c.what;
        EXPECT_NE(r.error().find(c.holds), std::string::npos) << c.what << ": " << r.error();
        EXPECT_EQ(read_bytes(dir / "outside"), "o");
    }
}

TEST(UpdatePackage, OnlyTheProgramsOwnTreeIsReplaced) {
    TempDir dir;
    make_tree(dir / "own", "0.3.0");
    make_tree(dir / "usr", "0.3.0");
    write_bytes(dir / "usr/bin/ls", "");
    make_tree(dir / "local", "0.3.0");
    fs::create_directories(dir / "local/lib");
    fs::create_directories(dir / "build/app");
    const struct {
        const char* what;
        fs::path program;
        std::optional<package::NotReplaceable> refused;
    } cases[] = {
        {"its own tree", dir / "own/bin/trelvanis-ppk", std::nullopt},
        {"beside other programs, as the Debian package in /usr", dir / "usr/bin/trelvanis-ppk",
         package::NotReplaceable::system_place},
        {"a prefix holding other folders", dir / "local/bin/trelvanis-ppk",
         package::NotReplaceable::system_place},
        {"the build tree", dir / "build/app/trelvanis-ppk", package::NotReplaceable::not_installed},
        {"the system's own place", "/usr/bin/trelvanis-ppk",
         package::NotReplaceable::not_installed},
    };
    for (const auto& c : cases) {
        auto r = package::locate(c.program);
        EXPECT_EQ(r.has_value(), !c.refused) << c.what;
        if (r) {
            EXPECT_EQ(r->root, c.program.parent_path().parent_path()) << c.what;
        } else if (c.refused) {
            EXPECT_EQ(r.error().why, *c.refused) << c.what;
        }
    }
    const std::string debian =
        package::refusal_text({package::NotReplaceable::system_place, "/usr"});
    EXPECT_NE(debian.find("менеджер пакетов"), std::string::npos) << debian;
    EXPECT_NE(debian.find("/usr"), std::string::npos) << debian;
}

// ---- whole updates against a local server ----

class Updates : public ::testing::Test {
  protected:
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
        signature = keys.sign(dir / "update.tar.gz");
        before = listing(dir / "installed");
    }

    // The server's release description and package; `reply` may change the
    // package's answer.
    maps_test::TestServer serve(std::string version,
                                std::function<void(maps_test::HttpReply&)> reply = {}) {
        return maps_test::TestServer([this, version, reply](const maps_test::HttpRequest& req) {
            maps_test::HttpReply r;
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

    updater::Settings settings(const maps_test::TestServer& server) {
        base_ = server.base();
        updater::Settings s;
        s.endpoint = server.base() + "/api/updates/latest.json";
        s.public_key = keys.public_base64();
        s.current_version = "0.3.0";
        s.program = dir / "installed/bin/trelvanis-ppk";
        s.connect_timeout = std::chrono::seconds(5);
        s.read_timeout = std::chrono::seconds(5);
        return s;
    }

    std::vector<updater::DownloadEvent> events;
    updater::DownloadEvents record() {
        return [this](const updater::DownloadEvent& e) { events.push_back(e); };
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

TEST_F(Updates, ANewerReleaseIsFoundInstalledAndTheProgramReportsItsVersion) {
    auto server = serve("0.4.0");
    auto s = settings(server);
    auto found = updater::check(s);
    ASSERT_TRUE(found) << found.error();
    ASSERT_TRUE(*found);
    EXPECT_EQ((*found)->version, "0.4.0");
    EXPECT_EQ((*found)->body, "Новое");

    auto installed = updater::download_and_install(s, **found, record());
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(listing(dir / "installed"), listing(dir / "next"));
    EXPECT_EQ(output_of(shq(dir / "installed/bin/trelvanis-ppk")).first, "0.4.0\n");
    expect_no_leftovers();

    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front().kind, updater::DownloadEvent::Kind::Started);
    EXPECT_EQ(events.front().content_length, package_bytes.size());
    EXPECT_EQ(events.back().kind, updater::DownloadEvent::Kind::Finished);
    std::uint64_t received = 0;
    for (std::size_t i = 1; i + 1 < events.size(); ++i) {
        EXPECT_EQ(events[i].kind, updater::DownloadEvent::Kind::Progress);
        received += events[i].chunk_length;
    }
    EXPECT_EQ(received, package_bytes.size());
}

TEST_F(Updates, EqualAndOlderReleasesAreNotOffered) {
    for (const char* version : {"0.3.0", "0.2.0", "0.3.0-rc.2"}) {
        auto server = serve(version);
        auto found = updater::check(settings(server));
        ASSERT_TRUE(found) << version << ": " << found.error();
        EXPECT_FALSE(*found) << version;
    }
}

TEST_F(Updates, ServerAnswersThatOfferNothingOrFail) {
    maps_test::TestServer server([](const maps_test::HttpRequest& req) {
        maps_test::HttpReply r;
        if (req.target == "/none/latest.json") {
            r.status = 204;
            r.reason = "No Content";
        } else if (req.target == "/other/latest.json") {
            r.body =
                R"({"version": "0.4.0", "platforms": {"windows-x86_64": {"url": "http://x/y", "signature": "s"}}})";
        } else {
            r.status = 404;
            r.reason = "Not Found";
        }
        return r;
    });
    auto s = settings(server);
    s.endpoint = server.base() + "/none/latest.json";
    auto none = updater::check(s);
    ASSERT_TRUE(none) << none.error();
    EXPECT_FALSE(*none);

    const struct {
        std::string endpoint;
        const char* holds;
    } failures[] = {
        {server.base() + "/other/latest.json", "platform"},
        {server.base() + "/missing/latest.json", "404 Not Found"},
        // Nobody listens on port 1.
        {"http://127.0.0.1:1/api/updates/latest.json", "network"},
        {"ftp://127.0.0.1/latest.json", "http(s)"},
    };
    for (const auto& f : failures) {
        s.endpoint = f.endpoint;
        auto r = updater::check(s);
        ASSERT_FALSE(r) << f.endpoint;
        EXPECT_NE(r.error().find(f.holds), std::string::npos) << f.endpoint << ": " << r.error();
    }
}

TEST_F(Updates, AFailedDownloadOrSignatureLeavesTheTreeAsItWas) {
    const struct {
        const char* what;
        std::function<void(maps_test::HttpReply&)> reply;
        std::function<void(updater::Update&)> change;
        const char* holds;
    } cases[] = {
        {"cut off half-way",
         [this](maps_test::HttpReply& r) { r.stall_after = package_bytes.size() / 2; },
         {},
         "network"},
        {"a flipped byte in the package",
         [](maps_test::HttpReply& r) { r.body[r.body.size() / 2] ^= 1; },
         {},
         "signature"},
        {"signed by another key",
         {},
         [this](updater::Update& u) {
             u.signature = make_keys(dir.path(), "stranger").sign(dir / "update.tar.gz");
         },
         "signature"},
        {"no signature", {}, [](updater::Update& u) { u.signature.clear(); }, "signature"},
        {"the package is gone",
         [](maps_test::HttpReply& r) {
             r.status = 404;
             r.reason = "Not Found";
             r.body.clear();
         },
         {},
         "404"},
    };
    for (const auto& c : cases) {
        events.clear();
        auto server = serve("0.4.0", c.reply);
        auto s = settings(server);
        auto found = updater::check(s);
        ASSERT_TRUE(found && *found) << c.what;
        updater::Update u = **found;
        if (c.change)
            c.change(u);
        auto r = updater::download_and_install(s, u, record());
        ASSERT_FALSE(r) << c.what;
        EXPECT_NE(r.error().find(c.holds), std::string::npos) << c.what << ": " << r.error();
        EXPECT_EQ(listing(dir / "installed"), before) << c.what;
        EXPECT_EQ(output_of(shq(dir / "installed/bin/trelvanis-ppk")).first, "0.3.0\n");
        expect_no_leftovers();
    }
}

TEST_F(Updates, AProgramOfTheSystemsPackageIsNotReplaced) {
    write_bytes(dir / "installed/bin/other-program", "");
    auto server = serve("0.4.0");
    auto s = settings(server);
    auto found = updater::check(s);
    ASSERT_TRUE(found && *found);
    auto r = updater::download_and_install(s, **found, record());
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("менеджер пакетов"), std::string::npos) << r.error();
    EXPECT_TRUE(events.empty());
    for (const auto& req : server.requests())
        EXPECT_NE(req.target, "/pkg/update.tar.gz");
}

TEST_F(Updates, TheServiceInstallsOnlyAHandleItFound) {
    auto server = serve("0.4.0");
    updater::Service service(settings(server));
    auto found = service.check();
    ASSERT_TRUE(found && *found);
    auto unknown = service.download_and_install((*found)->id + 1, record());
    ASSERT_FALSE(unknown);
    EXPECT_EQ(listing(dir / "installed"), before);
    auto installed = service.download_and_install((*found)->id, record());
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(output_of(shq(dir / "installed/bin/trelvanis-ppk")).first, "0.4.0\n");
}

}  // namespace
