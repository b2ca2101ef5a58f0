// The updater below the shell: version precedence, release descriptions,
// minisign signatures made by the real minisign tool, update packages, and
// whole updates against a local HTTP server into staged install trees.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <array>
#include <csignal>
#include <cstring>
#include <set>
#include <thread>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <sodium.h>

#include "../../libs/maps/tests/file_support.hpp"
#include "commands/offline_maps/http.hpp"
#include "maps_test_server.hpp"
#include "tls_test_server.hpp"
#include "update/minisign.hpp"
#include "update/package.hpp"
#include "update/semver.hpp"
#include "update/updater.hpp"

namespace {

namespace fs = std::filesystem;
using maps_test::read_bytes;
using maps_test::write_bytes;
using namespace update;

// Owns a fresh folder under the system temp folder, made by mkdtemp, and removes it with
// everything inside when it goes out of scope.
class TempDir {
  public:
    TempDir() {
        std::string tmpl = (fs::temp_directory_path() / "updater-test-XXXXXX").string();
        // mkdtemp replaces the trailing XXXXXX in place, which is why the template is a mutable
        // string.
        path_ = ::mkdtemp(tmpl.data());
    }
    ~TempDir() {
        std::error_code ec;
        // The error_code overload keeps the destructor from throwing when removal fails.
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }
    // Lets tests write dir / "name" for a path inside the folder.
    fs::path operator/(const std::string& name) const { return path_ / name; }

  private:
    fs::path path_;
};

// Wraps a path in single quotes for the shell; each quote inside becomes '\'' (close, escaped
// quote, reopen), so a'b becomes 'a'\''b'.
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

// Runs a command through popen, reads all of its standard output in 4096-byte pieces and returns
// it with the status from pclose, or -1 if the command could not start.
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
    // The encoded length libsodium gives counts the terminating NUL, e.g. 3 bytes give 4
    // characters plus the NUL, so 5.
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);  // the terminating NUL
    return out;
}

bool has_minisign() {
    // MINISIGN_PROGRAM is a path given to the build; tests that need the tool skip when it is not
    // there.
    return fs::exists(MINISIGN_PROGRAM);
}

// A key pair made by the minisign tool, without a password.
struct KeyPair {
    // Paths of the two files minisign writes; public_base64 encodes the public file's whole text,
    // comment line included.
    fs::path public_file, secret_file;
    std::string public_base64() const { return base64(read_bytes(public_file)); }

    // The Base64 of the signature file minisign makes for `file`.
    std::string sign(const fs::path& file, bool legacy = false,
                     const std::string& trusted = "timestamp:1\tfile:update.tar.gz") const {
        // minisign writes the signature beside the file; any older one is removed first so a
        // failed run cannot leave an earlier signature to be read.
        const fs::path sig = file.string() + ".minisig";
        fs::remove(sig);
        // -S signs, -s names the secret key, -m the file, -x the output and -t the trusted
        // comment; -l asks for the legacy form, otherwise an empty argument goes in its place.
        const int rc = sh(fmt::format("{} -S {} -s {} -m {} -x {} -t {} >/dev/null",
                                      shq(MINISIGN_PROGRAM), legacy ? "-l" : "", shq(secret_file),
                                      shq(file), shq(sig), shq(trusted)));
        // A failed run is reported as a test failure here, and the function still returns what it
        // reads.
        EXPECT_EQ(rc, 0) << "minisign -S failed";
        return base64(read_bytes(sig));
    }
};

KeyPair make_keys(const fs::path& dir, const std::string& name) {
    // Aggregate order is the public file first, then the secret one, both named after `name`
    // inside `dir`.
    KeyPair k{dir / (name + ".pub"), dir / (name + ".key")};
    // -G generates a pair, -W skips the password and -f overwrites earlier files of the same name,
    // so a test can make the same name again.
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
    // Every text in the chain must parse before any comparison; the last entry's major number is
    // the largest 64-bit unsigned value, and the next test refuses one more.
    std::vector<SemanticVersion> versions;
    for (const char* text : chain) {
        auto v = parse_semantic_version(text);
        ASSERT_TRUE(v) << text;
        versions.push_back(*v);
    }
    // All pairs are compared, both ways and each with itself, and must agree with the order of
    // their indices: "0.3.0-rc.1" at index 7 against "0.3.0" at index 8 gives 7 <=> 8, which is
    // less.
    for (std::size_t i = 0; i < versions.size(); ++i)
        for (std::size_t j = 0; j < versions.size(); ++j)
            EXPECT_EQ(compare_precedence(versions[i], versions[j]), i <=> j)
                << chain[i] << " against " << chain[j];
}

// Build metadata after + is ignored for precedence; numeric identifiers compare as numbers and
// sort below alphanumeric ones, which compare byte by byte, so "B" (66) is below "a" (97).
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
    // Refused texts: one past the 64-bit range, a missing part, an empty or leading-zero
    // identifier, a v prefix, an underscore, empty build metadata and the empty text.
    for (const char* bad : {"18446744073709551616.0.0", "1.0", "1.0.0-", "1.0.0-01", "01.0.0",
                            "v1.0.0", "1.0.0-a_b", "1.0.0+", ""})
        EXPECT_FALSE(parse_semantic_version(bad)) << bad;
}

// ---- release descriptions ----

std::string release_json(const std::string& version, bool with_platform = true,
                         const std::string& notes = "\"Исправления\"") {
    // With with_platform false only the darwin entry remains, so a lookup of linux-x86_64 finds
    // nothing.
    std::string platforms =
        with_platform
            ? R"({"linux-x86_64": {"url": "https://example.invalid/p.tar.gz", "signature": "c2ln"}, "darwin-aarch64": {"url": "https://example.invalid/m.tar.gz", "signature": "c2ln"}})"
            : R"({"darwin-aarch64": {"url": "https://example.invalid/m.tar.gz", "signature": "c2ln"}})";
    // Doubled braces are literal braces for fmt; `notes` goes in as raw JSON, so callers pass a
    // quoted string or null.
    return fmt::format(
        R"({{"version": "{}", "notes": {}, "pub_date": "2026-12-01T10:00:00Z", "platforms": {}}})",
        version, notes, platforms);
}

// read_release succeeds with an empty optional for a release that is not newer than the current
// version, and with the update otherwise.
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
    // Every description must be read without error; only has_value tells whether the release is
    // offered.
    for (const auto& c : cases) {
        auto r = update::read_release(c.json, "0.3.0");
        ASSERT_TRUE(r) << c.json << ": " << r.error();
        EXPECT_EQ(r->has_value(), c.offered) << c.json;
    }
    // The v prefix is dropped from the version, and body, date, url and signature come from notes,
    // pub_date and the linux-x86_64 entry.
    auto r = update::read_release(release_json("v0.4.0"), "0.3.0");
    ASSERT_TRUE(r && *r);
    EXPECT_EQ((*r)->version, "0.4.0");
    EXPECT_EQ((*r)->body, "Исправления");
    EXPECT_EQ((*r)->date, "2026-12-01T10:00:00Z");
    EXPECT_EQ((*r)->url, "https://example.invalid/p.tar.gz");
    EXPECT_EQ((*r)->signature, "c2ln");
    // JSON null for notes leaves body without a value rather than holding an empty text.
    auto without_notes = update::read_release(release_json("0.4.0", true, "null"), "0.3.0");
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
        auto r = update::read_release(c.json, "0.3.0");
        ASSERT_FALSE(r) << c.json;
        EXPECT_NE(r.error().find(c.holds), std::string::npos) << c.json << ": " << r.error();
    }
    // A missing platform reads as "no ... platform" for the page.
    auto missing = update::read_release(release_json("0.4.0", false), "0.3.0");
    // `missing` is known to be an error from the first case of the loop above.
    const std::string& t = missing.error();
    // "no" must come before the last "platform": "no linux-x86_64 platform" passes, while
    // "platform: none" would not.
    EXPECT_LT(t.find("no"), t.rfind("platform")) << t;
}

