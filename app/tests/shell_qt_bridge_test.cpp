// The bridge's shell operations: the grant over the operation table, and the
// answers the page receives.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QWidget>

#include "lib/command_table.hpp"
#include "lib/permissions.hpp"
#include "shell/bridge.hpp"
#include "shell/config.hpp"
#include "shell/window.hpp"
#include "shell_qt_application.hpp"

namespace {

using namespace shell;

// A permission misspelt in a row would refuse the operation for good.
TEST(ShellOperations, EveryRowButTheWindowSettersIsGrantedOnce) {
    const lib::Grant grant = generated_context()->grant;
    const std::set<std::string> refused = {"window:set_title", "window:set_size", "window:close"};
    std::set<std::string> names;
    for (const OperationRow& row : Bridge::operations()) {
        EXPECT_TRUE(names.insert(std::string(row.name)).second) << "twice: " << row.name;
        EXPECT_NE(row.handler, nullptr) << row.name;
        auto allowed = lib::check_permission(Bridge::operations(), grant, "main", true, row.name);
        EXPECT_EQ(allowed.has_value(), refused.count(std::string(row.name)) == 0) << row.name;
        if (allowed) {
            EXPECT_EQ(*allowed, &row);
        }
    }
}

struct Reply {
    bool ok = false;
    QString payload;
};

// A bridge over the built-in configuration and an empty command table; its
// window and page origin are set per case.
class BridgeUnderTest {
  public:
    BridgeUnderTest() : config_(*generated_context()) {
        configure_window(window_, config_.window);
        BridgeHooks hooks;
        hooks.window = [this] { return with_window_ ? &window_ : nullptr; };
        hooks.page_is_local = [this] { return local_; };
        hooks.exit = [this](int code) { exit_codes.push_back(code); };
        bridge_ = std::make_unique<Bridge>(config_, table_, injected_, hooks);
        QObject::connect(bridge_.get(), &Bridge::answered,
                         [this](int id, bool ok, const QString& payload) {
                             replies_[id] = {ok, payload};
                         });
    }

    Reply op(const char* operation, const char* args = "{}", bool with_window = true,
             bool local = true) {
        with_window_ = with_window;
        local_ = local;
        const int id = next_id_++;
        bridge_->op(id, QString::fromUtf8(operation), QString::fromUtf8(args));
        return reply(id);
    }

    // A file dialog the page asked for, answered by `act` as the user would.
    Reply dialog(const char* operation, const QString& args,
                 const std::function<void(QFileDialog&)>& act) {
        const int id = next_id_++;
        bridge_->op(id, QString::fromUtf8(operation), args);
        QFileDialog* dialog = nullptr;
        QElapsedTimer clock;
        clock.start();
        while (!dialog && clock.elapsed() < 5000) {
            QCoreApplication::processEvents();
            for (auto* d : window_.findChildren<QFileDialog*>())
                if (d->isVisible())
                    dialog = d;
        }
        if (!dialog)
            return Reply{false, "no dialog"};
        act(*dialog);
        return reply(id);
    }

    std::vector<int> exit_codes;

  private:
    Reply reply(int id) {
        QElapsedTimer clock;
        clock.start();
        while (!replies_.count(id) && clock.elapsed() < 5000)
            QCoreApplication::processEvents();
        return replies_.count(id) ? replies_[id] : Reply{false, "no answer"};
    }

