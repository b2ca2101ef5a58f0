// The single-instance guard: hand-over to the running instance, sockets left
// by a crash, and launches at the same moment.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <barrier>
#include <chrono>
#include <cstring>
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
    GuardFolder() : old_(qgetenv("TMPDIR")) {
        shell_test::application();
        qputenv("TMPDIR", dir_.path().toLocal8Bit());
    }
    ~GuardFolder() { qputenv("TMPDIR", old_); }
    std::string identifier() {
        static std::atomic<int> n{0};
        return "trelvanis-guard-test-" + std::to_string(::getpid()) + "-" + std::to_string(n++);
    }
    QString path() const { return dir_.path(); }

  private:
    QTemporaryDir dir_;
    QByteArray old_;
};

bool process_events_until(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

TEST(SingleInstance, LaterLaunchesHandOverToTheRunningOne) {
    GuardFolder folder;
    const std::string id = folder.identifier();
    int second_launches = 0;
    SingleInstance first(id);
    ASSERT_EQ(first.acquire([&] { ++second_launches; }), Start::First);
    for (int i = 1; i <= 2; ++i) {
        SingleInstance later(id);
        EXPECT_EQ(later.acquire([] {}), Start::HandedOver);
        EXPECT_TRUE(process_events_until([&] { return second_launches == i; })) << i;
    }
    // Letting go (as before a relaunch) makes room for the next instance.
    first.close();
    SingleInstance next(id);
    EXPECT_EQ(next.acquire([] {}), Start::First);
}

// A socket that nobody answers on is what an instance that crashed left: it is
// replaced. One that a live instance answers on (here a plain server, as an
// instance without the lock file would run) is handed over to and kept.
TEST(SingleInstance, StaleSocketReplacedLiveSocketKept) {
    GuardFolder folder;
    {
        SingleInstance probe(folder.identifier());
        const QString path = QDir(folder.path()).filePath(probe.name());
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
        SingleInstance guard(id);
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
                SingleInstance guard(id);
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