// ---- signatures ----

// The signature text with one line replaced.
std::string with_line(const std::string& sig_b64, int line,
                      const std::function<std::string(std::string)>& change) {
    // Decoded bytes never outnumber the encoded text, so sig_b64.size() bytes suffice; n receives
    // the decoded length.
    std::vector<unsigned char> raw(sig_b64.size());
    std::size_t n = 0;
    sodium_base642bin(raw.data(), raw.size(), sig_b64.data(), sig_b64.size(), nullptr, &n, nullptr,
                      sodium_base64_VARIANT_ORIGINAL);
    std::string text(raw.begin(), raw.begin() + static_cast<long>(n));
    std::vector<std::string> lines;
    std::size_t at = 0;
    // Splits on '\n' and keeps a last piece without a newline: "a\nb\n" and "a\nb" both give "a"
    // and "b".
    while (at < text.size()) {
        std::size_t nl = text.find('\n', at);
        lines.push_back(text.substr(at, nl - at));
        at = nl == std::string::npos ? text.size() : nl + 1;
    }
    // Index 0 is the untrusted comment, 1 the signature, 2 the trusted comment and 3 the global
    // signature; `line` must be one of the lines found.
    lines[static_cast<std::size_t>(line)] = change(lines[static_cast<std::size_t>(line)]);
    std::string out;
    // Every line is written back with a newline, so a text without a final one gains it.
    for (const auto& l : lines)
        out += l + "\n";
    return base64(out);
}

// Fixture for the signature tests: a fresh folder with two minisign key pairs, ours and another,
// and one 100000-byte file to sign.
class Signatures : public ::testing::Test {
  protected:
    void SetUp() override {
        // Without the tool no signature can be made, so the test is skipped instead of failed.
        if (!has_minisign())
            GTEST_SKIP() << "the minisign tool is not installed";
        // sodium_init gives -1 only on failure; the Base64 calls below depend on it.
        ASSERT_GE(sodium_init(), 0);
        keys = make_keys(dir.path(), "ours");
        others = make_keys(dir.path(), "others");
        file = dir / "update.tar.gz";
        std::string content;
        // Byte i is i * 7 % 251, e.g. byte 3 is 21, so the content varies and is the same on every
        // run.
        for (int i = 0; i < 100000; ++i)
            content += static_cast<char>(i * 7 % 251);
        write_bytes(file, content);
    }

    // Parses the key, then the signature, then verifies the file, returning the first failure's
    // text so each case can be judged by one message.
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

    // A line of Base64 with one bit of its decoded bytes at `byte` flipped.
    static std::string flip_in_base64_line(const std::string& line, std::size_t byte) {
        // line.size() bytes hold any decoding of the line; n receives how many were decoded.
        std::vector<unsigned char> raw(line.size());
        std::size_t n = 0;
        sodium_base642bin(raw.data(), raw.size(), line.data(), line.size(), nullptr, &n, nullptr,
                          sodium_base64_VARIANT_ORIGINAL);
        // Callers pass a byte below n: 40 lands inside the signature of index 1 and 10 inside the
        // global signature of index 3.
        raw[byte] ^= 0x01;
        return base64(std::string(raw.begin(), raw.begin() + static_cast<long>(n)));
    }

    TempDir dir;
    KeyPair keys, others;
    fs::path file;
};

TEST_F(Signatures, TheToolsPrehashedFormVerifiesAndTheLegacyFormIsRefused) {
    // The default prehashed form made by our key must verify.
    auto ok = verify(keys.public_base64(), keys.sign(file), file);
    EXPECT_TRUE(ok) << (ok ? "" : ok.error());
    auto sig =
        minisign::parse_signature(keys.sign(file, false, "trelvanis-ppk 0.4.0 linux-x86_64"));
    ASSERT_TRUE(sig) << sig.error();
    // The trusted comment must come back exactly as minisign was given it.
    EXPECT_EQ(sig->trusted_comment, "trelvanis-ppk 0.4.0 linux-x86_64");
    // The legacy form signs the file itself, which would have to be held in
    // memory whole; it is refused before anything is read.
    auto legacy = minisign::parse_signature(keys.sign(file, true));
    ASSERT_FALSE(legacy);
    EXPECT_NE(legacy.error().find("signature"), std::string::npos) << legacy.error();
}

TEST_F(Signatures, EveryTamperingIsRefusedWithTheWordSignature) {
    // Every case runs for both forms and must be refused with the word "signature".
    for (bool legacy : {false, true}) {
        const std::string good = keys.sign(file, legacy, "timestamp:1\tfile:update.tar.gz");
        const fs::path flipped = dir / "flipped.tar.gz";
        std::string bytes = read_bytes(file);
        // XOR with 0x40 flips one bit of byte 50000.
        bytes[bytes.size() / 2] ^= 0x40;
        write_bytes(flipped, bytes);
        // Another key whose signature claims our key's id.
        const std::string our_id_line = [&] {
            auto pub = minisign::parse_public_key(keys.public_base64());
            return std::string(pub->key_id.begin(), pub->key_id.end());
        }();
        // The signature line decodes to a two-byte algorithm tag, eight bytes of key id and the
        // signature; our id at offset 2 makes the ids match, so only the signature check itself
        // can refuse.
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
        // ASSERT_FALSE stops at the first accepted case and names it with its form.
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
    // Two folders and three files; the program is a shell script printing the version, made
    // executable so tests can run it and see which tree is in place.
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
        // Keys are relative to root, so trees in different places compare equal; files carry their
        // octal mode as well, e.g. "x mode 644", so a lost execute bit shows, and links are listed
        // without being entered.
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
    // The deep name is 20 + 60 + 1 + 70 + 4 = 155 bytes, past the 100 a plain header holds.
    fs::create_directories((src / deep).parent_path());
    write_bytes(src / deep, "deep");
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
    // Archive names in the order of `makers`, so index i pairs each command with the archive it
    // writes.
    const char* archives[] = {"gnu.tar.gz", "posix.tar.gz", "cmake.tar.gz"};
    for (std::size_t i = 0; i < 3; ++i) {
        ASSERT_EQ(sh(makers[i].command), 0) << makers[i].what;
        const fs::path out = dir / (std::string("out-") + archives[i]);
        auto r = package::unpack_tar_gz(dir / archives[i], out);
        ASSERT_TRUE(r) << makers[i].what << ": " << r.error();
        // Unpacking must reproduce every path, content and mode of the source, and the result must
        // pass check_tree.
        EXPECT_EQ(listing(out), listing(src)) << makers[i].what;
        EXPECT_TRUE(package::check_tree(out)) << makers[i].what;
    }
}

TEST(UpdatePackage, RefusesEntriesThatLeaveTheTree) {
    TempDir dir;
    // `outside` sits beside src; after each case it must still hold "o".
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
         "symbolic link"},
        {"a link out of the tree",
         fmt::format("tar -C {} -czf {} bin/escaping-link", shq(dir / "src"),
                     shq(dir / "a.tar.gz")),
         "symbolic link"},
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
        // The archive is removed first, so each command writes a new one and no case reads the
        // previous archive.
        fs::remove(dir / "a.tar.gz");
        // -P keeps leading "/" and ".." in stored names; truncate -s 60 cuts the gzip stream after
        // 60 bytes; the last case is valid gzip that holds no tar.
        ASSERT_EQ(sh(c.command), 0) << c.what;
        // A fresh output folder for each case, so nothing left by an earlier attempt counts.
        fs::remove_all(dir / "out");
        auto r = package::unpack_tar_gz(dir / "a.tar.gz", dir / "out");
        ASSERT_FALSE(r) << c.what;
        EXPECT_NE(r.error().find(c.holds), std::string::npos) << c.what << ": " << r.error();
        EXPECT_EQ(read_bytes(dir / "outside"), "o");
    }
}

