// The swap of the installed tree: an interrupted swap by renames is undone
// and staging folders are removed at the next start.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <thread>

#include <fmt/format.h>

#include "update/package.hpp"
#include "update/updater.hpp"
#include "update_test_support.hpp"

namespace {

using namespace update;
using namespace update_test;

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
    const pid_t pid = ::fork();
    if (pid == 0) {
        auto r = update::download_and_install(s, **found, [](const update::DownloadEvent&) {});
        ::_exit(r ? 0 : 1);
    }
    // Killed as soon as the unpacked tree appears in the staging folder.
    bool seen = false;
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
    expect_untouched("a kill during unpacking");
}

TEST(UpdatePackage, AnInterruptedSwapByRenamesIsUndoneAtTheNextStart) {
    // The steps of the swap, in order; a kill after step k leaves the state
    // made by the first k.
    const std::function<void(const fs::path&, const fs::path&)> steps[] = {
        [](const fs::path& staged, const fs::path& root) {
            fs::rename(staged, root / ".update-new");
        },
        [](const fs::path&, const fs::path& root) {
            fs::rename(root / "share", root / ".update-old-share");
        },
        [](const fs::path&, const fs::path& root) {
            fs::rename(root / ".update-new/share", root / "share");
        },
        [](const fs::path&, const fs::path& root) {
            fs::rename(root / ".update-new/bin/trelvanis-ppk", root / "bin/trelvanis-ppk");
        },
    };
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
    ASSERT_TRUE(package::swap_in_by_renames(dir / "new", dir / "installed"));
    EXPECT_EQ(listing(dir / "installed"), new_tree);
    EXPECT_EQ(all_paths(dir.path()).count(".update-new"), 0u);
}

TEST(UpdatePackage, StaleStagingFoldersGoAtStartEvenWhenReadOnly) {
    TempDir dir;
    make_tree(dir / "installed", "0.3.0");
    const auto before = listing(dir / "installed");
    fs::create_directories(dir / ".installed.update-abc123/tree/bin");
    write_bytes(dir / ".installed.update-abc123/tree/bin/trelvanis-ppk", "x");
    ::chmod((dir / ".installed.update-abc123/tree/bin").c_str(), 0555);
    write_bytes(dir / ".installed.update-abc123/package.tar.gz", "partial");
    write_bytes(dir / "other-file", "kept");
    package::tidy_at_start(dir / "installed/bin/trelvanis-ppk");
    EXPECT_EQ(all_paths(dir.path()).count(".installed.update-abc123"), 0u);
    EXPECT_EQ(read_bytes(dir / "other-file"), "kept");
    EXPECT_EQ(listing(dir / "installed"), before);
}

}  // namespace
