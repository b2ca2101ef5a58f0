#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "models/frame.hpp"

namespace models::result {

// Quality of a solution epoch or of a camera position.
enum class FixQuality { Fix, Float, Single, DGPS, None };

std::string_view display_text(FixQuality q);

// Ranked best to worst: Fix, Float, DGPS, Single, None (DGPS beats Single,
// unlike the order of the values).
int rank(FixQuality q);

// The worse of two qualities.
FixQuality worse_of(FixQuality a, FixQuality b);

// One epoch of the engine's solution.
struct TrajectoryPoint {
    double tow = 0.0;  // GPS seconds of week
    double latitude = 0.0;
    double longitude = 0.0;
    double height = 0.0;
    models::frame::Ecef ecef;
    double sdn = 0.0;
    double sde = 0.0;
    double sdu = 0.0;
    std::uint32_t week = 0;
    FixQuality quality = FixQuality::None;
    std::uint8_t ns = 0;
};

// The camera position of one mark.
struct CameraPosition {
    std::string filename;
    double latitude = 0.0;
    double longitude = 0.0;
    double height = 0.0;
    double std_n = 0.0;
    double std_e = 0.0;
    double std_d = 0.0;
    double gps_tow = 0.0;
    std::uint32_t gps_week = 0;
    FixQuality quality = FixQuality::None;
};

}  // namespace models::result
