#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <climits>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>

#include "support/files.hpp"
#include "support/numbers.hpp"
#include "support/result.hpp"
#include "support/text.hpp"

namespace {

TEST(Shortest, PlainNotationRoundTrips) {
    struct Case {
        double value;
        const char* text;
    } cases[] = {
        {95.0, "95"},
        {95.5, "95.5"},
        {6371000.25, "6371000.25"},
        {-0.5, "-0.5"},
        {0.0, "0"},
        {90.000001, "90.000001"},
        {1e21, "1000000000000000000000"},
        {1e-7, "0.0000001"},
        {0.1 + 0.2, "0.30000000000000004"},
        {1e23, "100000000000000000000000"},
        {-6.02214076e23, "-602214076000000000000000"},
        {9007199254740992.0, "9007199254740992"},
        {-0.0, "-0"},
        {123456.789e-10, "0.0000123456789"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(support::shortest(c.value), c.text) << c.text;
    }
}

TEST(Fixed, ExactValueWithTiesToEven) {
    struct Case {
        double value;
        int decimals;
        const char* text;
    } cases[] = {
        {12.25, 1, "12.2"},
        {12.35, 1, "12.3"},  // 12.35 is below the half in binary
        {0.125, 2, "0.12"},
        {0.375, 2, "0.38"},
        {2.5, 0, "2"},
        {-1.005, 2, "-1.00"},
        {1234567.0, 3, "1234567.000"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(support::fixed(c.value, c.decimals), c.text) << c.text;
    }
}

TEST(ParseDecimal, AcceptsOnlyTheDecimalSyntax) {
    struct Case {
        const char* text;
        std::optional<double> value;
    } cases[] = {
        {"12.5", 12.5},      {"+12.5", 12.5},
        {"-3", -3.0},        {".5", 0.5},
        {"5.", 5.0},         {"1e3", 1000.0},
        {"1E-2", 0.01},      {"2.5e+1", 25.0},
        {"1e400", INFINITY}, {"-1e400", -INFINITY},
        {"1e-400", 0.0},     {"", {}},
        {".", {}},           {"+", {}},
        {"1e", {}},          {"1,5", {}},
        {" 1", {}},          {"1 ", {}},
        {"0x10", {}},        {"1.2.3", {}},
        {"e5", {}},          {"--1", {}},
        {"nan(1)", {}},      {"infinit", {}},
    };
    for (const auto& c : cases) {
        auto got = support::parse_decimal(c.text);
        ASSERT_EQ(got.has_value(), c.value.has_value()) << c.text;
        if (got) {
            EXPECT_EQ(*got, *c.value) << c.text;
        }
    }
    for (const char* word : {"inf", "INF", "Infinity", "-inf", "+INFINITY"}) {
        auto got = support::parse_decimal(word);
        ASSERT_TRUE(got) << word;
        EXPECT_TRUE(std::isinf(*got)) << word;
    }
    for (const char* word : {"nan", "NaN", "-NAN"}) {
        auto got = support::parse_decimal(word);
        ASSERT_TRUE(got) << word;
        EXPECT_TRUE(std::isnan(*got)) << word;
    }
}

TEST(ParseU32, DigitsWithinThirtyTwoBits) {
    EXPECT_EQ(support::parse_u32("0"), 0u);
    EXPECT_EQ(support::parse_u32("+7"), 7u);
    EXPECT_EQ(support::parse_u32("4294967295"), 4294967295u);
    EXPECT_EQ(support::parse_u32("00042"), 42u);
    for (const char* bad : {"4294967296", "-1", "", "+", "1.0", " 1", "1a", "-0"}) {
        EXPECT_FALSE(support::parse_u32(bad)) << bad;
    }
}

TEST(Text, TrimAndSplitUseUnicodeWhiteSpace) {
    EXPECT_EQ(support::trim("\xC2\xA0 a b\xE3\x80\x80\t"), "a b");
    EXPECT_EQ(support::trim("\xE2\x80\x8B"
                            "a"),
              "\xE2\x80\x8B"
              "a");  // U+200B is not White_Space
    auto tokens = support::split_whitespace(
        "  a\xE2\x80\x83"
        "b\xC2\x85  c ");
    ASSERT_EQ(tokens.size(), 3u);
    EXPECT_EQ(tokens[0], "a");
    EXPECT_EQ(tokens[1], "b");
    EXPECT_EQ(tokens[2], "c");
    EXPECT_EQ(support::split("a\t\tb", '\t').size(), 3u);
}

TEST(Text, LinesEndAtLfWithOptionalCr) {
    using V = std::vector<std::string_view>;
    EXPECT_EQ(support::lines("a\r\nb\n"), (V{"a", "b"}));
    EXPECT_EQ(support::lines("a\rb\r"), (V{"a\rb\r"}));
    EXPECT_EQ(support::lines("a\n\nb"), (V{"a", "", "b"}));
    EXPECT_EQ(support::lines(""), V{});
    EXPECT_EQ(support::lines("\r\n"), V{""});
}

TEST(Text, CaseMappingIsUnicode) {
    EXPECT_EQ(support::to_upper("zenmuse p1"), "ZENMUSE P1");
    EXPECT_EQ(support::to_lower("ИНДЕКС Index"), "индекс index");
    EXPECT_EQ(support::to_upper("straße"), "STRASSE");
}

TEST(Text, Utf8Validation) {
    EXPECT_TRUE(support::is_valid_utf8("Привет"));
    EXPECT_FALSE(support::is_valid_utf8("\xFF"));
    EXPECT_FALSE(support::is_valid_utf8("\xC0\xAF"));      // overlong
    EXPECT_FALSE(support::is_valid_utf8("\xED\xA0\x80"));  // surrogate
    EXPECT_FALSE(support::is_valid_utf8("\xE2\x82"));      // cut short
}

TEST(Files, ReadErrorsCarryTheSystemText) {
    auto missing = support::read_file("/nonexistent/file");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "No such file or directory (os error 2)");

    auto dir = std::filesystem::temp_directory_path() / "support_test_bad_utf8";
    { std::ofstream(dir, std::ios::binary) << "ok\xFF"; }
    auto bad = support::read_utf8_file(dir);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message, "stream did not contain valid UTF-8");
    std::filesystem::remove(dir);
}

namespace {

std::string fmt_dir(const char* stem, pid_t pid) {
    return std::string(stem) + "_" + std::to_string(pid);
}

std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::size_t entries(const std::filesystem::path& folder) {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
}

}  // namespace

TEST(Files, CopyOntoTheSourceItselfLeavesItWhole) {
    // The same file under another name: itself, a hard link, a symbolic link.
    auto dir = std::filesystem::temp_directory_path() / fmt_dir("support_copy_self", ::getpid());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const auto source = dir / "moscow.part";
    { std::ofstream(source, std::ios::binary) << "the whole archive"; }
    std::filesystem::create_hard_link(source, dir / "hard");
    std::filesystem::create_symlink(source, dir / "soft");
    for (const auto& target : {source, dir / "hard", dir / "soft"}) {
        EXPECT_TRUE(support::copy_file(source, target)) << target;
        EXPECT_EQ(slurp(source), "the whole archive") << target;
    }
    // Another file is still replaced whole.
    { std::ofstream(dir / "other", std::ios::binary) << "a longer text than the source has"; }
    ASSERT_TRUE(support::copy_file(source, dir / "other"));
    EXPECT_EQ(slurp(dir / "other"), "the whole archive");
    std::filesystem::remove_all(dir);
}

TEST(Files, ReplaceFileSwapsTheWholeFile) {
    auto dir = std::filesystem::temp_directory_path() / fmt_dir("support_replace", ::getpid());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    auto target = dir / "table.csv";
    ASSERT_TRUE(support::replace_file(target, "first"));
    ASSERT_TRUE(support::replace_file(target, "second, longer"));
    EXPECT_EQ(slurp(target), "second, longer");
    EXPECT_EQ(entries(dir), 1u);

    auto missing = support::replace_file(dir / "no-such-folder" / "x", "y");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "No such file or directory (os error 2)");
    std::filesystem::remove_all(dir);
}

