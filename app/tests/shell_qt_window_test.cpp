// The window's first sizing and the second-launch hand-over, on Qt's
// offscreen platform with screens of known sizes.
#include <gtest/gtest.h>

#include <QScreen>
#include <QWidget>

#include "shell/config.hpp"
#include "shell/window.hpp"
#include "shell_qt_application.hpp"

namespace {

using shell_test::application;

QScreen* screen_named(const char* name) {
    for (QScreen* s : application().screens())
        if (s->name() == QLatin1String(name))
            return s;
    return nullptr;
}

TEST(ShellWindow, HiddenAtCreationWithItsTitleAndMinimumSize) {
    application();
    QWidget window;
    shell::configure_window(window, shell::generated_context()->window);
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(window.windowTitle(), "Trelvanis PPK");
    EXPECT_EQ(window.minimumSize(), QSize(1024, 600));
    EXPECT_EQ(window.size(), QSize(1440, 900));
    window.resize(800, 400);
    EXPECT_EQ(window.size(), QSize(1024, 600));
    EXPECT_FALSE(window.windowIcon().isNull());
}

TEST(ShellWindow, FitsOnALargeScreenAndIsMaximisedOnASmallOne) {
    application();
    QScreen* big = screen_named("big");
    QScreen* small = screen_named("small");
    if (!big || !small)
        GTEST_SKIP() << "the offscreen platform did not take the screen configuration";

    QWidget on_big;
    shell::configure_window(on_big, shell::generated_context()->window);
    on_big.setScreen(big);
    shell::setup_window(on_big);
    EXPECT_TRUE(on_big.isVisible());
    EXPECT_FALSE(on_big.isMaximized());
    EXPECT_EQ(on_big.size(), QSize(1440, 900));
    EXPECT_TRUE(big->availableGeometry().contains(on_big.geometry().center()));

    QWidget on_small;
    shell::configure_window(on_small, shell::generated_context()->window);
    on_small.setScreen(small);
    shell::setup_window(on_small);
    EXPECT_TRUE(on_small.isVisible());
    EXPECT_TRUE(on_small.isMaximized());
}

TEST(ShellWindow, SecondLaunchRestoresAMinimisedWindow) {
    application();
    QWidget window;
    shell::configure_window(window, shell::generated_context()->window);
    window.showMinimized();
    ASSERT_TRUE(window.isMinimized());
    shell::on_second_instance(&window);
    EXPECT_FALSE(window.isMinimized());
    EXPECT_TRUE(window.isVisible());
    shell::on_second_instance(nullptr);  // no window: nothing happens
}

}  // namespace
