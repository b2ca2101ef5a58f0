#pragma once
// One running instance per user: the first launch takes a lock file and
// listens on a local socket named after the identifier and the user; a later
// launch that finds the lock taken hands over to it (the running instance
// brings its window to the front) and exits.
//
// The lock decides, not the socket: two launches at the same moment cannot
// both take it, and only the holder of the lock may remove a socket that
// nobody answers on (one left by an instance that crashed). A socket that a
// live instance answers on is never removed.

#include <functional>
#include <string>

#include <QObject>
#include <QString>

class QLocalServer;

namespace shell {

class SingleInstance : public QObject {
    Q_OBJECT
  public:
    explicit SingleInstance(const std::string& identifier, QObject* parent = nullptr);
    ~SingleInstance() override;

    enum class Start {
        First,       // this is the running instance now, listening for later launches
        HandedOver,  // another instance runs and took the hand-over: this one exits
    };

    // Takes the guard or hands over. `on_second_instance` runs on this object's
    // thread, from its event loop, for every later launch. Takes at most a few
    // seconds, while a running instance that holds the lock starts to listen.
    Start acquire(std::function<void()> on_second_instance);

    // Stops listening and lets go of the lock, so that a relaunched instance
    // does not hand over to this one while it ends.
    void close();

    // The lock file's and the socket's name, for tests.
    const QString& name() const { return name_; }

  private:
    bool hand_over();
    void listen();

    QString name_;
    QLocalServer* server_ = nullptr;
    int lock_fd_ = -1;
    std::function<void()> on_second_;
};

}  // namespace shell
