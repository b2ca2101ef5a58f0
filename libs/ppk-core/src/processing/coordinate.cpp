#include "processing/coordinate.hpp"

#include <cmath>

namespace processing::coordinate {

std::array<double, 3> wgs84_to_ecef(double lat, double lon, double height) {
    const double phi = lat * DEG_TO_RAD;
    const double lambda = lon * DEG_TO_RAD;
    const double sin_phi = std::sin(phi);
    const double n = WGS84_A / std::sqrt(1.0 - WGS84_E2 * sin_phi * sin_phi);
    const double x = (n + height) * std::cos(phi) * std::cos(lambda);
    const double y = (n + height) * std::cos(phi) * std::sin(lambda);
    const double z = (n * WGS84_ONE_MINUS_E2 + height) * sin_phi;
    return {x, y, z};
}

std::array<double, 3> ecef_to_wgs84(double x, double y, double z) {
    const double p = std::sqrt(x * x + y * y);
    const double theta = std::atan2(z * WGS84_A, p * WGS84_B);
    const double st = std::sin(theta);
    const double ct = std::cos(theta);
    const double phi = std::atan2(z + WGS84_EP2_B * st * st * st, p - WGS84_E2_A * ct * ct * ct);
    const double lambda = std::atan2(y, x);
    const double sin_phi = std::sin(phi);
    const double cos_phi = std::cos(phi);
    const double n = WGS84_A / std::sqrt(1.0 - WGS84_E2 * sin_phi * sin_phi);
    double h = 0.0;
    if (std::fabs(cos_phi) > 1e-10) {
        h = p / cos_phi - n;
    } else {
        h = z / sin_phi - n * WGS84_ONE_MINUS_E2;
    }
    return {phi * RAD_TO_DEG, lambda * RAD_TO_DEG, h};
}

}  // namespace processing::coordinate
