#include "shell/bridge.hpp"

#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QMetaObject>
#include <QPointer>
#include <QScreen>
#include <QUrl>
#include <QWidget>
#include <QWindow>

#include <nlohmann/json.hpp>

#include "shell/assets.hpp"
#include "shell/permissions.hpp"

namespace shell {

namespace {

using Json = nlohmann::json;

QString q(const std::string& s) { return QString::fromStdString(s); }

std::string string_arg(const Json& args, const char* key, std::string fallback = {}) {
    auto it = args.find(key);
    return it != args.end() && it->is_string() ? it->get<std::string>() : fallback;
}

// The dialog's name filters from [{name, extensions: [...]}, ...].
QStringList name_filters(const Json& args) {
    QStringList out;
    auto it = args.find("filters");
    if (it == args.end() || !it->is_array()) return out;
    for (const auto& f : *it) {
        if (!f.is_object()) continue;
        std::vector<std::string> extensions;
        if (auto e = f.find("extensions"); e != f.end() && e->is_array())
            for (const auto& x : *e)
                if (x.is_string()) extensions.push_back(x.get<std::string>());
        out << q(name_filter(string_arg(f, "name"), extensions));
    }
    return out;
}

QString json_text(const Json& j) { return q(j.dump()); }

}  // namespace

Bridge::Bridge(const Context& config, const lib::CommandTable& table, const lib::Injected& injected,
               BridgeHooks hooks, QObject* parent)
    : QObject(parent), config_(config), table_(table), injected_(injected), hooks_(std::move(hooks)) {}

void Bridge::answer(int id, bool ok, QString payload) {
    QMetaObject::invokeMethod(
        this, [this, id, ok, payload = std::move(payload)] { Q_EMIT answered(id, ok, payload); },
        Qt::QueuedConnection);
}

void Bridge::post_event(const QString& name, const QString& payload_json) {
    QMetaObject::invokeMethod(
        this, [this, name, payload_json] { Q_EMIT event(name, payload_json); }, Qt::QueuedConnection);
}

void Bridge::call(int id, const QString& command, const QString& args_json) {
    const std::string name = command.toStdString();
    // The resolver may run on a worker thread; answer() hands it to the UI thread.
    bool handled = lib::dispatch_text(table_, injected_, name, args_json.toStdString(),
                                      [this, id](lib::Answer a) { answer(id, a.ok, q(a.text)); });
    if (!handled) answer(id, false, q(lib::unknown_command_text(name)));
}

void Bridge::op(int id, const QString& operation, const QString& args_json) {
    const std::string name = operation.toStdString();
    QWidget* window = hooks_.window ? hooks_.window() : nullptr;
    const std::string label = window ? config_.window.label : std::string();
    auto allowed = check_permission(config_.grant, label, hooks_.page_is_local && hooks_.page_is_local(), name);
    if (!allowed) {
        answer(id, false, q(allowed.error()));
        return;
    }
    run_op(id, name, args_json.toStdString());
}

void Bridge::run_op(int id, const std::string& operation, const std::string& args_json) {
    Json args = Json::parse(args_json, nullptr, false);
    if (args.is_discarded() || args.is_null()) args = Json::object();
    if (!args.is_object()) {
        answer(id, false, QStringLiteral("Аргументы операции должны быть объектом JSON"));
        return;
    }
    QWidget* window = hooks_.window ? hooks_.window() : nullptr;

    if (operation == "event:listen") {
        // The page filters events by name itself; the id lets it end the subscription.
        answer(id, true, QString::number(next_listener_++));
    } else if (operation == "event:unlisten") {
        answer(id, true, QStringLiteral("null"));
    } else if (operation == "dialog:open" || operation == "dialog:save") {
        const bool save = operation == "dialog:save";
        const bool multiple = !save && args.contains("multiple") && args["multiple"].is_boolean() &&
                              args["multiple"].get<bool>();
        auto* dialog = new QFileDialog(window, q(string_arg(args, "title")));
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        dialog->setFileMode(save ? QFileDialog::AnyFile
                                 : (multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile));
        QStringList filters = name_filters(args);
        if (!filters.isEmpty()) dialog->setNameFilters(filters);
        const std::string proposed = string_arg(args, "defaultPath");
        if (!proposed.empty()) dialog->selectFile(q(proposed));
        QPointer<QFileDialog> guard(dialog);
        connect(dialog, &QFileDialog::finished, this, [this, id, guard, multiple](int result) {
            if (!guard || result != QDialog::Accepted || guard->selectedFiles().isEmpty()) {
                answer(id, true, QStringLiteral("null"));
                return;
            }
            const QStringList files = guard->selectedFiles();
            if (multiple) {
                Json list = Json::array();
                for (const auto& f : files) list.push_back(f.toStdString());
                answer(id, true, json_text(list));
            } else {
                answer(id, true, json_text(Json(files.front().toStdString())));
            }
        });
        dialog->open();
    } else if (operation == "dialog:message" || operation == "dialog:ask" || operation == "dialog:confirm") {
        const std::string kind = string_arg(args, "kind", "info");
        const auto icon = kind == "error"     ? QMessageBox::Critical
                          : kind == "warning" ? QMessageBox::Warning
                                              : QMessageBox::Information;
        const bool question = operation != "dialog:message";
        auto buttons = operation == "dialog:ask"       ? QMessageBox::Yes | QMessageBox::No
                       : operation == "dialog:confirm" ? QMessageBox::Ok | QMessageBox::Cancel
                                                       : QMessageBox::StandardButtons(QMessageBox::Ok);
        auto* box = new QMessageBox(icon, q(string_arg(args, "title", config_.identity.product_name)),
                                    q(string_arg(args, "message")), buttons, window);
        box->setAttribute(Qt::WA_DeleteOnClose);
        connect(box, &QMessageBox::finished, this, [this, id, question](int result) {
            const bool yes = result == QMessageBox::Yes || result == QMessageBox::Ok;
            answer(id, true, question ? (yes ? QStringLiteral("true") : QStringLiteral("false"))
                                      : QStringLiteral("null"));
        });
        box->open();
    } else if (operation == "process:exit") {
        const int code = args.contains("code") && args["code"].is_number_integer() ? args["code"].get<int>() : 0;
        answer(id, true, QStringLiteral("null"));
        if (hooks_.exit) hooks_.exit(code);
    } else if (operation == "process:restart") {
        answer(id, true, QStringLiteral("null"));
        if (hooks_.relaunch) hooks_.relaunch();
    } else if (operation == "updater:check" || operation == "updater:download_and_install") {
        // No platform updater is built for this system; the page turns this
        // text into its own "no update for your system" notice.
        answer(id, false, QStringLiteral("updater unavailable: no update service for this platform"));
    } else if (operation == "opener:open_url") {
        const QUrl url(q(string_arg(args, "url")));
        const QString scheme = url.scheme();
        // The opener's default scope: web and mail addresses only.
        if (!url.isValid() || !(scheme == "https" || scheme == "http" || scheme == "mailto")) {
            answer(id, false, QStringLiteral("Адрес не разрешён для открытия: ") + url.toString());
        } else {
            QDesktopServices::openUrl(url);
            answer(id, true, QStringLiteral("null"));
        }
    } else if (operation == "app:name") {
        answer(id, true, json_text(Json(config_.identity.product_name)));
    } else if (operation == "app:version") {
        answer(id, true, json_text(Json(config_.identity.version)));
    } else if (!window) {
        answer(id, false, QStringLiteral("Окно программы недоступно"));
    } else if (operation == "window:title") {
        answer(id, true, json_text(Json(window->windowTitle().toStdString())));
    } else if (operation == "window:inner_size") {
        const double dpr = window->devicePixelRatioF();
        answer(id, true,
               json_text(Json{{"width", static_cast<long long>(window->width() * dpr + 0.5)},
                              {"height", static_cast<long long>(window->height() * dpr + 0.5)}}));
    } else if (operation == "window:scale_factor") {
        answer(id, true, json_text(Json(window->devicePixelRatioF())));
    } else if (operation == "window:is_maximized") {
        answer(id, true, json_text(Json(window->isMaximized())));
    } else if (operation == "window:is_minimized") {
        answer(id, true, json_text(Json(window->isMinimized())));
    } else if (operation == "window:current_monitor") {
        QScreen* screen = window->screen();
        if (!screen) {
            answer(id, true, QStringLiteral("null"));
        } else {
            const double m = screen->devicePixelRatio();
            const QRect full = screen->geometry();
            const QRect work = screen->availableGeometry();
            auto size = [m](const QRect& r) {
                return Json{{"width", static_cast<long long>(r.width() * m + 0.5)},
                            {"height", static_cast<long long>(r.height() * m + 0.5)}};
            };
            answer(id, true,
                   json_text(Json{{"name", screen->name().toStdString()},
                                  {"size", size(full)},
                                  {"work_area", size(work)},
                                  {"scale_factor", m}}));
        }
    } else if (operation == "window:toggle_maximize") {
        window->isMaximized() ? window->showNormal() : window->showMaximized();
        answer(id, true, QStringLiteral("null"));
    } else {
        // Known operations that the grant may hold but this shell does not carry out.
        answer(id, false, QStringLiteral("Операция не поддерживается: ") + q(operation));
    }
}

}  // namespace shell
