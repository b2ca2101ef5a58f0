#pragma once
// The page's one channel to the back end: commands by name with a JSON object
// of arguments, the shell's own operations (dialogs, events, process control,
// updater, opener, window queries) checked against the page's grant, and the
// events pushed to the page. Published to the page through QWebChannel as
// "shell"; js/bridge.js wraps it so the page never sees the channel.

#include <functional>
#include <map>
#include <string_view>

#include <QObject>
#include <QString>

#include <nlohmann/json.hpp>

#include "lib/command_table.hpp"
#include "lib/permissions.hpp"
#include "shell/config.hpp"
#include "update/updater.hpp"

class QFileDialog;
class QWidget;

namespace shell {

struct BridgeHooks {
    std::function<QWidget*()> window;     // the window "main", or null
    std::function<bool()> page_is_local;  // the calling page is one of the application's own
    std::function<void(int code)> exit;   // ends the event loop with the code
    std::function<void()> relaunch;       // starts a new instance and ends this one
    update::Service* updater = nullptr;  // none: the updater's operations answer that it is missing
};

class Bridge;

struct OperationCall;
using OperationRow = lib::OperationRow<OperationCall>;
using OperationTable = lib::OperationTable<OperationCall>;

struct OperationCall {
    Bridge& bridge;
    int id;
    std::string_view operation;
    nlohmann::json args;  // an object
    QWidget* window;      // the window "main", or null

    void ok(const nlohmann::json& value);
    void fail(const QString& text);
};

class Bridge : public QObject {
    Q_OBJECT
  public:
    Bridge(const Context& config, const lib::CommandTable& table, const lib::Injected& injected,
           BridgeHooks hooks, QObject* parent = nullptr);

    // Every operation of the shell, with its permission and handler.
    static OperationTable operations();

    // A command of the table. Answers through `answered`, now or when its task ends.
    Q_INVOKABLE void call(int id, const QString& command, const QString& args_json);
    // An operation of the shell, refused unless the page's grant allows it.
    Q_INVOKABLE void op(int id, const QString& operation, const QString& args_json);

    // Sends an event to the page; callable from any thread.
    void post_event(const QString& name, const QString& payload_json);

    // Sends a message to one channel the page opened for a call (the
    // download's progress); callable from any thread.
    void post_to_channel(int channel, const QString& payload_json);

    // Answers call `id`; callable from any thread, the answer reaches the page
    // from the UI thread.
    void answer(int id, bool ok, QString payload);

    const Context& config() const { return config_; }
    const BridgeHooks& hooks() const { return hooks_; }
    // A fresh id for an event subscription of the page.
    int new_listener() { return next_listener_++; }

    // The folder a file dialog with this title opens in when the page names no
    // path: that of the file last chosen in a dialog with the same title (each
    // of the page's rows has its own), else the user's home.
    QString dialog_folder(const QString& title) const;
    void remember_dialog_choice(const QString& title, const QString& file);

  Q_SIGNALS:
    void answered(int id, bool ok, const QString& payload);
    void event(const QString& name, const QString& payload_json);
    void channel_message(int channel, const QString& payload_json);

  private:
    const Context& config_;
    const lib::CommandTable& table_;
    const lib::Injected& injected_;
    BridgeHooks hooks_;
    int next_listener_ = 1;
    std::map<QString, QString> dialog_folders_;
};

// Called once a file dialog is open; the product's does nothing, the dialog
// end-to-end test's program looks at the dialog (dialog_probe.cpp).
void file_dialog_opened(QFileDialog& dialog);

}  // namespace shell
