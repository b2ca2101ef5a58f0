#pragma once
// Named frames for the three numbers of a position or an offset, so that a
// record says which frame it holds and no caller reorders indices:
//   Ecef      Earth-centred, Earth-fixed: metres from the Earth's centre of
//             mass, x toward latitude 0 / longitude 0, z toward the north pole,
//             y completing a right-handed frame (toward longitude 90 E).
//   Geodetic  latitude and longitude in degrees, height in metres above the
//             WGS84 ellipsoid (not above the geoid).
//   Enu       metres east, north and up in the plane tangent to the ellipsoid
//             at a geodetic origin; up is the ellipsoid's normal there.

namespace models::frame {

// A point (or a displacement) in WGS84 ECEF, metres.
struct Ecef {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;

    bool operator==(const Ecef&) const = default;
};

// A WGS84 geodetic position.
struct Geodetic {
    double lat = 0.0;     // degrees, positive north, [-90, 90]
    double lon = 0.0;     // degrees, positive east, [-180, 180]
    double height = 0.0;  // metres above the WGS84 ellipsoid

    bool operator==(const Geodetic&) const = default;
};

// A vector in a local east-north-up frame, metres.
struct Enu {
    double east = 0.0;
    double north = 0.0;
    double up = 0.0;

    bool operator==(const Enu&) const = default;
};

}  // namespace models::frame