TEST(UpdatePackage, OnlyTheProgramsOwnTreeIsReplaced) {
    TempDir dir;
    // own holds only the program's tree; usr gets a second program in bin; local gets an extra lib
    // folder; the build folder has no bin at all.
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
        // On success locate reports as root the folder two levels above the program.
        auto r = package::locate(c.program);
        EXPECT_EQ(r.has_value(), !c.refused) << c.what;
        if (r) {
            EXPECT_EQ(r->root, c.program.parent_path().parent_path()) << c.what;
        } else if (c.refused) {
            EXPECT_EQ(r.error().why, *c.refused) << c.what;
        }
    }
    // The refusal for a system place must point to the package manager and name the prefix.
    const std::string debian =
        package::refusal_text({package::NotReplaceable::system_place, "/usr"});
    EXPECT_NE(debian.find("менеджер пакетов"), std::string::npos) << debian;
    EXPECT_NE(debian.find("/usr"), std::string::npos) << debian;
}

// ---- whole updates against a local server ----

class Updates : public ::testing::Test {
  public:
    // A release key, an installed 0.3.0 tree and a signed 0.4.0 package made from `next`; `before`
    // keeps the installed listing so each test can check the tree was left alone.
    void SetUp() override {
        if (!has_minisign())
            GTEST_SKIP() << "the minisign tool is not installed";
        keys = make_keys(dir.path(), "release");
        make_tree(dir / "installed", "0.3.0");
        make_tree(dir / "next", "0.4.0");
        ASSERT_EQ(
            sh(fmt::format("tar -C {} -czf {} .", shq(dir / "next"), shq(dir / "update.tar.gz"))),
            0);
        // Bytes and signature live in fields because the server from serve reads them on each
        // request and tests may replace them.
        package_bytes = read_bytes(dir / "update.tar.gz");
        signature = keys.sign(dir / "update.tar.gz", false, update::trusted_comment_for("0.4.0"));
        before = listing(dir / "installed");
    }