TEST(Files, ReplaceFileThatFailsHalfWayKeepsTheOldFile) {
    auto dir =
        std::filesystem::temp_directory_path() / fmt_dir("support_replace_limit", ::getpid());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    auto target = dir / "table.csv";
    const std::string old(13000, 'o');
    ASSERT_TRUE(support::replace_file(target, old));

    // A file-size limit below the new content makes the write fail part-way.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{16384, 16384};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        auto r = support::replace_file(target, std::string(100000, 'n'));
        ::_exit(!r && r.error().message == "File too large (os error 27)" && r.error().writing ? 0
                                                                                               : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(slurp(target), old);
    EXPECT_EQ(entries(dir), 1u) << "the temporary file is removed";
    std::filesystem::remove_all(dir);
}

namespace {

// The address space the process has mapped, in bytes.
rlim_t mapped_bytes() {
    std::ifstream statm("/proc/self/statm");
    rlim_t pages = 0;
    statm >> pages;
    return pages * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE));
}

// Runs body in a child process with limits of time and memory, so that a
// call that blocks or reads without end fails the test instead of hanging it
// or filling the memory; the child's exit status is body's.
int in_child(const std::function<int()>& body) {
    pid_t child = ::fork();
    if (child == 0) {
        ::alarm(10);
        // A read that never ends fails on memory, not on the machine's: the
        // child may map 1 GiB beyond what it holds. The limit counts from
        // there because AddressSanitizer reserves terabytes of address space
        // for its shadow before the tests start; a limit on the whole would
        // refuse its every later mapping.
        const rlim_t limit = mapped_bytes() + (rlim_t{1} << 30);
        const rlimit memory{limit, limit};
        if (::setrlimit(RLIMIT_AS, &memory) != 0)
            ::_exit(2);
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

struct ScratchDir {
    explicit ScratchDir(const char* stem)
        : path(std::filesystem::temp_directory_path() / fmt_dir(stem, ::getpid())) {
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~ScratchDir() { std::filesystem::remove_all(path); }
    std::filesystem::path path;
};

}  // namespace

TEST(Files, ReadsOnlyRegularFiles) {
    ScratchDir dir("support_read_kinds");
    const auto fifo = dir.path / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        std::string path;
        std::string message;
    } cases[] = {
        {fifo.string(), "not a regular file"},  // no writer: an open for reading would wait
        {"/dev/zero", "not a regular file"},    // would grow without end
        {dir.path.string(), "Is a directory (os error 21)"},
        {(dir.path / "a").string() + std::string(1, '\0') + "b",
         "file name contained an unexpected NUL byte"},
    };
    for (const auto& c : cases) {
        int rc = in_child([&] {
            auto r = support::read_file(c.path);
            return !r && r.error().message == c.message ? 0 : 1;
        });
        EXPECT_EQ(rc, 0) << c.path;
    }
}

TEST(Files, ReplaceFileKeepsPermissionsAndFollowsLinks) {
    ScratchDir dir("support_replace_keep");
    const auto table = dir.path / "table.csv";
    ASSERT_TRUE(support::replace_file(table, "old"));
    ::chmod(table.c_str(), 0640);
    ASSERT_TRUE(support::replace_file(table, "new"));
    struct stat st {};
    ASSERT_EQ(::stat(table.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u) << "a private table must not become readable to all";

    const auto link = dir.path / "latest.csv";
    std::filesystem::create_symlink("table.csv", link);
    ASSERT_TRUE(support::replace_file(link, "through the link"));
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(slurp(table), "through the link");

    // The longest name the system allows still leaves room for the temporary file.
    const auto longest = dir.path / std::string(NAME_MAX, 'n');
    ASSERT_TRUE(support::replace_file(longest, "a"));
    EXPECT_TRUE(support::replace_file(longest, "b"));
    EXPECT_EQ(slurp(longest), "b");
    EXPECT_EQ(entries(dir.path), 3u);
}

TEST(Files, ReplaceFileRefusesWhatIsNotARegularFile) {
    ScratchDir dir("support_replace_kinds");
    const auto fifo = dir.path / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_directories(dir.path / "folder");
    const auto stored = dir.path / "kept.txt";
    ASSERT_TRUE(support::replace_file(stored, "kept"));
    const struct {
        std::filesystem::path path;
        std::string message;
    } cases[] = {
        {fifo, "not a regular file"},
        {dir.path / "folder", "Is a directory (os error 21)"},
        // The system would see only "kept.txt".
        {stored.string() + std::string(1, '\0') + ".new",
         "file name contained an unexpected NUL byte"},
    };
    for (const auto& c : cases) {
        auto r = support::replace_file(c.path, "new content");
        ASSERT_FALSE(r) << c.path;
        EXPECT_EQ(r.error().message, c.message);
        EXPECT_FALSE(r.error().writing);
    }
    struct stat st {};
    ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(slurp(stored), "kept");
    EXPECT_EQ(entries(dir.path), 3u) << "no temporary file is left";
}

TEST(ResultType, HoldsValueOrError) {
    support::Result<std::string, std::string> ok = std::string("v");
    support::Result<std::string, std::string> bad = support::fail(std::string("e"));
    ASSERT_TRUE(ok);
    EXPECT_EQ(*ok, "v");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), "e");
}

}  // namespace
