#pragma once
// One running instance per user: the first launch listens on a local socket
// named after the identifier and the user; a later launch that reaches it
// hands over (the running instance brings its window to the front) and exits.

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

    // True when another instance runs and took the hand-over: this one exits.
    bool hand_over_to_running();

    // Starts listening; `on_second_instance` runs on the UI thread for every
    // later launch. Failure to listen leaves the program running unguarded.
    void listen(std::function<void()> on_second_instance);

    // Stops listening, so that a relaunched instance does not hand over to
    // this one while it ends.
    void close();

private:
    QString name_;
    QLocalServer* server_ = nullptr;
    std::function<void()> on_second_;
};

}  // namespace shell
