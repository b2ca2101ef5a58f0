/*
 * Implements the page's bridge: call() hands a named command to the command table, and op() looks
 * an operation up in kOperations, checks it against the page's grant and runs its handler with an
 * OperationCall. Every result leaves through answer(), which queues the answered signal onto the
 * bridge's own thread. Handlers may therefore answer at once, from a dialog's finished signal or
 * from a blocking-pool task. Each handler in the table answers its call id once.
 */
#include "shell/bridge.hpp"

#include <array>

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QMetaObject>
#include <QPointer>
#include <QScreen>
#include <QUrl>
#include <QWidget>
#include <QWindow>

#include "lib/runtime.hpp"
#include "shell/assets.hpp"
#include "shell/updater_records.hpp"

namespace shell {

namespace {

using Json = nlohmann::json;

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// A missing key or a value of another type gives the fallback, so {"title": 5} reads as an empty
// title.
std::string string_arg(const Json& args, const char* key, std::string fallback = {}) {
    auto it = args.find(key);
    return it != args.end() && it->is_string() ? it->get<std::string>() : fallback;
}

// Only a JSON true counts; the string "true" or a number reads as false.
bool bool_arg(const Json& args, const char* key) {
    auto it = args.find(key);
    return it != args.end() && it->is_boolean() && it->get<bool>();
}

// The dialog's name filters from [{name, extensions: [...]}, ...].
QStringList name_filters(const Json& args) {
    // Non-object entries are skipped; an entry without a name or extensions still adds a filter,
    // so {"extensions": []} becomes " (*)".
    QStringList out;
    auto it = args.find("filters");
    if (it == args.end() || !it->is_array())
        return out;
    for (const auto& f : *it) {
        if (!f.is_object())
            continue;
        std::vector<std::string> extensions;
        if (auto e = f.find("extensions"); e != f.end() && e->is_array())
            for (const auto& x : *e)
                if (x.is_string())
                    extensions.push_back(x.get<std::string>());
        out << q(name_filter(string_arg(f, "name"), extensions));
    }
    return out;
}

// ---- events ----

// The page filters events by name itself; the id lets it end the subscription.
void event_listen(OperationCall& c) {
    // The counter starts at 1, so the first listen answers 1 and the next 2; nothing is stored per
    // listener.
    c.ok(c.bridge.new_listener());
}
void event_unlisten(OperationCall& c) {
    c.ok(nullptr);
}

// ---- native dialogs ----

void file_dialog(OperationCall& c, bool save) {
    const bool multiple = !save && bool_arg(c.args, "multiple");
    // The dialog is heap-allocated, parented to the window when there is one, and deleted on
    // close; the handler returns before the user chooses.
    auto* dialog = new QFileDialog(c.window, q(string_arg(c.args, "title")));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog->setFileMode(save ? QFileDialog::AnyFile
                             : (multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile));
    QStringList filters = name_filters(c.args);
    if (!filters.isEmpty())
        dialog->setNameFilters(filters);
    // The title keys the remembered folder, both for the starting folder here and for
    // remember_dialog_choice afterwards.
    const QString title = q(string_arg(c.args, "title"));
    const std::string proposed = string_arg(c.args, "defaultPath");
    // Never the folder the program was started from.
    if (proposed.empty())
        dialog->setDirectory(c.bridge.dialog_folder(title));
    else
        dialog->selectFile(q(proposed));
    // The guard turns null if the dialog is destroyed before the lambda runs, and the lambda then
    // answers null instead of touching it.
    QPointer<QFileDialog> guard(dialog);
    Bridge* bridge = &c.bridge;
    const int id = c.id;
    // With the bridge as context object, the lambda runs on the bridge's thread and is
    // disconnected if the bridge is destroyed.
    QObject::connect(
        dialog, &QFileDialog::finished, bridge, [bridge, id, guard, multiple, title](int result) {
            // Cancelling, a destroyed dialog and an empty selection all succeed with null rather
            // than failing.
            if (!guard || result != QDialog::Accepted || guard->selectedFiles().isEmpty()) {
                bridge->answer(id, true, QStringLiteral("null"));
                return;
            }
            const QStringList files = guard->selectedFiles();
            bridge->remember_dialog_choice(title, files.front());
            Json answer;
            // A multiple-choice dialog answers an array even for one file, such as ["/a/x.csv"];
            // otherwise it answers a single path string.
            if (multiple) {
                answer = Json::array();
                for (const auto& f : files)
                    answer.push_back(f.toStdString());
            } else {
                answer = files.front().toStdString();
            }
            bridge->answer(id, true, q(answer.dump()));
        });
    // open() shows the dialog window-modal and returns at once, so the UI thread keeps serving
    // other calls.
    dialog->open();
    file_dialog_opened(*dialog);
}

void dialog_open(OperationCall& c) {
    file_dialog(c, false);
}
void dialog_save(OperationCall& c) {
    file_dialog(c, true);
}

// Message boxes: a message answers null, a question true or false.
void message_box(OperationCall& c, QMessageBox::StandardButtons buttons, bool question) {
    const std::string kind = string_arg(c.args, "kind", "info");
    const auto icon = kind == "error"     ? QMessageBox::Critical
                      : kind == "warning" ? QMessageBox::Warning
                                          : QMessageBox::Information;
    const std::string title = string_arg(c.args, "title", c.bridge.config().identity.product_name);
    auto* box =
        new QMessageBox(icon, q(title), q(string_arg(c.args, "message")), buttons, c.window);
    box->setAttribute(Qt::WA_DeleteOnClose);
    Bridge* bridge = &c.bridge;
    const int id = c.id;
    QObject::connect(box, &QMessageBox::finished, bridge, [bridge, id, question](int result) {
        // Yes and Ok both count as agreement, so ask (Yes/No) and confirm (Ok/Cancel) share this
        // lambda; a plain message ignores the result.
        const bool yes = result == QMessageBox::Yes || result == QMessageBox::Ok;
        bridge->answer(id, true,
                       question ? (yes ? QStringLiteral("true") : QStringLiteral("false"))
                                : QStringLiteral("null"));
    });
    box->open();
}

void dialog_message(OperationCall& c) {
    message_box(c, QMessageBox::Ok, false);
}
void dialog_ask(OperationCall& c) {
    message_box(c, QMessageBox::Yes | QMessageBox::No, true);
}
void dialog_confirm(OperationCall& c) {
    message_box(c, QMessageBox::Ok | QMessageBox::Cancel, true);
}

// ---- process control ----

void process_exit(OperationCall& c) {
    auto it = c.args.find("code");
    // A missing or non-integer code, such as 1.5 or "2", exits with 0.
    const int code = it != c.args.end() && it->is_number_integer() ? it->get<int>() : 0;
    // The answer is queued before the hook runs; without an exit hook the call still succeeds and
    // the program keeps running.
    c.ok(nullptr);
    if (c.bridge.hooks().exit)
        c.bridge.hooks().exit(code);
}

void process_restart(OperationCall& c) {
    c.ok(nullptr);
    if (c.bridge.hooks().relaunch)
        c.bridge.hooks().relaunch();
}

// ---- updater ----

bool has_updater(OperationCall& c) {
    if (c.bridge.hooks().updater)
        return true;
    c.fail(QStringLiteral("updater unavailable: this program was built without an update service"));
    return false;
}

// Runs the blocking work off the UI thread; the answer goes back through the
// bridge, which is thread-safe.
void updater_check(OperationCall& c) {
    if (!has_updater(c))
        return;
    Bridge* bridge = &c.bridge;
    const int id = c.id;
    update::Service* service = c.bridge.hooks().updater;
    // The returned future is dropped and the task answers the call itself, so the check runs on
    // the blocking pool while op() returns at once.
    lib::Runtime::global().spawn_blocking([bridge, id, service] {
        auto found = service->check();
        // There are three outcomes: an error fails the call with its text, no update succeeds with
        // null, and a found update succeeds with its handle.
        if (!found) {
            bridge->answer(id, false, q(found.error()));
            return;
        }
        if (!*found) {
            bridge->answer(id, true, QStringLiteral("null"));
            return;
        }
        const update::Update& u = (*found)->update;
        // The handle carries the update's body, the running version from the service's settings,
        // its date, the check's id narrowed to 32 bits and its version; the download later takes
        // that id as rid.
        const updater::UpdateHandle handle{u.body, service->settings().current_version, u.date,
                                           static_cast<std::uint32_t>((*found)->id), u.version};
        bridge->answer(id, true, q(lib::json_record::write(handle)));
    });
}

updater::UpdateDownloadEvent download_event(const update::DownloadEvent& e) {
    using Kind = update::DownloadEvent::Kind;
    // Started carries the content length and Progress one chunk's length; Finished, like any kind
    // outside the switch, becomes the finished event.
    switch (e.kind) {
        case Kind::Started:
            return updater::DownloadStartedEvent{{e.content_length}};
        case Kind::Progress:
            return updater::DownloadProgressEvent{{e.chunk_length}};
        case Kind::Finished:
            break;
    }
    return updater::DownloadFinishedEvent{};
}

// {rid, channel}: the handle of a check and the page's channel for the events.
void updater_download_and_install(OperationCall& c) {
    if (!has_updater(c))
        return;
    auto rid = c.args.find("rid");
    auto channel = c.args.find("channel");
    // The rid is required and must be a JSON integer; the channel is optional.
    if (rid == c.args.end() || !rid->is_number_integer()) {
        c.fail(QStringLiteral("download and install needs the update handle of a check"));
        return;
    }
    const int update = rid->get<int>();
    // A missing or non-integer channel becomes 0, and channel 0 receives no progress messages.
    const int to =
        channel != c.args.end() && channel->is_number_integer() ? channel->get<int>() : 0;
    Bridge* bridge = &c.bridge;
    const int id = c.id;
    update::Service* service = c.bridge.hooks().updater;
    lib::Runtime::global().spawn_blocking([bridge, id, service, update, to] {
        auto done =
            service->download_and_install(update, [bridge, to](const update::DownloadEvent& e) {
                if (to)
                    bridge->post_to_channel(to, q(lib::json_record::write(download_event(e))));
            });
        // Success answers null, and failure answers with the service's error text.
        bridge->answer(id, done.has_value(), done ? QStringLiteral("null") : q(done.error()));
    });
}

// Gives up the download under way; its own call then fails as cancelled.
void updater_cancel(OperationCall& c) {
    if (!has_updater(c))
        return;
    // Answers success right after asking the service to cancel; the download's outcome is reported
    // by the download's own call.
    c.bridge.hooks().updater->cancel();
    c.ok(nullptr);
}

// ---- URL opener ----

void opener_open_url(OperationCall& c) {
    const QUrl url(q(string_arg(c.args, "url")));
    const QString scheme = url.scheme();
    // The opener's default scope: web and mail addresses only.
    if (!url.isValid() || !(scheme == "https" || scheme == "http" || scheme == "mailto")) {
        c.fail(QStringLiteral("Адрес не разрешён для открытия: ") + url.toString());
        return;
    }
    QDesktopServices::openUrl(url);
    c.ok(nullptr);
}

// ---- application information ----

void app_name(OperationCall& c) {
    c.ok(c.bridge.config().identity.product_name);
}
void app_version(OperationCall& c) {
    c.ok(c.bridge.config().identity.version);
}

// ---- window queries ----

template <void (*F)(OperationCall&, QWidget&)>
void with_window(OperationCall& c) {
    // Every window query fails here when the window hook gives no window, so the wrapped functions
    // always get a widget.
    if (!c.window) {
        c.fail(QStringLiteral("Окно программы недоступно"));
        return;
    }
    F(c, *c.window);
}

Json physical_size(int width, int height, double scale) {
    return Json{{"width", static_cast<long long>(width * scale + 0.5)},
                {"height", static_cast<long long>(height * scale + 0.5)}};
}

void window_title(OperationCall& c, QWidget& w) {
    c.ok(w.windowTitle().toStdString());
}
void window_inner_size(OperationCall& c, QWidget& w) {
    c.ok(physical_size(w.width(), w.height(), w.devicePixelRatioF()));
}
void window_scale_factor(OperationCall& c, QWidget& w) {
    c.ok(w.devicePixelRatioF());
}
void window_is_maximized(OperationCall& c, QWidget& w) {
    c.ok(w.isMaximized());
}
void window_is_minimized(OperationCall& c, QWidget& w) {
    c.ok(w.isMinimized());
}

void window_current_monitor(OperationCall& c, QWidget& w) {
    QScreen* screen = w.screen();
    // A widget without a screen succeeds with null, not an error.
    if (!screen) {
        c.ok(nullptr);
        return;
    }
    const double m = screen->devicePixelRatio();
    const QRect full = screen->geometry();
    const QRect work = screen->availableGeometry();
    c.ok(Json{{"name", screen->name().toStdString()},
              {"size", physical_size(full.width(), full.height(), m)},
              {"work_area", physical_size(work.width(), work.height(), m)},
              {"scale_factor", m}});
}

void window_toggle_maximize(OperationCall& c, QWidget& w) {
    w.isMaximized() ? w.showNormal() : w.showMaximized();
    c.ok(nullptr);
}

// Operations known by name so that a call of them is refused as not granted
// (the page's grant holds the window queries, not the window's setters).
void unsupported(OperationCall& c, QWidget&) {
    // Reached only when the grant allows the operation; it then fails and names it, for example
    // "window:close".
    c.fail(QStringLiteral("Операция не поддерживается: ") + q(std::string(c.operation)));
}

// One row per operation: the name op() looks up, the permission the grant must hold, and the
// handler.
constexpr std::array kOperations{
    OperationRow{"event:listen", "core:event:allow-listen", event_listen},
    OperationRow{"event:unlisten", "core:event:allow-unlisten", event_unlisten},
    OperationRow{"dialog:open", "dialog:allow-open", dialog_open},
    OperationRow{"dialog:save", "dialog:allow-save", dialog_save},
    OperationRow{"dialog:message", "dialog:allow-message", dialog_message},
    OperationRow{"dialog:ask", "dialog:allow-ask", dialog_ask},
    OperationRow{"dialog:confirm", "dialog:allow-confirm", dialog_confirm},
    OperationRow{"process:exit", "process:allow-exit", process_exit},
    OperationRow{"process:restart", "process:allow-restart", process_restart},
    OperationRow{"updater:check", "updater:allow-check", updater_check},
    OperationRow{"updater:download_and_install", "updater:allow-download-and-install",
                 updater_download_and_install},
    // Part of the download: the same grant.
    OperationRow{"updater:cancel", "updater:allow-download-and-install", updater_cancel},
    OperationRow{"opener:open_url", "opener:allow-open-url", opener_open_url},
    OperationRow{"app:name", "core:app:allow-name", app_name},
    OperationRow{"app:version", "core:app:allow-version", app_version},
    OperationRow{"window:title", "core:window:allow-title", with_window<window_title>},
    OperationRow{"window:inner_size", "core:window:allow-inner-size",
                 with_window<window_inner_size>},
    OperationRow{"window:scale_factor", "core:window:allow-scale-factor",
                 with_window<window_scale_factor>},
    OperationRow{"window:is_maximized", "core:window:allow-is-maximized",
                 with_window<window_is_maximized>},
    OperationRow{"window:is_minimized", "core:window:allow-is-minimized",
                 with_window<window_is_minimized>},
    OperationRow{"window:current_monitor", "core:window:allow-current-monitor",
                 with_window<window_current_monitor>},
    OperationRow{"window:toggle_maximize", "core:window:allow-internal-toggle-maximize",
                 with_window<window_toggle_maximize>},
    OperationRow{"window:set_title", "core:window:allow-set-title", with_window<unsupported>},
    OperationRow{"window:set_size", "core:window:allow-set-size", with_window<unsupported>},
    OperationRow{"window:close", "core:window:allow-close", with_window<unsupported>},
};

}  // namespace

// ok() sends the value serialized as JSON text; fail() sends its text as is, unquoted.
void OperationCall::ok(const Json& value) {
    bridge.answer(id, true, q(value.dump()));
}
void OperationCall::fail(const QString& text) {
    bridge.answer(id, false, text);
}

// Config, table and injected are kept by reference and must outlive the bridge.
Bridge::Bridge(const Context& config, const lib::CommandTable& table, const lib::Injected& injected,
               BridgeHooks hooks, QObject* parent)
    : QObject(parent),
      config_(config),
      table_(table),
      injected_(injected),
      hooks_(std::move(hooks)) {}

OperationTable Bridge::operations() {
    return kOperations;
}

QString Bridge::dialog_folder(const QString& title) const {
    // A remembered folder that is no longer a directory falls back to the home folder, as does an
    // unknown title.
    auto it = dialog_folders_.find(title);
    if (it != dialog_folders_.end() && QFileInfo(it->second).isDir())
        return it->second;
    return QDir::homePath();
}

void Bridge::remember_dialog_choice(const QString& title, const QString& file) {
    // Keeps the file's absolute folder: choosing /data/run1/log.txt stores /data/run1 for this
    // title, replacing any earlier choice.
    dialog_folders_[title] = QFileInfo(file).absolutePath();
}

void Bridge::answer(int id, bool ok, QString payload) {
    // The queued invoke on this object delivers the signal on the bridge's thread after the
    // current call returns, even when called from that same thread.
    QMetaObject::invokeMethod(
        this, [this, id, ok, payload = std::move(payload)] { Q_EMIT answered(id, ok, payload); },
        Qt::QueuedConnection);
}

void Bridge::post_event(const QString& name, const QString& payload_json) {
    QMetaObject::invokeMethod(
        this, [this, name, payload_json] { Q_EMIT event(name, payload_json); },
        Qt::QueuedConnection);
}

void Bridge::post_to_channel(int channel, const QString& payload_json) {
    QMetaObject::invokeMethod(
        this, [this, channel, payload_json] { Q_EMIT channel_message(channel, payload_json); },
        Qt::QueuedConnection);
}

void Bridge::call(int id, const QString& command, const QString& args_json) {
    const std::string name = command.toStdString();
    // The resolver may run on a worker thread; answer() hands it to the UI thread.
    bool handled = lib::dispatch_text(table_, injected_, name, args_json.toStdString(),
                                      [this, id](lib::Answer a) { answer(id, a.ok, q(a.text)); });
    // A false result from dispatch_text means no command of that name, and the call is answered
    // here with the table's unknown-command text.
    if (!handled)
        answer(id, false, q(lib::unknown_command_text(name)));
}

void Bridge::op(int id, const QString& operation, const QString& args_json) {
    const std::string name = operation.toStdString();
    // Without a window hook or a window, the label is empty and handlers get a null window.
    QWidget* window = hooks_.window ? hooks_.window() : nullptr;
    const std::string label = window ? config_.window.label : std::string();
    const bool local = hooks_.page_is_local && hooks_.page_is_local();
    // The grant is checked before the arguments are parsed, so a refused operation fails with the
    // permission error whatever its arguments.
    auto row = lib::check_permission(operations(), config_.grant, label, local, name);
    if (!row) {
        answer(id, false, q(row.error()));
        return;
    }
    // Parsing throws no exceptions: invalid text and JSON null both become {}, while an array such
    // as [1] is refused next.
    Json args = Json::parse(args_json.toStdString(), nullptr, false);
    if (args.is_discarded() || args.is_null())
        args = Json::object();
    if (!args.is_object()) {
        answer(id, false, QStringLiteral("Аргументы операции должны быть объектом JSON"));
        return;
    }
    // The call lives on this stack frame only, so handlers that answer later copy the bridge
    // pointer and id out of it first.
    OperationCall call{*this, id, (*row)->name, std::move(args), window};
    (*row)->handler(call);
}

}  // namespace shell
