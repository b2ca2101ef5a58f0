#pragma once
// The page's one channel to the back end: commands by name with a JSON object
// of arguments, the shell's own operations (dialogs, events, process control,
// updater, opener, window queries) checked against the page's grant, and the
// events pushed to the page. Published to the page through QWebChannel as
// "shell"; js/bridge.js wraps it so the page never sees the channel.

#include <functional>

#include <QObject>
#include <QString>

#include "lib/command_table.hpp"
#include "shell/config.hpp"

class QWidget;

namespace shell {

struct BridgeHooks {
    std::function<QWidget*()> window;          // the window "main", or null
    std::function<bool()> page_is_local;       // the calling page is one of the application's own
    std::function<void(int code)> exit;        // ends the event loop with the code
    std::function<void()> relaunch;            // starts a new instance and ends this one
};

class Bridge : public QObject {
    Q_OBJECT
public:
    Bridge(const Context& config, const lib::CommandTable& table, const lib::Injected& injected,
           BridgeHooks hooks, QObject* parent = nullptr);

    // A command of the table. Answers through `answered`, now or when its task ends.
    Q_INVOKABLE void call(int id, const QString& command, const QString& args_json);
    // An operation of the shell, refused unless the page's grant allows it.
    Q_INVOKABLE void op(int id, const QString& operation, const QString& args_json);

    // Sends an event to the page; callable from any thread.
    void post_event(const QString& name, const QString& payload_json);

Q_SIGNALS:
    void answered(int id, bool ok, const QString& payload);
    void event(const QString& name, const QString& payload_json);

private:
    // Thread-safe: the answer reaches the page from the UI thread.
    void answer(int id, bool ok, QString payload);
    void run_op(int id, const std::string& operation, const std::string& args_json);

    const Context& config_;
    const lib::CommandTable& table_;
    const lib::Injected& injected_;
    BridgeHooks hooks_;
    int next_listener_ = 1;
};

}  // namespace shell
