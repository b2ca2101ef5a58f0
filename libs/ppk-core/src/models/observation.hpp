#pragma once

#include <string_view>

namespace models::observation {

// Satellite constellations, in the order the engine's system bits follow.
enum class SatelliteSystem { GPS, GLONASS, Galileo, BeiDou, QZSS, NavIC };

}  // namespace models::observation
