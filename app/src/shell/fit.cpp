#include "fit.hpp"

namespace shell {

bool should_maximise(const std::optional<MonitorInfo>& monitor,
                     const std::optional<WindowInfo>& window) {
    if (!monitor || !window)
        return false;
    const double m = monitor->scale;
    const double sw = window->scale_for_width.value_or(m);
    const double sh = window->scale_for_height.value_or(m);
    // Written as "fits" so that NaN on either side of a comparison means "does not fit".
    const bool fits_width = window->inner_width / sw + kFitMargin <= monitor->work_width / m;
    const bool fits_height = window->inner_height / sh + kFitMargin <= monitor->work_height / m;
    return !(fits_width && fits_height);
}

}  // namespace shell
