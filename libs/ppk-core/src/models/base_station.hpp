#pragma once

#include <array>
#include <string>
#include <variant>

#include "support/result.hpp"

namespace models::base_station {

struct Geodetic {
    double lat = 0.0;     // degrees, positive north
    double lon = 0.0;     // degrees, positive east
    double height = 0.0;  // metres above the WGS84 ellipsoid
};

struct Ecef {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

using BaseCoordinates = std::variant<Geodetic, Ecef>;

struct BaseStationError {
    enum class Kind {
        LatitudeOutOfRange,
        LongitudeOutOfRange,
        HeightOutOfRange,
        EcefOutOfRange,
        AntennaHeightOutOfRange,
        NotANumber,
    };
    Kind kind = Kind::NotANumber;
    double value = 0.0;  // the offending value; unused for NotANumber
};

std::string display_text(const BaseStationError& e);

struct BaseStation {
    BaseCoordinates coordinates;
    double antenna_height = 0.0;

    // ECEF of the base point; the antenna height is validated, not added.
    support::Result<std::array<double, 3>, BaseStationError> to_ecef() const;
};

}  // namespace models::base_station
