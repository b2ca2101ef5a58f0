// Whole-file replacement where the folder takes no temporary file, and the
// temporaries that killed writers leave beside their target.

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "support/files.hpp"

namespace {

namespace fs = std::filesystem;

struct Scratch {
    explicit Scratch(const char* stem)
        : path(fs::temp_directory_path() / fmt::format("{}_{}", stem, ::getpid())) {
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~Scratch() {
        std::error_code ec;
        fs::permissions(path / "locked", fs::perms::owner_all, ec);
        fs::remove_all(path, ec);
    }
    fs::path path;
};

std::string slurp(const fs::path& p) {
    auto text = support::read_file(p);
    return text ? *text : std::string("<unreadable>");
}

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder))
        out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// The documented name of replace_file's temporary for the file name and the
// tail ".trelvanis-ppk.{pid}-{n}.tmp", within NAME_MAX.
std::string temporary(const std::string& name, long pid, const std::string& n) {
    const std::string tail = fmt::format(".trelvanis-ppk.{}-{}.tmp", pid, n);
    return "." + name.substr(0, std::min(name.size(), NAME_MAX - 1 - tail.size())) + tail;
}

// The exit status of body run in a child process.
int in_child(const std::function<int()>& body) {
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(body());
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A user who may write the file but not its folder. Tests run as root, whom
// no permission stops: then the child becomes nobody, who owns the file in a
// folder of root's. Otherwise the folder is made read-only for us.
TEST(ReplaceFile, FolderWithoutRoomForATemporaryIsWrittenInPlace) {
    Scratch scratch("support_in_place");
    const fs::path folder = scratch.path / "locked";
    fs::create_directories(folder);
    const fs::path target = folder / "table.csv";
    const fs::path hard = folder / "hard.csv";
    const fs::path soft = scratch.path / "soft.csv";
    ASSERT_TRUE(support::replace_file(target, "old content, longer than the new\n"));
    ASSERT_EQ(::link(target.c_str(), hard.c_str()), 0);
    fs::create_symlink(target, soft);
    struct stat before {};
    ASSERT_EQ(::stat(target.c_str(), &before), 0);

    const bool root = ::geteuid() == 0;
    const passwd* nobody = ::getpwnam("nobody");
    if (root) {
        ASSERT_NE(nobody, nullptr);
        ASSERT_EQ(::chown(target.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    } else {
        fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    }
    auto as_user = [&](const std::function<int()>& body) {
        return in_child([&] {
            if (root && (::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0))
                return 100;
            return body();
        });
    };
    struct Case {
        const char* what;
        fs::path path;  // what is replaced
        const char* bytes;
    } cases[] = {
        {"the file itself", target, "new\n"},
        {"through a link to it", soft, "newer\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(as_user([&] { return support::replace_file(c.path, c.bytes) ? 0 : 1; }), 0);
        EXPECT_EQ(slurp(target), c.bytes);
        EXPECT_EQ(slurp(hard), c.bytes) << "the hard link sees the written file";
        EXPECT_EQ(slurp(soft), c.bytes);
        struct stat after {};
        ASSERT_EQ(::stat(target.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino) << "the same file, not a new one";
        EXPECT_EQ(names_in(folder), (std::vector<std::string>{"hard.csv", "table.csv"}))
            << "no temporary is left";
    }
    // A size limit below the new length, standing for a full disk: the room
    // is reserved before anything is written, so the earlier bytes stay.
    const std::string earlier(14000, 'e');
    ASSERT_EQ(as_user([&] { return support::replace_file(target, earlier) ? 0 : 1; }), 0);
    EXPECT_EQ(as_user([&] {
                  std::signal(SIGXFSZ, SIG_IGN);
                  const rlimit size{8192, 8192};
                  ::setrlimit(RLIMIT_FSIZE, &size);
                  auto r = support::replace_file(target, std::string(20000, 'n'));
                  return !r && r.error().writing &&
                                 r.error().message == "File too large (os error 27)"
                             ? 0
                             : 1;
              }),
              0);
    EXPECT_EQ(slurp(target), earlier) << "byte for byte";
    EXPECT_EQ(names_in(folder), (std::vector<std::string>{"hard.csv", "table.csv"}));
    // A file that does not exist cannot be made there either.
    EXPECT_EQ(as_user([&] {
                  auto r = support::replace_file(folder / "new.csv", "x");
                  return !r && !r.error().writing &&
                                 r.error().message == "Permission denied (os error 13)"
                             ? 0
                             : 1;
              }),
              0);
}

// A writer killed at its write (the size limit's signal at its default ends
// the child the way SIGKILL would) leaves its temporary; the next write of
// that file, or the clean-up at start, removes it and nothing else.
TEST(ReplaceFile, TemporariesOfKilledWritersAreRemoved) {
    Scratch scratch("support_leftovers");
    const fs::path folder = scratch.path;
    for (const std::string& name : {std::string("t.csv"), std::string(NAME_MAX, 'n')}) {
        SCOPED_TRACE(name.size());
        for (const auto& e : fs::directory_iterator(folder))
            fs::remove_all(e.path());
        const fs::path target = folder / name;
        ASSERT_TRUE(support::replace_file(target, "old"));

        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const rlimit size{1, 1};
            ::setrlimit(RLIMIT_FSIZE, &size);
            (void)support::replace_file(target, "new, longer than the limit");
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status));
        ASSERT_EQ(WTERMSIG(status), SIGXFSZ);
        std::vector<std::string> left;
        for (const auto& n : names_in(folder))
            if (n != name)
                left.push_back(n);
        ASSERT_EQ(left.size(), 1u) << "the killed writer's temporary";
        const std::string counter = left[0].substr(left[0].rfind('-') + 1, std::string::npos);
        EXPECT_EQ(left[0], temporary(name, child, counter.substr(0, counter.size() - 4)));

        // Names that are not a gone writer's temporary of this file stay: a
        // living process's, another file's, names of other forms (the same
        // shape without the program's mark is the user's), a link.
        const std::string dot = "." + name.substr(0, std::min<std::size_t>(name.size(), 200));
        const std::string reused = temporary(name, ::getpid(), "8");
        std::vector<std::string> kept = {
            temporary(name, ::getpid(), "7"),
            temporary("other.csv", child, "0"),
            fmt::format("{}.{}-0.tmp", dot, child),
            fmt::format("{}.trelvanis-ppk.{}-0.tmp", name.substr(0, 200), child),
            fmt::format("{}.trelvanis-ppk.{}.tmp", dot, child),
            fmt::format("{}.trelvanis-ppk.{}-x.tmp", dot, child),
            fmt::format("{}.trelvanis-ppk.{}-0.tmp.bak", dot, child),
            fmt::format("{}.trelvanis.{}-0.tmp", dot, child),
            fmt::format(".trelvanis-ppk.{}-0.tmp", child)};
        for (const auto& k : kept)
            ASSERT_TRUE(support::replace_file(folder / k, "k")) << k;
        // This process's id on a file older than the process: a gone
        // process's file whose id came round again.
        ASSERT_TRUE(support::replace_file(folder / reused, "r"));
        const timeval old_times[2] = {{1000000000, 0}, {1000000000, 0}};
        ASSERT_EQ(::utimes((folder / reused).c_str(), old_times), 0);
        // A link of the temporaries' form is not a file that replace_file made.
        const std::string linked = temporary(name, child, "9");
        fs::create_symlink(target, folder / linked);
        kept.push_back(linked);

        if (name.size() == NAME_MAX) {
            support::remove_stale_temporaries(target);  // as at start
        } else {
            ASSERT_TRUE(support::replace_file(target, "next"));
            EXPECT_EQ(slurp(target), "next");
        }
        EXPECT_FALSE(fs::exists(folder / left[0]));
        EXPECT_FALSE(fs::exists(folder / reused));
        for (const auto& k : kept)
            EXPECT_TRUE(fs::exists(fs::symlink_status(folder / k))) << k;
    }
}

}  // namespace
