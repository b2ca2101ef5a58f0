#pragma once

#include <string>
#include <variant>

#include "processing/coordinate.hpp"
#include "support/result.hpp"

namespace models::base_station {

// The base point as the user gives it: WGS84 geodetic or ECEF.
using Geodetic = processing::coordinate::Geodetic;
using Ecef = processing::coordinate::Ecef;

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
    support::Result<Ecef, BaseStationError> to_ecef() const;
};

}  // namespace models::base_station
