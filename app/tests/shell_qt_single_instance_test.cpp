// The single-instance guard: the folder it lies in, hand-over to the running
// instance, sockets left by a crash, and launches at the same moment.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <barrier>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QThread>

#include "shell/single_instance.hpp"
#include "shell_qt_application.hpp"

namespace {

using shell::SingleInstance;
using Start = SingleInstance::Start;

// A temporary folder of the test's own for the sockets and lock files, and an
// identifier nobody else uses.
class GuardFolder {
  public:
    GuardFolder() { shell_test::application(); }
    std::string identifier() {
        static std::atomic<int> n{0};
        return "trelvanis-guard-test-" + std::to_string(::getpid()) + "-" + std::to_string(n++);
    }
    QString path() const { return dir_.path(); }
    std::filesystem::path folder() const { return dir_.path().toStdString(); }

  private:
    QTemporaryDir dir_;
};

bool process_events_until(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// Every launch of one user must find the same folder whatever its TMPDIR:
// the runtime folder only when it is the user's own and closed to others,
// else the data folder.
TEST(SingleInstance, FolderIsTheUsableRuntimeFolderElseTheDataFolder) {
    GuardFolder folder;
    const auto root = folder.folder();
    const auto data = root / "data";
    const auto make = [&](const char* name, mode_t mode) {
        const auto p = root / name;
        std::filesystem::create_directory(p);
        ::chmod(p.c_str(), mode);
        return p.string();
    };
    const std::string usable = make("run", 0700);
    const std::string open_to_group = make("run-group", 0750);
    const std::string open_to_all = make("run-sticky", 01777);
    const std::string file = (root / "run-file").string();
    std::fclose(std::fopen(file.c_str(), "w"));
    ::chmod(file.c_str(), 0700);
    struct Case {
        const char* what;
        const char* runtime_dir;
        std::filesystem::path expected;
    };
    const std::string missing = (root / "no-such-folder").string();
    const Case cases[] = {
        {"usable", usable.c_str(), usable},
        {"unset", nullptr, data},
        {"empty", "", data},
        {"missing", missing.c_str(), data},
        {"a file", file.c_str(), data},
        {"open to the group", open_to_group.c_str(), data},
        {"open to all", open_to_all.c_str(), data},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shell::instance_folder(c.runtime_dir, data), c.expected) << c.what;
    // A runtime folder of another user is not ours, however closed it is.
    if (::geteuid() == 0) {
        const std::string foreign = make("run-foreign", 0700);
        ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
        EXPECT_EQ(shell::instance_folder(foreign.c_str(), data), data);
    }
    // TMPDIR has a say only where there is nothing else.
    EXPECT_EQ(shell::instance_folder(nullptr, std::nullopt),
              std::filesystem::path(QDir::tempPath().toStdString()));
}

TEST(SingleInstance, LaterLaunchesHandOverToTheRunningOne) {
    GuardFolder folder;
    const std::string id = folder.identifier();
    // The data folder of a user's first start does not exist yet.
    const auto place = folder.folder() / "not-yet" / "made";
    int second_launches = 0;
    SingleInstance first(id, place);
    ASSERT_EQ(first.acquire([&] { ++second_launches; }), Start::First);
    for (int i = 1; i <= 2; ++i) {
        SingleInstance later(id, place);
        EXPECT_EQ(later.acquire([] {}), Start::HandedOver);
        EXPECT_TRUE(process_events_until([&] { return second_launches == i; })) << i;
    }
    // Letting go (as before a relaunch) makes room for the next instance.
    first.close();
    SingleInstance next(id, place);
    EXPECT_EQ(next.acquire([] {}), Start::First);
}

// A socket that nobody answers on is what an instance that crashed left: it is
// replaced. One that a live instance answers on (here a plain server, as an
// instance without the lock file would run) is handed over to and kept.
TEST(SingleInstance, StaleSocketReplacedLiveSocketKept) {
    GuardFolder folder;
    {
        SingleInstance probe(folder.identifier(), folder.folder());
        const QString path = probe.name();
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, path.toLocal8Bit().constData(), sizeof addr.sun_path - 1);
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        ::close(fd);  // the file stays, nothing listens
        int second_launches = 0;
        ASSERT_EQ(probe.acquire([&] { ++second_launches; }), Start::First);
        QLocalSocket client;
        client.connectToServer(probe.name());
        EXPECT_TRUE(client.waitForConnected(1000));
        EXPECT_TRUE(process_events_until([&] { return second_launches == 1; }));
    }
    {
        const std::string id = folder.identifier();
        SingleInstance guard(id, folder.folder());
        QLocalServer live;
        ASSERT_TRUE(live.listen(guard.name()));
        EXPECT_EQ(guard.acquire([] {}), Start::HandedOver);
        EXPECT_TRUE(live.waitForNewConnection(1000));
        QLocalSocket client;
        client.connectToServer(guard.name());
        EXPECT_TRUE(client.waitForConnected(1000)) << "the live instance's socket was removed";
        EXPECT_TRUE(live.waitForNewConnection(1000));
    }
}

// Launches at the same moment: exactly one keeps running, every other hands
// over to it, in every round.
TEST(SingleInstance, SimultaneousLaunchesLeaveOneRunning) {
    GuardFolder folder;
    constexpr int kLaunches = 8;
    for (int round = 0; round < 5; ++round) {
        const std::string id = folder.identifier();
        std::atomic<int> first{0}, handed{0};
        std::barrier start(kLaunches);
        std::barrier done(kLaunches);
        std::vector<std::unique_ptr<QThread>> launches;
        for (int i = 0; i < kLaunches; ++i) {
            launches.emplace_back(QThread::create([&] {
                SingleInstance guard(id, folder.folder());
                start.arrive_and_wait();
                (guard.acquire([] {}) == Start::First ? first : handed)++;
                done.arrive_and_wait();  // the running one stays up until all have tried
            }));
            launches.back()->start();
        }
        for (auto& t : launches)
            t->wait();
        EXPECT_EQ(first.load(), 1) << "round " << round;
        EXPECT_EQ(handed.load(), kLaunches - 1) << "round " << round;
    }
}

}  // namespace
