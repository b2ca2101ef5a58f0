#pragma once
// One running instance per user: the first launch takes a lock file and
// listens on a local socket named after the identifier and the user, both in
// the user's own folder (instance_folder); a later launch that finds the lock
// taken hands over to it (the running instance brings its window to the
// front) and exits.
//
// The lock decides, not the socket: two launches at the same moment cannot
// both take it, and only the holder of the lock may remove a socket that
// nobody answers on (one left by an instance that crashed). A socket that a
// live instance answers on is never removed.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <QObject>
#include <QString>

class QLocalServer;

namespace shell {

// Where the lock and the socket lie: a folder of the user's own that every
// launch of the user finds, whatever TMPDIR it was given. The runtime folder
// `runtime_dir` (XDG_RUNTIME_DIR) when it is set and usable, that is a folder
// owned by this user with mode 0700; else the per-user data folder; the
// temporary folder only when there is neither.
std::filesystem::path instance_folder(const char* runtime_dir,
                                      const std::optional<std::filesystem::path>& data_dir);

class SingleInstance : public QObject {
    Q_OBJECT
  public:
    // The lock file and the socket lie in `folder`, which is made when missing.
    SingleInstance(const std::string& identifier, const std::filesystem::path& folder,
                   QObject* parent = nullptr);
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

    // The socket's full path (the lock file's is it with ".lock" appended), for tests.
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