    QApplication& app_ = shell_test::application();  // before any widget
    Context config_;
    lib::CommandTable table_;
    lib::Injected injected_;
    QWidget window_;
    bool with_window_ = true;
    bool local_ = true;
    std::unique_ptr<Bridge> bridge_;
    std::map<int, Reply> replies_;
    int next_id_ = 1;
};

TEST(ShellBridge, AnswersOperationsAndRefusesWhatTheGrantDoesNotHold) {
    BridgeUnderTest b;
    const struct {
        const char* operation;
        const char* args;
        bool with_window, local;
        bool ok;
        QString payload;  // the whole answer when ok, a part of it otherwise
    } cases[] = {
        {"app:version", "{}", true, true, true, "\"0.3.0\""},
        {"app:name", "", true, true, true, "\"Trelvanis PPK\""},
        {"window:title", "{}", true, true, true, "\"Trelvanis PPK\""},
        {"window:is_maximized", "{}", true, true, true, "false"},
        {"event:unlisten", "{}", true, true, true, "null"},
        {"window:set_title", "{\"title\":\"x\"}", true, true, false, "не разрешена"},
        {"window:Title", "{}", true, true, false, "Неизвестная операция оболочки: window:Title"},
        {"app:version", "[1]", true, true, false, "объектом JSON"},
        {"app:version", "{}", true, false, false, "не разрешена"},  // a remote page
        {"app:version", "{}", false, true, false, "не разрешена"},  // no window "main"
        {"opener:open_url", "{\"url\":\"file:///etc/passwd\"}", true, true, false,
         "Адрес не разрешён"},
        // A bridge without an update service says so, in words the page
        // shows unchanged.
        {"updater:check", "{}", true, true, false, "updater unavailable"},
        {"updater:download_and_install", "{\"rid\":1}", true, true, false, "updater unavailable"},
    };
    for (const auto& c : cases) {
        Reply r = b.op(c.operation, c.args, c.with_window, c.local);
        EXPECT_EQ(r.ok, c.ok) << c.operation << " " << r.payload.toStdString();
        if (c.ok)
            EXPECT_EQ(r.payload, c.payload) << c.operation;
        else
            EXPECT_TRUE(r.payload.contains(c.payload))
                << c.operation << ": " << r.payload.toStdString();
    }
    EXPECT_TRUE(b.exit_codes.empty());
}

TEST(ShellBridge, ExitAnswersAndEndsWithTheCode) {
    BridgeUnderTest b;
    Reply r = b.op("process:exit", "{\"code\":3}");
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.payload, "null");
    EXPECT_EQ(b.exit_codes, std::vector<int>{3});
    EXPECT_TRUE(b.op("process:exit", "{}").ok);
    EXPECT_EQ(b.exit_codes, (std::vector<int>{3, 0}));
}

TEST(ShellBridge, ListenersGetDistinctIds) {
    BridgeUnderTest b;
    Reply first = b.op("event:listen", "{\"event\":\"ppk:progress\"}");
    Reply second = b.op("event:listen", "{\"event\":\"maps:progress\"}");
    ASSERT_TRUE(first.ok && second.ok);
    EXPECT_NE(first.payload, second.payload);
}

// A dialog opens where the user last chose a file in the same row (the same
// title), else in the home folder, never in the folder the program was started
// from; a path the page proposes wins.
TEST(ShellBridge, FileDialogsOpenInTheRowsLastFolderElseAtHome) {
    BridgeUnderTest b;
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    const QString flight = scratch.filePath(QStringLiteral("полёт"));
    const QString started = scratch.filePath(QStringLiteral("started"));
    ASSERT_TRUE(QDir().mkpath(flight) && QDir().mkpath(started));
    const QString rover = flight + QStringLiteral("/rover.obs");
    QFile(rover).open(QIODevice::WriteOnly);
    const QString here = QDir::currentPath();
    QDir::setCurrent(started);
    const QString home = QDir(QDir::homePath()).absolutePath();

    auto open_in = [&b](const QString& args) {
        QString folder;
        Reply r = b.dialog("dialog:open", args, [&folder](QFileDialog& d) {
            folder = QDir(d.directory()).absolutePath();
            d.reject();
        });
        EXPECT_TRUE(r.ok) << r.payload.toStdString();
        EXPECT_EQ(r.payload, "null");
        return folder;
    };
    const QString rover_row = QStringLiteral(R"({"title":"Observation ровера"})");
    const QString base_row = QStringLiteral(R"({"title":"Observation базы"})");
    EXPECT_EQ(open_in(rover_row), home);

    // The user goes to the folder and types the file's name.
    Reply chosen = b.dialog("dialog:open", rover_row, [&flight](QFileDialog& d) {
        d.setDirectory(flight);
        auto* name = d.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        name->setText(QStringLiteral("rover.obs"));
        static_cast<QDialog&>(d).accept();  // as the dialog's own button does
    });
    ASSERT_TRUE(chosen.ok) << chosen.payload.toStdString();
    EXPECT_EQ(chosen.payload, QString::fromStdString(nlohmann::json(rover.toStdString()).dump()));
    EXPECT_EQ(open_in(rover_row), flight);
    EXPECT_EQ(open_in(base_row), home) << "another row keeps its own folder";

    // The page's proposal: the save dialog's suggested path.
    QString save_folder;
    const QString proposed = scratch.filePath(QStringLiteral("started/out.csv"));
    Reply saved = b.dialog(
        "dialog:save",
        QString::fromStdString(
            nlohmann::json{{"title", "CSV"}, {"defaultPath", proposed.toStdString()}}.dump()),
        [&save_folder](QFileDialog& d) {
            save_folder = QDir(d.directory()).absolutePath();
            d.reject();
        });
    EXPECT_TRUE(saved.ok);
    EXPECT_EQ(save_folder, started);

    // A remembered folder that is gone no longer counts.
    QDir(flight).removeRecursively();
    EXPECT_EQ(open_in(rover_row), home);
    QDir::setCurrent(here);
}

}  // namespace
