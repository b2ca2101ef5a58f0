#pragma once
// Antenna position at a camera mark's time, from the engine's trajectory.

#include <cstdint>
#include <optional>
#include <span>

#include "models/result.hpp"

namespace processing::interpolation {

using models::result::FixQuality;
using models::result::TrajectoryPoint;

struct InterpolatedPosition {
    double ecef_x = 0.0;
    double ecef_y = 0.0;
    double ecef_z = 0.0;
    double sdn = 0.0;
    double sde = 0.0;
    double sdu = 0.0;
    double tow = 0.0;             // the requested time, unchanged
    std::uint32_t week = 0;       // week of the earlier bracketing epoch
    FixQuality quality = FixQuality::None;  // worse of the two bracketing epochs
};

// Cubic Hermite on the ECEF coordinates in interior intervals, linear in the
// first and last; deviations always linear. Nothing when t lies outside the
// trajectory or on a time that two consecutive epochs share.
//
// Without a week the points are searched by seconds of week alone. With the
// mark's week they are searched on continuous GPS time (week * 604800 + tow),
// so that a flight across the Saturday/Sunday rollover is bracketed by the
// epochs around the mark in true time; inside one week both give the same.
std::optional<InterpolatedPosition> interpolate_position(
    std::span<const TrajectoryPoint> points, double t,
    std::optional<std::uint32_t> week = std::nullopt);

}  // namespace processing::interpolation
