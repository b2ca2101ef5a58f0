#include "shell/window.hpp"

#include <QIcon>
#include <QScreen>
#include <QWidget>

#include "shell/fit.hpp"

namespace shell {

void configure_window(QWidget& window, const WindowConfig& config) {
    window.setWindowTitle(QString::fromStdString(config.title));
    window.setWindowIcon(QIcon(QString::fromStdString(config.icon_resource)));
    window.setMinimumSize(config.min_width, config.min_height);
    window.resize(config.width, config.height);
    window.setAcceptDrops(true);
    window.setVisible(config.visible);
}

void setup_window(QWidget& window) {
    std::optional<MonitorInfo> monitor;
    if (QScreen* screen = window.screen()) {
        const double m = screen->devicePixelRatio();
        const QRect work = screen->availableGeometry();
        monitor = MonitorInfo{work.width() * m, work.height() * m, m};
        QRect frame = window.frameGeometry();
        frame.moveCenter(work.center());
        window.move(frame.topLeft());
    }
    const double dpr = window.devicePixelRatioF();
    const WindowInfo size{window.width() * dpr, window.height() * dpr, dpr, dpr};
    if (should_maximise(monitor, size))
        window.showMaximized();
    else
        window.show();
}

void on_second_instance(QWidget* window) {
    if (!window)
        return;
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
}

}  // namespace shell