    // The server's release description and package; `reply` may change the
    // package's answer.
    maps_test::TestServer serve(std::string version,
                                std::function<void(maps_test::HttpReply&)> reply = {}) {
        // The handler captures `this`, so base_, signature and package_bytes are read at request
        // time; settings must have set base_ before the first request, or the package address is
        // wrong.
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
                // piece is set before `reply` runs, so a case's reply can override it.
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

    // Points the updater at the server and the installed program, and records the server's address
    // in base_, which the description uses for the package address.
    update::Settings settings(const maps_test::TestServer& server) {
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
    // Each event is appended to `events`; tests that run several cases clear it between them.
    update::DownloadEvents record() {
        return [this](const update::DownloadEvent& e) { events.push_back(e); };
    }

    // Nothing but the installed tree and the test's own files beside it.
    void expect_no_leftovers() {
        // Staging folders are named .installed.update-...; none may remain after an update,
        // finished or failed.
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
    // check gives an error, an empty optional or the update, so both layers are asserted before
    // use.
    auto found = update::check(s);
    ASSERT_TRUE(found) << found.error();
    ASSERT_TRUE(*found);
    EXPECT_EQ((*found)->version, "0.4.0");
    EXPECT_EQ((*found)->body, "Новое");

    auto installed = update::download_and_install(s, **found, record());
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(listing(dir / "installed"), listing(dir / "next"));
    // Running the installed program proves the new script replaced the old one.
    EXPECT_EQ(output_of(shq(dir / "installed/bin/trelvanis-ppk")).first, "0.4.0\n");
    expect_no_leftovers();

    // Started comes first with the package's length, Finished last, and every event between is
    // Progress with chunk lengths adding up to the package size; three is the least possible
    // count.
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front().kind, update::DownloadEvent::Kind::Started);
    EXPECT_EQ(events.front().content_length, package_bytes.size());
    EXPECT_EQ(events.back().kind, update::DownloadEvent::Kind::Finished);
    std::uint64_t received = 0;
    for (std::size_t i = 1; i + 1 < events.size(); ++i) {
        EXPECT_EQ(events[i].kind, update::DownloadEvent::Kind::Progress);
        received += events[i].chunk_length;
    }
    EXPECT_EQ(received, package_bytes.size());
}

TEST_F(Updates, EqualAndOlderReleasesAreNotOffered) {
    // A new server per version; an equal version and a pre-release of it are not offered.
    for (const char* version : {"0.3.0", "0.2.0", "0.3.0-rc.2"}) {
        auto server = serve(version);
        auto found = update::check(settings(server));
        ASSERT_TRUE(found) << version << ": " << found.error();
        EXPECT_FALSE(*found) << version;
    }
}

TEST_F(Updates, ServerAnswersThatOfferNothingOrFail) {
    maps_test::TestServer server([](const maps_test::HttpRequest& req) {
        maps_test::HttpReply r;
        if (req.target == "/none/latest.json") {
            // A 204 answer means no update, so check succeeds with an empty optional.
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
    auto none = update::check(s);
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
        {"ftp://127.0.0.1/latest.json", "https"},
    };
    // Each endpoint must fail with its word: a description without our platform, a 404, a closed
    // port, and a scheme whose refusal names https.
    for (const auto& f : failures) {
        s.endpoint = f.endpoint;
        auto r = update::check(s);
        ASSERT_FALSE(r) << f.endpoint;
        EXPECT_NE(r.error().find(f.holds), std::string::npos) << f.endpoint << ": " << r.error();
    }
}

// Each case breaks one step: the transfer, the package bytes, the signer, the signature or the
// package itself; the tree, its program and the folder around it must stay as before.
TEST_F(Updates, AFailedDownloadOrSignatureLeavesTheTreeAsItWas) {
    const struct {
        const char* what;
        std::function<void(maps_test::HttpReply&)> reply;
        std::function<void(update::Update&)> change;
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
         [this](update::Update& u) {
             // make_keys overwrites the stranger files when the name was used before.
             u.signature =
                 make_keys(dir.path(), "stranger")
                     .sign(dir / "update.tar.gz", false, update::trusted_comment_for("0.4.0"));
         },
         "signature"},
        {"no signature", {}, [](update::Update& u) { u.signature.clear(); }, "signature"},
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
        auto found = update::check(s);
        ASSERT_TRUE(found && *found) << c.what;
        // A copy of the found update, so `change` can alter its signature.
        update::Update u = **found;
        if (c.change)
            c.change(u);
        auto r = update::download_and_install(s, u, record());
        ASSERT_FALSE(r) << c.what;
        EXPECT_NE(r.error().find(c.holds), std::string::npos) << c.what << ": " << r.error();
        EXPECT_EQ(listing(dir / "installed"), before) << c.what;
        EXPECT_EQ(output_of(shq(dir / "installed/bin/trelvanis-ppk")).first, "0.3.0\n");
        expect_no_leftovers();
    }
}

TEST_F(Updates, AProgramOfTheSystemsPackageIsNotReplaced) {
    // A second program in bin makes the prefix a system place, as the locate test shows.
    write_bytes(dir / "installed/bin/other-program", "");
    auto server = serve("0.4.0");
    auto s = settings(server);
    auto found = update::check(s);
    ASSERT_TRUE(found && *found);
    auto r = update::download_and_install(s, **found, record());
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("менеджер пакетов"), std::string::npos) << r.error();
    // No events and no request for the package: the refusal comes before any download.
    EXPECT_TRUE(events.empty());
    for (const auto& req : server.requests())
        EXPECT_NE(req.target, "/pkg/update.tar.gz");
}

// The service keeps the update it found under an id; an id it never gave out must be refused
// without touching the tree.
TEST_F(Updates, TheServiceInstallsOnlyAHandleItFound) {
    auto server = serve("0.4.0");
    update::Service service(settings(server));
    auto found = service.check();
    ASSERT_TRUE(found && *found);
    auto unknown = service.download_and_install((*found)->id + 1, record());
    ASSERT_FALSE(unknown);
    EXPECT_EQ(listing(dir / "installed"), before);
    auto installed = service.download_and_install((*found)->id, record());
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(output_of(shq(dir / "installed/bin/trelvanis-ppk")).first, "0.4.0\n");
}

// ---- hostile packages and servers ----

// A .tar.gz written entry by entry, for archives that no tar tool makes.
class TarWriter {
  public:
    // The gzopen mode is "wb" followed by the level, e.g. "wb6" by default or "wb1" for speed.
    explicit TarWriter(const fs::path& file, int level = 6)
        : gz_(gzopen(file.c_str(), fmt::format("wb{}", level).c_str())) {}
    // Closing in the destructor means a writer in an inner scope leaves a complete archive when
    // the scope ends.
    ~TarWriter() { close(); }
    // Type flags follow ustar: '5' for a folder, '0' for a regular file, '2' for a symbolic link.
    void folder(const std::string& name, unsigned mode = 0755) { header(name, '5', 0, mode, ""); }
    void file(const std::string& name, const std::string& data, unsigned mode = 0644) {
        header(name, '0', data.size(), mode, "");
        write(data);
        // Every entry's data is padded to a 512-byte boundary.
        pad(data.size());
    }
    // A file of `size` zero bytes, written without holding it.
    void zeros(const std::string& name, std::uint64_t size) {
        header(name, '0', size, 0644, "");
        // One 1 MiB block of zeros is reused, so memory stays at 1 MiB for any size.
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
    // Two 512-byte zero blocks end a tar archive; gz_ becomes null so a second close, as from the
    // destructor, does nothing.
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
        // Fields sit at their ustar offsets: name 0, mode 100, uid 108, gid 116, size 124, mtime
        // 136, checksum 148, type 156, link name 157, magic and version 257; the zeroed array
        // leaves the rest empty.
        std::array<char, 512> b{};
        // Names and link targets longer than 100 bytes are cut to 100.
        std::memcpy(b.data(), name.data(), std::min<std::size_t>(name.size(), 100));
        std::snprintf(b.data() + 100, 8, "%07o", mode);
        std::snprintf(b.data() + 108, 8, "%07o", 0u);
        std::snprintf(b.data() + 116, 8, "%07o", 0u);
        // Eleven octal digits hold sizes below 8 GiB, enough for the 256 MiB entry of the bomb
        // case.
        std::snprintf(b.data() + 124, 12, "%011llo", static_cast<unsigned long long>(size));
        std::snprintf(b.data() + 136, 12, "%011o", 0u);
        b[156] = type;
        std::memcpy(b.data() + 157, link.data(), std::min<std::size_t>(link.size(), 100));
        std::memcpy(b.data() + 257,
                    "ustar\0"
                    "00",
                    8);
        // The checksum is the byte sum of the header with its own field counted as eight spaces.
        std::memset(b.data() + 148, ' ', 8);
        unsigned sum = 0;
        for (char c : b)
            sum += static_cast<unsigned char>(c);
        // Six octal digits and a NUL fill bytes 148 to 154; byte 155 keeps its space.
        std::snprintf(b.data() + 148, 8, "%06o", sum);
        write(std::string_view(b.data(), b.size()));
    }
    // Zero bytes up to the next 512 boundary: 1 byte of data gets 511, 512 bytes get none.
    void pad(std::uint64_t size) { write(std::string((512 - size % 512) % 512, '\0')); }
    void write(std::string_view data) {
        // gzwrite takes an unsigned length; the writes here are at most 1 MiB from zeros or small
        // file contents.
        if (!data.empty())
            gzwrite(gz_, data.data(), static_cast<unsigned>(data.size()));
    }
    gzFile gz_;
};

// The top of a package as the installed tree holds it.
void program_entries(TarWriter& t, const std::string& version) {
    // Folders come before their files and the program is executable; this is all check_tree takes,
    // as the next test shows.
    t.folder("bin/");
    t.file("bin/trelvanis-ppk", "#!/bin/sh\necho " + version + "\n", 0755);
    t.folder("share/");
    t.folder("share/trelvanis-ppk/");
    t.file("share/trelvanis-ppk/EULA-ru.txt", "Соглашение " + version + "\n");
}

// Every path below `dir`, for "nothing else was made".
std::set<std::string> all_paths(const fs::path& dir) {
    std::set<std::string> out;
    // Paths are relative to dir, so a top-level entry appears under its bare name.
    for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator();
         ++it)
        out.insert(fs::relative(it->path(), dir).string());
    return out;
}

unsigned mode_of(const fs::path& p) {
    // lstat reads a link's own mode, not its target's; 07777 keeps the permission and special
    // bits, and a failed lstat leaves the zeroed stat, giving 0.
    struct stat st {};
    ::lstat(p.c_str(), &st);
    return st.st_mode & 07777;
}

// 0777 and 0775 become 0755 and 0666 becomes 0644, the modes with group and others' write cleared;
// the 0555 folder gains the owner's write, giving 0755.
TEST(UpdatePackage, ModesLoseTheGroupsAndOthersWriteBits) {
    TempDir dir;
    {
        // The inner scope closes the writer before unpacking reads the file.
        TarWriter t(dir / "p.tar.gz");
        t.folder("bin/", 0777);
        t.file("bin/trelvanis-ppk", "x", 0777);
        t.folder("share/", 0775);
        t.folder("share/trelvanis-ppk/", 0555);
        t.file("share/trelvanis-ppk/a.txt", "a", 0666);
    }
    auto r = package::unpack_tar_gz(dir / "p.tar.gz", dir / "out");
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(mode_of(dir / "out/bin"), 0755u);
    EXPECT_EQ(mode_of(dir / "out/bin/trelvanis-ppk"), 0755u);
    EXPECT_EQ(mode_of(dir / "out/share"), 0755u);
    // The owner keeps the right to fill and remove a folder.
    EXPECT_EQ(mode_of(dir / "out/share/trelvanis-ppk"), 0755u);
    EXPECT_EQ(mode_of(dir / "out/share/trelvanis-ppk/a.txt"), 0644u);
}

TEST(UpdatePackage, TheUnpackedTreeIsCheckedByTheRuleThatLaterDecidesReplacement) {
    // Only the program, its folder in share and their files are taken; anything more at the top,
    // in bin or in share fails both check_tree and locate.
    const struct {
        const char* what;
        std::function<void(TarWriter&)> extra;
        bool taken;
    } cases[] = {
        {"just the program and its resources", [](TarWriter&) {}, true},
        {"a folder beside bin and share", [](TarWriter& t) { t.folder("lib/"); }, false},
        {"a file at the top", [](TarWriter& t) { t.file("README", "r"); }, false},
        {"a second program in bin", [](TarWriter& t) { t.file("bin/helper", "h", 0755); }, false},
        {"another folder in share", [](TarWriter& t) { t.folder("share/doc/"); }, false},
    };
    for (const auto& c : cases) {
        TempDir dir;
        {
            TarWriter t(dir / "p.tar.gz");
            program_entries(t, "0.4.0");
            c.extra(t);
        }
        ASSERT_TRUE(package::unpack_tar_gz(dir / "p.tar.gz", dir / "out")) << c.what;
        auto checked = package::check_tree(dir / "out");
        EXPECT_EQ(checked.has_value(), c.taken) << c.what;
        // The same tree installed would be found replaceable, or not, alike.
        fs::create_directories(dir / "holder");
        // Moved under holder so the tree sits like an installed prefix and locate judges it from
        // its program's path.
        fs::rename(dir / "out", dir / "holder/tree");
        EXPECT_EQ(package::locate(dir / "holder/tree/bin/trelvanis-ppk").has_value(), c.taken)
            << c.what;
    }
}

// What an update leaves on disk: the installed tree as it was and nothing
// beside it but the test's own files.
class HostileUpdates : public Updates {
  public:
    // Besides the tree and staging folders, the test folder's mode must not change, and no entry
    // named X, the file the link-chain package places behind its links, may appear beside the test
    // folder.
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
            // Level 1 keeps the large zero-filled packages quick to write; the scope closes the
            // archive before its bytes are read.
            TarWriter t(dir / "update.tar.gz", 1);
            make(t);
        }
        package_bytes = read_bytes(dir / "update.tar.gz");
        // The trusted comment is made for `version`, which may differ from the version the server
        // offers.
        signature = keys.sign(dir / "update.tar.gz", false, update::trusted_comment_for(version));
    }

    unsigned dir_mode = 0;
    void SetUp() override {
        Updates::SetUp();
        // Recorded after the base setup, so the folder as the fixture leaves it is the reference.
        dir_mode = mode_of(dir.path());
    }
};

