#pragma once
// The one application object of the Qt tests, on Qt's offscreen platform with
// two screens of known sizes.

#include <QApplication>
#include <QTemporaryFile>

namespace shell_test {

// The offscreen platform's screens come from a configuration file; it must be
// in place before the application object exists.
inline QApplication& application() {
    static QTemporaryFile* screens = [] {
        auto* f = new QTemporaryFile;
        f->open();
        f->write(
            R"({"synchronousWindowSystemEvents": true, "windowFrameMargins": false, "screens": [
            {"name": "big", "x": 0, "y": 0, "width": 1920, "height": 1200, "logicalDpi": 96, "dpr": 1},
            {"name": "small", "x": 1920, "y": 0, "width": 1366, "height": 768, "logicalDpi": 96, "dpr": 1}]})");
        f->flush();
        return f;
    }();
    qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + screens->fileName()).toUtf8());
    static int argc = 1;
    static char name[] = "shell_qt_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

}  // namespace shell_test
