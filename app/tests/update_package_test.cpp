// Update packages: what tar and CMake write unpacks, entries that would leave
// the tree or widen its modes are refused, and only the program's own tree is
// found replaceable.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include <fmt/format.h>

#include "update/package.hpp"
#include "update_test_support.hpp"

namespace {

using namespace update;
using namespace update_test;

// The same tree is archived by GNU tar in its default format, by GNU tar in posix format, and by
// cmake -E tar. Each archive must unpack to an identical listing that passes check_tree.
TEST(UpdatePackage, UnpacksWhatTarAndCMakeWrite) {
    TempDir dir;
    const fs::path src = dir / "src";
    make_tree(src, "0.4.0");
    // Names beyond 100 bytes take GNU long-name and pax records.
    const std::string deep =
        "share/trelvanis-ppk/" + std::string(60, 'd') + "/" + std::string(70, 'e') + ".txt";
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
    // The order is the same as makers, so index i pairs each command with the archive it writes.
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

// Each case builds an archive that tries to reach outside the output folder. Unpacking must fail
// with the given word, and the file "outside" beside the source tree must still hold "o".
TEST(UpdatePackage, RefusesEntriesThatLeaveTheTree) {
    TempDir dir;
    fs::create_directories(dir / "src/bin");
    write_bytes(dir / "src/bin/x", "x");
    write_bytes(dir / "outside", "o");
    fs::create_symlink("/etc/passwd", dir / "src/bin/absolute-link");
    // From src/bin, ../../ climbs above src, so this link points out of the tree.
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
        // Removing the old archive keeps a failed command from leaving the previous case's archive
        // to be unpacked.
        fs::remove(dir / "a.tar.gz");
        ASSERT_EQ(sh(c.command), 0) << c.what;
        // Clears whatever an earlier case unpacked before it failed.
        fs::remove_all(dir / "out");
        auto r = package::unpack_tar_gz(dir / "a.tar.gz", dir / "out");
        ASSERT_FALSE(r) << c.what;
        EXPECT_NE(r.error().find(c.holds), std::string::npos) << c.what << ": " << r.error();
        // Unchanged content shows that no entry wrote through to the file outside the tree.
        EXPECT_EQ(read_bytes(dir / "outside"), "o");
    }
}

// locate takes the program's path and accepts its grandparent as the root only when that tree
// holds just the program's own files. Each case gives the expected refusal reason, or none.
TEST(UpdatePackage, OnlyTheProgramsOwnTreeIsReplaced) {
    TempDir dir;
    make_tree(dir / "own", "0.3.0");
    make_tree(dir / "usr", "0.3.0");
    // ls beside the program marks bin as shared with other programs.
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
            // For own/bin/trelvanis-ppk the expected root is own.
            EXPECT_EQ(r->root, c.program.parent_path().parent_path()) << c.what;
        } else if (c.refused) {
            EXPECT_EQ(r.error().why, *c.refused) << c.what;
        }
    }
    // The refusal text for a system place must name the package manager and the prefix.
    const std::string debian =
        package::refusal_text({package::NotReplaceable::system_place, "/usr"});
    EXPECT_NE(debian.find("менеджер пакетов"), std::string::npos) << debian;
    EXPECT_NE(debian.find("/usr"), std::string::npos) << debian;
}

// 0777 and 0775 become 0755 and 0666 becomes 0644: group and others lose their write bit. The 0555
// folder also ends at 0755.
TEST(UpdatePackage, ModesLoseTheGroupsAndOthersWriteBits) {
    TempDir dir;
    {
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

// The tree check after unpacking and locate on the same tree must agree. The program under bin and
// share is taken. An extra top folder, a top-level file, a second program or another share folder
// is refused by both.
TEST(UpdatePackage, TheUnpackedTreeIsCheckedByTheRuleThatLaterDecidesReplacement) {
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
        fs::rename(dir / "out", dir / "holder/tree");
        EXPECT_EQ(package::locate(dir / "holder/tree/bin/trelvanis-ppk").has_value(), c.taken)
            << c.what;
    }
}

}  // namespace
