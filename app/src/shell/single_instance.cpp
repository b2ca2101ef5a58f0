#include "shell/single_instance.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>

namespace shell {

namespace {

// How long a later launch waits for the lock's holder to answer: it takes the
// guard before it builds anything, so it listens within moments.
constexpr auto kHolderWait = std::chrono::seconds(5);
constexpr auto kRetry = std::chrono::milliseconds(20);

// The lock file lies beside the socket. Opened without following links and
// used only when it is ours; -1 otherwise.
int open_lock(const QString& name) {
    const QByteArray path = (name + QStringLiteral(".lock")).toLocal8Bit();
    int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

std::filesystem::path instance_folder(const char* runtime_dir,
                                      const std::optional<std::filesystem::path>& data_dir) {
    struct stat st {};
    if (runtime_dir && *runtime_dir && ::stat(runtime_dir, &st) == 0 && S_ISDIR(st.st_mode) &&
        st.st_uid == ::geteuid() && (st.st_mode & 07777) == 0700)
        return runtime_dir;
    if (data_dir && !data_dir->empty())
        return *data_dir;
    return QDir::tempPath().toStdString();
}

SingleInstance::SingleInstance(const std::string& identifier, const std::filesystem::path& folder,
                               QObject* parent)
    : QObject(parent),
      name_(QString::fromStdString(
          (folder / (identifier + "-" + std::to_string(::getuid()))).string())) {
    std::error_code ignored;  // a folder that cannot be made leaves the socket alone to decide
    std::filesystem::create_directories(folder, ignored);
}

SingleInstance::~SingleInstance() {
    close();
}

bool SingleInstance::hand_over() {
    QLocalSocket socket;
    socket.connectToServer(name_);
    if (!socket.waitForConnected(1000))
        return false;
    // The running instance ignores the second launch's arguments and folder.
    socket.write("activate\n");
    socket.waitForBytesWritten(1000);
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(1000);
    return true;
}

void SingleInstance::listen() {
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(name_) && server_->serverError() == QAbstractSocket::AddressInUseError) {
        // Nobody answered on it (hand_over came first) and no live instance
        // holds the lock: a socket left by one that crashed.
        QLocalServer::removeServer(name_);
        server_->listen(name_);
    }
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* client = server_->nextPendingConnection()) {
            connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
            if (on_second_)
                on_second_();
        }
    });
}

SingleInstance::Start SingleInstance::acquire(std::function<void()> on_second_instance) {
    on_second_ = std::move(on_second_instance);
    lock_fd_ = open_lock(name_);
    if (lock_fd_ < 0) {
        // No lock to be had (a foreign file in its place): the socket alone
        // decides, and one that answers is never removed.
        if (hand_over())
            return Start::HandedOver;
        listen();
        return Start::First;
    }
    const auto deadline = std::chrono::steady_clock::now() + kHolderWait;
    for (;;) {
        if (::flock(lock_fd_, LOCK_EX | LOCK_NB) == 0) {
            // An instance of an older build may run without the lock.
            if (hand_over()) {
                close();
                return Start::HandedOver;
            }
            listen();
            return Start::First;
        }
        // The holder is alive (the lock goes with its process): wait for it
        // to listen, or to end and let go of the lock.
        if (hand_over()) {
            close();
            return Start::HandedOver;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            // A live instance that does not answer: never a second one beside it.
            close();
            return Start::HandedOver;
        }
        std::this_thread::sleep_for(kRetry);
    }
}

void SingleInstance::close() {
    if (server_)
        server_->close();
    if (lock_fd_ >= 0) {
        ::close(lock_fd_);
        lock_fd_ = -1;
    }
}

}  // namespace shell