// Each case must fail with its word on the first line, fetch the package or not as stated, and
// leave the tree and its folder as they were.
TEST_F(HostileUpdates, EveryHostilePackageIsRefusedAndLeavesTheTreeAsItWas) {
    const struct {
        const char* what;
        std::function<void(HostileUpdates&)> prepare;  // the package and its signature
        std::string offered;                           // the version the description offers
        std::function<void(update::Settings&)> settings;
        std::function<void(maps_test::HttpReply&)> reply;
        const char* holds;  // on the failure text's first line
        bool package_fetched;
    } cases[] = {
        {"a chain of links that leads out of the tree",
         [](HostileUpdates& u) {
             // Each link one level deeper points one level up, so the path a/b/c/d/e climbs out of
             // the tree and X would land outside if the links were followed.
             u.repackage([](TarWriter& t) {
                 program_entries(t, "0.4.0");
                 t.folder("a/", 0777);
                 t.symlink("a/b", "..");
                 t.symlink("a/b/c", "..");
                 t.symlink("a/b/c/d", "..");
                 t.symlink("a/b/c/d/e", "..");
                 t.folder("a/b/c/d/e/", 0777);
                 t.file("a/b/c/d/e/X", "outside");
             });
         },
         "0.4.0",
         {},
         {},
         "symbolic link",
         true},
        {"a correctly signed older tree offered as a newer release",
         [](HostileUpdates& u) {
             // Signed for 0.3.0 but offered as 0.5.0; the case expects no fetch, so the mismatch
             // is found before the download.
             u.repackage([](TarWriter& t) { program_entries(t, "0.3.0"); }, "0.3.0");
         },
         "0.5.0",
         {},
         {},
         "signature",
         false},
        {"the signature of the 0.4.0 package replayed for 0.5.0",
         [](HostileUpdates&) {},
         "0.5.0",
         {},
         {},
         "signature",
         false},
        {"a package signed for another platform",
         [](HostileUpdates& u) {
             // Same package and version, but the trusted comment names darwin-aarch64 instead of
             // linux-x86_64.
             u.signature =
                 u.keys.sign(u.dir / "update.tar.gz", false, "trelvanis-ppk 0.4.0 darwin-aarch64");
         },
         "0.4.0",
         {},
         {},
         "signature",
         false},
        {"a trusted comment with more after the platform",
         [](HostileUpdates& u) {
             // One more word after the platform is enough for the trusted comment to be refused.
             u.signature = u.keys.sign(u.dir / "update.tar.gz", false,
                                       "trelvanis-ppk 0.4.0 linux-x86_64 extra");
         },
         "0.4.0",
         {},
         {},
         "signature",
         false},
        {"a gzip bomb",
         [](HostileUpdates& u) {
             u.repackage([](TarWriter& t) {
                 program_entries(t, "0.4.0");
                 // 256 << 20 is 256 MiB of zeros, which gzip shrinks to little, against an
                 // unpacked limit of 32 MiB.
                 t.zeros("share/trelvanis-ppk/zeros", std::uint64_t{256} << 20);
             });
         },
         "0.4.0",
         [](update::Settings& s) { s.unpack_limits.max_unpacked = 32u << 20; },
         {},
         "распаковывается больше",
         true},
        {"many small files of a bomb",
         [](HostileUpdates& u) {
             u.repackage([](TarWriter& t) {
                 program_entries(t, "0.4.0");
                 // 300 files of 1 MiB make 300 MiB; each alone is under the 32 MiB limit, so only
                 // a running total refuses them.
                 for (int i = 0; i < 300; ++i)
                     t.zeros(fmt::format("share/trelvanis-ppk/z{}", i), 1u << 20);
             });
         },
         "0.4.0",
         [](update::Settings& s) { s.unpack_limits.max_unpacked = 32u << 20; },
         {},
         "распаковывается больше",
         true},
        {"extra entries at the top of the tree",
         [](HostileUpdates& u) {
             u.repackage([](TarWriter& t) {
                 program_entries(t, "0.4.0");
                 t.folder("lib/");
                 t.file("lib/libevil.so", "x");
             });
         },
         "0.4.0",
         {},
         {},
         "more than",
         true},
        {"a body larger than the package cap", [](HostileUpdates&) {}, "0.4.0",
         [](update::Settings& s) { s.max_package = 1u << 20; },
         [](maps_test::HttpReply& r) {
             // 64 KiB sent 1000 times is 64000 KiB, far past the 1 MiB cap.
             r.body = std::string(64 << 10, 'x');
             r.repeat = 1000;
             r.piece = 0;
         },
         "больше допустимого размера", true},
        {"an endless body without a length", [](HostileUpdates&) {}, "0.4.0",
         [](update::Settings& s) { s.max_package = 4u << 20; },
         [](maps_test::HttpReply& r) {
             r.body = std::string(64 << 10, 'x');
             // 2^40 repeats of 64 KiB with no length announced: only counting received bytes
             // against the 4 MiB cap stops it.
             r.repeat = std::uint64_t{1} << 40;
             r.announce_length = false;
             r.piece = 0;
         },
         "больше допустимого размера", true},
        {"a slow server against the download deadline", [](HostileUpdates&) {}, "0.4.0",
         [](update::Settings& s) { s.download_deadline = std::chrono::milliseconds(1500); },
         [](maps_test::HttpReply& r) {
             // One byte every 400 ms would take far longer than the 1.5 s download deadline.
             r.piece = 1;
             r.pause = std::chrono::milliseconds(400);
         },
         "timeout", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from the good 0.4.0 package.
        ASSERT_EQ(
            sh(fmt::format("tar -C {} -czf {} .", shq(dir / "next"), shq(dir / "update.tar.gz"))),
            0);
        // Package and signature are rebuilt from `next` for each case, so one case's prepare never
        // reaches the next.
        package_bytes = read_bytes(dir / "update.tar.gz");
        signature = keys.sign(dir / "update.tar.gz", false, update::trusted_comment_for("0.4.0"));
        c.prepare(*this);
        auto server = serve(c.offered, c.reply);
        auto s = settings(server);
        if (c.settings)
            c.settings(s);
        // Set again after the case's settings hook, so every case is compared with 0.3.0.
        s.current_version = "0.3.0";
        auto found = update::check(s);
        ASSERT_TRUE(found && *found) << (found ? "nothing offered" : found.error());
        EXPECT_EQ((*found)->version, c.offered);
        auto r = update::download_and_install(s, **found, record());
        ASSERT_FALSE(r);
        // Only the first line counts; later lines may hold details.
        const std::string lead = r.error().substr(0, r.error().find('\n'));
        EXPECT_NE(lead.find(c.holds), std::string::npos) << r.error();
        bool fetched = false;
        // Whether any request asked for the package tells if the refusal came before the download.
        for (const auto& req : server.requests())
            fetched = fetched || req.target == "/pkg/update.tar.gz";
        EXPECT_EQ(fetched, c.package_fetched);
        expect_untouched(c.what);
        EXPECT_EQ(output_of(shq(dir / "installed/bin/trelvanis-ppk")).first, "0.3.0\n");
    }
}

// The first line of a failure must hold its lead; details such as the address or the server's
// answer may appear only on later lines.
TEST_F(HostileUpdates, ServerFailuresPutTheServersWordsAfterTheSortedLine) {
    const struct {
        const char* what;
        std::function<void(update::Settings&, const maps_test::TestServer&)> settings;
        std::function<maps_test::HttpReply()> reply;
        const char* lead;    // on the first line
        const char* detail;  // on a later line, or empty
        bool contacted;
    } cases[] = {
        {"a build without a key",
         [](update::Settings& s, const maps_test::TestServer&) { s.public_key.clear(); },
         [] { return maps_test::HttpReply{}; }, "Обновления в этой сборке отключены", "", false},
        {"a plain http address without the test setting",
         [](update::Settings& s, const maps_test::TestServer&) { s.allow_plain_http = false; },
         [] { return maps_test::HttpReply{}; }, "network", "Адрес: http://", false},
        {"an error status", [](update::Settings&, const maps_test::TestServer&) {},
         [] {
             maps_test::HttpReply r;
             r.status = 500;
             // The reason sent holds words other leads are sorted by; the case expects "network
             // error" first and the standard phrase for 500 in the detail, so the sent reason does
             // not decide the lead.
             r.reason = "network timeout signature";
             return r;
         },
         "network error", "Ответ сервера: 500 Internal Server Error", true},
        {"a description that comes too slowly",
         [](update::Settings& s, const maps_test::TestServer&) {
             s.check_deadline = std::chrono::milliseconds(1500);
         },
         [] {
             maps_test::HttpReply r;
             // 102 bytes at one byte per piece, 300 ms apart, take about 30 s, far past the 1.5 s
             // check deadline.
             r.body = std::string(100, ' ') + "{}";
             r.piece = 1;
             r.pause = std::chrono::milliseconds(300);
             return r;
         },
         "timeout", "не уложилась в 1 с", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        maps_test::TestServer server([&](const maps_test::HttpRequest&) { return c.reply(); });
        auto s = settings(server);
        c.settings(s, server);
        auto r = update::check(s);
        ASSERT_FALSE(r);
        const std::string& t = r.error();
        const std::size_t nl = t.find('\n');
        EXPECT_NE(t.substr(0, nl).find(c.lead), std::string::npos) << t;
        // An empty detail means only the lead is checked.
        if (*c.detail) {
            ASSERT_NE(nl, std::string::npos) << t;
            EXPECT_NE(t.find(c.detail, nl), std::string::npos) << t;
        }
        // Cases refused before any request must leave the server's request list empty.
        EXPECT_EQ(!server.requests().empty(), c.contacted);
    }
}

// The client follows redirects only to schemes in rules.protocols; whether the target server was
// reached tells if a redirect was followed.
TEST(UpdaterClient, OnlyTheAllowedSchemesAreFollowed) {
    maps_test::TestServer target(
        [](const maps_test::HttpRequest&) { return maps_test::HttpReply{}; });
    maps_test::TestServer redirecting([&](const maps_test::HttpRequest& req) {
        maps_test::HttpReply r;
        r.status = 302;
        r.reason = "Found";
        if (req.target == "/to-ftp")
            r.headers.push_back({"Location", "ftp://127.0.0.1:21/p.tar.gz"});
        else if (req.target == "/to-file")
            r.headers.push_back({"Location", "file:///etc/passwd"});
        else
            r.headers.push_back({"Location", target.base() + "/p.tar.gz"});
        return r;
    });
    const struct {
        const char* what;
        std::string protocols, url;
        bool reaches_target;
        bool ok;
    } cases[] = {
        {"https only refuses an http address", "https", target.base() + "/p", false, false},
        {"a redirect to ftp", "http", redirecting.base() + "/to-ftp", false, false},
        {"a redirect to a file", "http", redirecting.base() + "/to-file", false, false},
        {"the test setting follows plain http", "http,https", redirecting.base() + "/to-http", true,
         true},
    };
    for (const auto& c : cases) {
        // Requests the target had before this case, so only new ones count.
        const std::size_t before = target.requests().size();
        auto client = commands::offline_maps::http::Client::create(std::chrono::seconds(5),
                                                                   std::chrono::seconds(5));
        ASSERT_TRUE(client);
        commands::offline_maps::http::Rules rules;
        rules.protocols = c.protocols;
        (*client)->set_rules(rules);
        auto out = (*client)->get(
            c.url, 0, [](const auto&) { return true; }, [](std::string_view) { return true; });
        EXPECT_EQ(out.kind == commands::offline_maps::http::Outcome::Kind::Done, c.ok)
            << c.what << ": " << out.failure.text;
        EXPECT_EQ(target.requests().size() > before, c.reaches_target) << c.what;
    }
}

// Runs `body` in a child process and returns its exit status and peak
// resident memory in bytes.
std::pair<int, long> in_child(const std::function<int()>& body) {
    // The child ends with _exit, so it runs none of the test's teardown or atexit handlers.
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(body());
    int status = 0;
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    // ru_maxrss is in kilobytes on Linux, hence the factor of 1024; a child ended by a signal
    // reports -1.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, usage.ru_maxrss * 1024L};
}

TEST_F(HostileUpdates, AGibibytePackageIsCheckedInBoundedMemory) {
    // 1 GiB of the same 64 KiB, never held whole by the server either.
    auto server = serve("0.4.0", [](maps_test::HttpReply& r) {
        // 64 KiB repeated 16384 times is exactly 1 GiB.
        r.body = std::string(64 << 10, 'p');
        r.repeat = 16384;
        r.piece = 0;
    });
    auto s = settings(server);
    // A 2 GiB cap lets the whole gibibyte through, so the refusal must come from the signature.
    s.max_package = std::uint64_t{2} << 30;
    auto found = update::check(s);
    ASSERT_TRUE(found && *found);
    const struct {
        const char* what;
        bool legacy;
    } cases[] = {
        {"a forged legacy signature that needs only the key id", true},
        {"a forged prehashed signature", false},
    };
    for (const auto& c : cases) {
        update::Update u = **found;
        // Our key id, another key's signature over other content.
        const KeyPair other = make_keys(dir.path(), "forger");
        write_bytes(dir / "forged", "something else");
        const std::string forged =
            other.sign(dir / "forged", c.legacy, update::trusted_comment_for("0.4.0"));
        // The signature line takes our key id at offset 2, after the two-byte algorithm tag, so
        // the ids match and the signature check itself must refuse.
        u.signature = with_line(forged, 1, [&](std::string line) {
            std::vector<unsigned char> raw(line.size());
            std::size_t n = 0;
            sodium_base642bin(raw.data(), raw.size(), line.data(), line.size(), nullptr, &n,
                              nullptr, sodium_base64_VARIANT_ORIGINAL);
            auto ours = minisign::parse_public_key(keys.public_base64());
            std::copy(ours->key_id.begin(), ours->key_id.end(), raw.begin() + 2);
            return base64(std::string(raw.begin(), raw.begin() + static_cast<long>(n)));
        });
        // In a child, the peak memory measured is that of one install attempt; it exits 0 only if
        // the attempt fails with "signature".
        auto [status, peak] = in_child([&] {
            auto r = update::download_and_install(s, u, [](const update::DownloadEvent&) {});
            return !r && r.error().find("signature") != std::string::npos ? 0 : 1;
        });
        EXPECT_EQ(status, 0) << c.what;
        // Under 64 MiB for a 1 GiB package shows the package is never held whole.
        EXPECT_LT(peak, 64L << 20) << c.what << ": peak resident memory " << (peak >> 20) << " MB";
        std::printf("%s: peak resident memory %ld MB\n", c.what, peak >> 20);
        expect_untouched(c.what);
    }
}

TEST_F(HostileUpdates, AnEndlessBodyOnAFullDiskSaysSo) {
    // An endless body with no length, against no package cap set by this test.
    auto server = serve("0.4.0", [](maps_test::HttpReply& r) {
        r.body = std::string(64 << 10, 'x');
        r.repeat = std::uint64_t{1} << 40;
        r.announce_length = false;
        r.piece = 0;
    });
    auto s = settings(server);
    auto found = update::check(s);
    ASSERT_TRUE(found && *found);
    // The child cannot return text, so it writes its result here for the parent to read.
    const fs::path answer = dir / "answer.txt";
    // A disk of 8 MiB: no file of the child may grow beyond it.
    auto [status, peak] = in_child([&] {
        ::signal(SIGXFSZ, SIG_IGN);
        // SIGXFSZ is ignored so a write past the limit fails with an error instead of killing the
        // child; RLIMIT_FSIZE at 8 MiB caps each file it writes.
        struct rlimit limit {
            8u << 20, 8u << 20
        };
        ::setrlimit(RLIMIT_FSIZE, &limit);
        auto r = update::download_and_install(s, **found, [](const update::DownloadEvent&) {});
        FILE* f = std::fopen(answer.c_str(), "w");
        std::fputs(r ? "ok" : r.error().c_str(), f);
        std::fclose(f);
        return 0;
    });
    (void)peak;
    EXPECT_EQ(status, 0);
    // rfind from position 0 matches only at the start, so the text must begin with the full-disk
    // message.
    const std::string text = read_bytes(answer);
    fs::remove(answer);
    EXPECT_EQ(text.rfind("Нет места на диске", 0), 0u) << text;
    expect_untouched("an endless body on a full disk");
}

// Over real TLS with a test authority: neither the description nor the
// package is followed from https to plain http, which would bypass the
// transport's protection of the description and of the package.
TEST_F(HostileUpdates, AnHttpsAddressIsNeverFollowedToPlainHttp) {
    // Answers anything; no request may ever reach it.
    maps_test::TestServer plain([&](const maps_test::HttpRequest& req) {
        maps_test::HttpReply r;
        r.body = req.target == "/pkg/update.tar.gz" ? package_bytes : "{}";
        return r;
    });
    // Captured by reference; the backend reads it only when a request comes, after the TLS front
    // is up.
    std::string tls_base;  // known once the front runs
    maps_test::TestServer backend([&](const maps_test::HttpRequest& req) {
        maps_test::HttpReply r;
        if (req.target == "/api/updates/latest.json") {
            r.headers.push_back({"Content-Type", "application/json"});
            r.body = fmt::format(
                R"({{"version": "0.4.0", "platforms": {{"linux-x86_64": {{"url": "{}/pkg/update.tar.gz", "signature": "{}"}}}}}})",
                tls_base, signature);
            return r;
        }
        // Every other path, /moved/latest.json and the package among them, is redirected to the
        // plain server.
        r.status = 302;
        r.reason = "Found";
        r.headers.push_back({"Location", plain.base() + (req.target == "/pkg/update.tar.gz"
                                                             ? "/pkg/update.tar.gz"
                                                             : "/api/updates/latest.json")});
        return r;
    });
    // The TLS front forwards to the backend; when it cannot start, the test is skipped.
    maps_test::TlsFront tls(dir / "tls", backend);
    if (!tls.ready())
        GTEST_SKIP() << tls.why_not();
    tls_base = tls.base();
    auto s = settings(backend);
    s.allow_plain_http = false;
    // Plain http is off and the test authority is trusted, so only the https front is accepted.
    s.ca_file = tls.ca_file();

    // A description that moves to plain http must fail with "network".
    s.endpoint = tls.base() + "/moved/latest.json";
    auto moved = update::check(s);
    ASSERT_FALSE(moved);
    EXPECT_NE(moved.error().find("network"), std::string::npos) << moved.error();

    s.endpoint = tls.base() + "/api/updates/latest.json";
    auto found = update::check(s);
    ASSERT_TRUE(found) << found.error();
    ASSERT_TRUE(*found);
    // The description comes over https, but its package redirects to plain http and must fail the
    // same way.
    auto r = update::download_and_install(s, **found, record());
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("network"), std::string::npos) << r.error();
    EXPECT_TRUE(plain.requests().empty()) << "plain http was never asked";
    expect_untouched("a package redirected to plain http");
}

TEST_F(HostileUpdates, AKillDuringUnpackingIsTidiedAtTheNextStart) {
    // Large enough that the unpacking takes a while.
    repackage([](TarWriter& t) {
        program_entries(t, "0.4.0");
        for (int i = 0; i < 400; ++i)
            t.zeros(fmt::format("share/trelvanis-ppk/z{}", i), 1u << 20);
    });
    auto server = serve("0.4.0");
    auto s = settings(server);
    auto found = update::check(s);
    ASSERT_TRUE(found && *found);
    // The install runs in a child so it can be killed with SIGKILL mid-way, leaving what a crash
    // would.
    const pid_t pid = ::fork();
    if (pid == 0) {
        auto r = update::download_and_install(s, **found, [](const update::DownloadEvent&) {});
        ::_exit(r ? 0 : 1);
    }
    // Killed as soon as the unpacked tree appears in the staging folder.
    bool seen = false;
    // Polls up to 3000 times, 5 ms apart, about 15 s, for a staging folder that already holds
    // tree/share.
    for (int i = 0; i < 3000 && !seen; ++i) {
        for (const auto& e : fs::directory_iterator(dir.path()))
            if (e.path().filename().string().starts_with(".installed.update-") &&
                fs::exists(e.path() / "tree/share"))
                seen = true;
        if (!seen)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    ASSERT_TRUE(seen) << "the unpacking was not caught";
    package::tidy_at_start(dir / "installed/bin/trelvanis-ppk");
    // tidy_at_start must remove the staging folder and leave the old tree as though no update had
    // begun.
    expect_untouched("a kill during unpacking");
}

TEST(UpdatePackage, AnInterruptedSwapByRenamesIsUndoneAtTheNextStart) {
    // The steps of the swap, in order; a kill after step k leaves the state
    // made by the first k.
    const std::function<void(const fs::path&, const fs::path&)> steps[] = {
        [](const fs::path& staged, const fs::path& root) {
            // The staged tree moves inside the installed one.
            fs::rename(staged, root / ".update-new");
        },
        [](const fs::path&, const fs::path& root) {
            // The old share is set aside.
            fs::rename(root / "share", root / ".update-old-share");
        },
        [](const fs::path&, const fs::path& root) {
            // The new share moves in.
            fs::rename(root / ".update-new/share", root / "share");
        },
        [](const fs::path&, const fs::path& root) {
            // The program is replaced last.
            fs::rename(root / ".update-new/bin/trelvanis-ppk", root / "bin/trelvanis-ppk");
        },
    };
    // done counts the steps already made, from none to all four.
    for (std::size_t done = 0; done <= 4; ++done) {
        TempDir dir;
        make_tree(dir / "installed", "0.3.0");
        make_tree(dir / "new", "0.4.0");
        const auto old_tree = listing(dir / "installed");
        const auto new_tree = listing(dir / "new");
        for (std::size_t k = 0; k < done; ++k)
            steps[k](dir / "new", dir / "installed");
        package::tidy_at_start(dir / "installed/bin/trelvanis-ppk");
        // Until the program is replaced, the old tree comes back; after it the
        // new one stays.
        EXPECT_EQ(listing(dir / "installed"), done < 4 ? old_tree : new_tree)
            << "after step " << done;
    }
    // And the whole swap by renames.
    TempDir dir;
    make_tree(dir / "installed", "0.3.0");
    make_tree(dir / "new", "0.4.0");
    const auto new_tree = listing(dir / "new");
    // A complete swap leaves the new tree in place.
    ASSERT_TRUE(package::swap_in_by_renames(dir / "new", dir / "installed"));
    EXPECT_EQ(listing(dir / "installed"), new_tree);
    EXPECT_EQ(all_paths(dir.path()).count(".update-new"), 0u);
}

TEST(UpdatePackage, StaleStagingFoldersGoAtStartEvenWhenReadOnly) {
    TempDir dir;
    make_tree(dir / "installed", "0.3.0");
    const auto before = listing(dir / "installed");
    // A staging folder as a killed update would leave it: an unpacked tree and a partial package.
    fs::create_directories(dir / ".installed.update-abc123/tree/bin");
    write_bytes(dir / ".installed.update-abc123/tree/bin/trelvanis-ppk", "x");
    ::chmod((dir / ".installed.update-abc123/tree/bin").c_str(), 0555);
    write_bytes(dir / ".installed.update-abc123/package.tar.gz", "partial");
    // A file beside the tree that is not a staging folder must be kept.
    write_bytes(dir / "other-file", "kept");
    package::tidy_at_start(dir / "installed/bin/trelvanis-ppk");
    EXPECT_EQ(all_paths(dir.path()).count(".installed.update-abc123"), 0u);
    EXPECT_EQ(read_bytes(dir / "other-file"), "kept");
    EXPECT_EQ(listing(dir / "installed"), before);
}

TEST_F(Updates, GivingUpTheDownloadLeavesTheTreeAsItWas) {
    // 1024-byte pieces 50 ms apart keep the download running when the first Progress event
    // arrives.
    auto server = serve("0.4.0", [](maps_test::HttpReply& r) {
        r.piece = 1024;
        r.pause = std::chrono::milliseconds(50);
    });
    update::Service service(settings(server));
    auto found = service.check();
    ASSERT_TRUE(found && *found);
    // Cancelling from the progress callback must stop the download with exactly kCancelledText as
    // the failure.
    auto r = service.download_and_install((*found)->id, [&](const update::DownloadEvent& e) {
        if (e.kind == update::DownloadEvent::Kind::Progress)
            service.cancel();
    });
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), update::kCancelledText);
    EXPECT_EQ(listing(dir / "installed"), before);
    expect_no_leftovers();
}

}  // namespace
