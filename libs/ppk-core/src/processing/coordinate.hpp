#pragma once
// WGS84 geodetic <-> Earth-centred Earth-fixed conversions.

#include <array>

namespace processing::coordinate {

// The WGS84 ellipsoid (flattening 1/298.257223563) as literal doubles, so that
// results agree to the last bit.
inline constexpr double WGS84_A = 6378137.0;
inline constexpr double WGS84_E2 = 0.0066943799901413165;
inline constexpr double WGS84_B = 6356752.314245179;
inline constexpr double WGS84_ONE_MINUS_E2 = 0.9933056200098587;
inline constexpr double WGS84_E2_A = 42697.67270717997;
inline constexpr double WGS84_EP2_B = 42841.31151331357;
inline constexpr double DEG_TO_RAD = 0.017453292519943295;
inline constexpr double RAD_TO_DEG = 57.29577951308232;

// Latitude and longitude in degrees, height in metres -> X, Y, Z in metres.
std::array<double, 3> wgs84_to_ecef(double lat, double lon, double height);

// X, Y, Z -> latitude, longitude (degrees), ellipsoidal height (metres).
// Bowring's closed form, one step: sub-millimetre near the Earth's surface.
std::array<double, 3> ecef_to_wgs84(double x, double y, double z);

}  // namespace processing::coordinate
