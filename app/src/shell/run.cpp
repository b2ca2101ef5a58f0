#include "shell/run.hpp"

#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <filesystem>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTimer>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <nlohmann/json.hpp>

#include "commands/legal.hpp"
#include "commands/ppk/job.hpp"
#include "commands/standard_table.hpp"
#include "lib/command_table.hpp"
#include "shell/app_context_qt.hpp"
#include "shell/assets.hpp"
#include "shell/bridge.hpp"
#include "shell/config.hpp"
#include "shell/package.hpp"
#include "shell/schemes.hpp"
#include "shell/single_instance.hpp"
#include "shell/tiles.hpp"
#include "shell/translations.hpp"
#include "shell/window.hpp"

namespace shell {

namespace {

constexpr char kPageOrigin[] = "app://localhost";

// Set by process control's relaunch: the program to start once run() is over.
std::string relaunch_program;

void print_start_failure(const std::string& product, const std::string& reason) {
    std::fprintf(stderr, "error while running %s: %s\n", product.c_str(), reason.c_str());
}

// While the application is being built, a fatal error of Qt (no display, no
// platform plugin) is reported as a failure to start; Qt then ends the
// program with a failure status. Other messages go to Qt's own handler.
QtMessageHandler qt_handler = nullptr;
void start_up_message(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtFatalMsg)
        print_start_failure("Trelvanis PPK", message.toStdString());
    else if (qt_handler)
        qt_handler(type, context, message);
}

// The page of the window can only ever be one of the application's own.
class Page final : public QWebEnginePage {
  public:
    using QWebEnginePage::QWebEnginePage;

  protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override {
        return url.scheme() == QLatin1String("app") && url.host() == QLatin1String("localhost");
    }
};

// The shell's interface with the program's version in it, which the page
// shows as its own.
QString bridge_script(const std::string& version) {
    QFile channel(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    QFile bridge(QStringLiteral(":/js/bridge.js"));
    QString source;
    if (channel.open(QIODevice::ReadOnly))
        source += QString::fromUtf8(channel.readAll());
    source += QStringLiteral("\n");
    if (bridge.open(QIODevice::ReadOnly))
        source += QString::fromUtf8(bridge.readAll())
                      .replace(QStringLiteral("'@PACKAGE_VERSION@'"),
                               QString::fromStdString(nlohmann::json(version).dump()));
    return source;
}

}  // namespace

int run(int argc, char** argv) {
    auto built = generated_context();
    if (!built) {
        print_start_failure("Trelvanis PPK", built.error());
        return 1;
    }
    // Lives until the process ends, like everything the commands may reach.
    const Context& config = *new Context(std::move(built).value());
    const std::string& product = config.identity.product_name;

    // Chromium cannot sandbox a process that runs as root.
    if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");

    qt_handler = qInstallMessageHandler(start_up_message);
    register_schemes();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    // QApplication takes the whole C locale from the environment. The engine
    // and the readers parse and print numbers with C's functions, which under
    // a decimal-comma locale such as ru_RU would read "12.5" as 12 and write
    // "12,5" into the solution; numbers stay C's, the rest follows the user.
    std::setlocale(LC_NUMERIC, "C");
    QApplication::setApplicationName(QString::fromStdString(product));
    QApplication::setApplicationVersion(QString::fromStdString(config.identity.version));
    QApplication::setDesktopFileName(QString::fromStdString(config.identity.identifier));
    install_russian_translations(app);

    // The guard is the first service: a second launch hands over and ends here,
    // before any window, page or state exists. Later launches are answered
    // from the event loop, when the window below exists.
    const QString data_base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    std::optional<std::filesystem::path> base;
    if (!data_base.isEmpty())
        base = std::filesystem::path(data_base.toStdString());
    const auto data_dir = data_dir_for(base, config.identity.identifier);
    QWebEngineView* main_window = nullptr;
    auto* guard =
        new SingleInstance(config.identity.identifier,
                           instance_folder(qgetenv("XDG_RUNTIME_DIR").constData(), data_dir), &app);
    if (guard->acquire([&main_window] {
            if (main_window)
                on_second_instance(main_window);
        }) == SingleInstance::Start::HandedOver)
        return 0;

    // Found once, before an update may put another tree in its place.
    const QString program = QCoreApplication::applicationFilePath();
    const std::filesystem::path exe_dir = QCoreApplication::applicationDirPath().toStdString();
    const auto resources = resource_dir_for(
        exe_dir, [](const std::filesystem::path& p) { return std::filesystem::is_directory(p); });
    auto* context = new QtAppContext(resources, data_dir, config.identity.version);
    auto* injected = new lib::Injected{context, nullptr};
    // What killed writers of earlier processes left behind.
    commands::ppk::remove_leftovers();
    commands::legal::remove_leftovers(*context);

    // No storage name: the page keeps nothing between runs.
    auto* profile = new QWebEngineProfile(&app);
    auto* assets = new AssetSchemeHandler(&app);
    auto* tiles = new PmtSchemeHandler(*injected, &app);
    profile->installUrlSchemeHandler("app", assets);
    profile->installUrlSchemeHandler("pmt", tiles);

    auto* view = new QWebEngineView;
    auto* page = new Page(profile, view);
    view->setPage(page);
    configure_window(*view, config.window);

    BridgeHooks hooks;
    hooks.window = [view] { return static_cast<QWidget*>(view); };
    hooks.page_is_local = [page] {
        const QUrl url = page->url();
        return url.scheme() == QLatin1String("app") && url.host() == QLatin1String("localhost");
    };
    hooks.exit = [](int code) { QTimer::singleShot(0, [code] { QCoreApplication::exit(code); }); };
    // The new instance starts from main, after this one has been torn down.
    hooks.relaunch = [guard, program] {
        QTimer::singleShot(0, [guard, program] {
            guard->close();
            relaunch_program = program.toStdString();
            QCoreApplication::exit(0);
        });
    };
    // Before anything reads the tree: an update interrupted by a kill is
    // undone and its staging folders go.
    package::tidy_at_start(program.toStdString());
    updater::Settings update_settings;
    update_settings.endpoint = config.updater.endpoint;
    update_settings.public_key = config.updater.public_key;
    update_settings.current_version = config.identity.version;
    update_settings.program = program.toStdString();
    update_settings.allow_plain_http = config.updater.plain_http_for_tests;
    hooks.updater = new updater::Service(std::move(update_settings));
    auto* bridge = new Bridge(config, commands::standard_table(), *injected, hooks, &app);
    context->attach(bridge);
    auto* channel = new QWebChannel(page);
    channel->registerObject(QStringLiteral("shell"), bridge);
    page->setWebChannel(channel);

    QWebEngineScript script;
    script.setName(QStringLiteral("trelvanis-bridge"));
    script.setSourceCode(bridge_script(config.identity.version));
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    page->scripts().insert(script);

    main_window = view;

    // The setup step runs once the event loop runs; the page is loaded only
    // after it, so no command can arrive before the shared state exists.
    QTimer::singleShot(0, [view, injected, context, &config] {
        register_shared_state(*injected, *context);
        setup_window(*view);
        view->load(
            QUrl(QString::fromLatin1(kPageOrigin) + QString::fromStdString(config.window.page)));
    });

    qInstallMessageHandler(qt_handler);
    const int status = app.exec();
    delete view;  // pages go before their profile
    return status;
}

void relaunch_if_asked() {
    if (relaunch_program.empty())
        return;
    // A child of its own session waits until this process has ended, so the
    // new instance finds every socket of the old one closed, and takes none of
    // its open files along. Only async-signal-safe calls after fork.
    const pid_t parent = ::getpid();
    char* argv[] = {relaunch_program.data(), nullptr};
    const pid_t child = ::fork();
    if (child == 0) {
        ::setsid();
        for (int i = 0; i < 6000 && ::getppid() == parent; ++i)
            ::usleep(5000);
        ::close_range(3, ~0U, 0);
        ::execv(argv[0], argv);
        ::_exit(127);
    }
    if (child < 0)
        print_start_failure("Trelvanis PPK", "the program could not be started again");
}

}  // namespace shell
