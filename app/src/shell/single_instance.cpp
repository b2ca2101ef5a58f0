#include "shell/single_instance.hpp"

#include <unistd.h>

#include <QLocalServer>
#include <QLocalSocket>

namespace shell {

SingleInstance::SingleInstance(const std::string& identifier, QObject* parent)
    : QObject(parent),
      name_(QString::fromStdString(identifier) + QStringLiteral("-") + QString::number(::getuid())) {}

bool SingleInstance::hand_over_to_running() {
    QLocalSocket socket;
    socket.connectToServer(name_);
    if (!socket.waitForConnected(1000)) return false;
    // The running instance ignores the second launch's arguments and folder.
    socket.write("activate\n");
    socket.waitForBytesWritten(1000);
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(1000);
    return true;
}

void SingleInstance::listen(std::function<void()> on_second_instance) {
    on_second_ = std::move(on_second_instance);
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(name_)) {
        // A socket left behind by an instance that crashed: nobody answered on it.
        QLocalServer::removeServer(name_);
        server_->listen(name_);
    }
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* client = server_->nextPendingConnection()) {
            connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
            if (on_second_) on_second_();
        }
    });
}

void SingleInstance::close() {
    if (server_) server_->close();
}

}  // namespace shell
