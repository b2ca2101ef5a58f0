#pragma once

#include <optional>
#include <vector>

#include "models/frame.hpp"
#include "models/observation.hpp"

namespace models::config {

using models::observation::SatelliteSystem;

// The ordinals are what the engine's option values derive from.
enum class ProcessingMode { Kinematic = 0, Static = 1 };
enum class FrequencyMode { L1 = 0, L1L2 = 1, L1L2L5 = 2 };
enum class FilterType { Forward = 0, Backward = 1, Combined = 2 };
enum class GlonassAr { Off = 0, On = 1, Autocal = 2, FixAndHold = 3 };

// The engine configuration of one job; the defaults are what a request gets
// for every option it leaves out.
struct PpkConfig {
    std::optional<models::frame::Ecef> base_position;
    std::vector<SatelliteSystem> systems{SatelliteSystem::GPS, SatelliteSystem::GLONASS,
                                         SatelliteSystem::Galileo, SatelliteSystem::BeiDou};
    double elevation_mask = 15.0;
    models::frame::Enu antenna_delta;
    ProcessingMode processing_mode = ProcessingMode::Kinematic;
    FrequencyMode frequency_mode = FrequencyMode::L1L2;
    FilterType filter_type = FilterType::Combined;
    GlonassAr glonass_ar = GlonassAr::FixAndHold;
};

}  // namespace models::config
