#pragma once
// The window "main": its configuration at creation, its first sizing and
// showing, and what a second launch does to it.

#include "shell/config.hpp"

class QWidget;

namespace shell {

// Title, icon, sizes; the window stays hidden.
void configure_window(QWidget& window, const WindowConfig& config);

// Centres the window on its monitor, maximises it when the configured size
// and the margin do not fit the monitor's work area, and shows it.
void setup_window(QWidget& window);

// A second launch: un-minimise, show and focus the running window.
void on_second_instance(QWidget* window);

}  // namespace shell
