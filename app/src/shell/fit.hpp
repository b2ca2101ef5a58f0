#pragma once
// The first sizing of the window: keep the configured size when it fits the
// monitor's work area with a margin, otherwise maximise. No Qt here.

#include <optional>

namespace shell {

struct MonitorInfo {
    double work_width = 0;  // usable area (no menu bar, dock or panels), physical pixels
    double work_height = 0;
    double scale = 1;  // the monitor's scale factor
};

struct WindowInfo {
    double inner_width = 0;  // physical pixels
    double inner_height = 0;
    std::optional<double> scale_for_width;  // the window's scale factor, when it could be asked
    std::optional<double> scale_for_height;
};

// Logical pixels kept free around the window on each axis.
inline constexpr double kFitMargin = 60.0;

// True when the window must be maximised before it is shown. No monitor or no
// window size: keep the configured size. A comparison with a value that is not
// a number counts as not fitting.
bool should_maximise(const std::optional<MonitorInfo>& monitor,
                     const std::optional<WindowInfo>& window);

}  // namespace shell
