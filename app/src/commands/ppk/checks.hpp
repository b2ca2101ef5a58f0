#pragma once
// The checks of a request before the engine runs: every input named and
// present, the files of one flight, and the engine configuration from the
// request's options.

#include <string>
#include <vector>

#include "commands/ppk/failure.hpp"
#include "commands/ppk/records.hpp"
#include "lib/app_context.hpp"
#include "models/config.hpp"
#include "parsers/rinex.hpp"
#include "support/result.hpp"

namespace commands::ppk {

// The quick looks into the observation files before the engine run, one pass
// over each: the rover's period and the satellites of its first 20 epochs, the
// base's period and its header values for the base plan.
struct ObservationScans {
    parsers::rinex::FileScan rover;
    parsers::rinex::FileScan base;
};

// The rover's and the base's scans, one pass over each file.
ObservationScans scan_observations(const PpkRequest& request);

// Whether the inputs belong together: the rover's period, same day,
// navigation day and constellations. The 8 % event is sent only when the
// rover's period was read. The navigation files' scans, in the request's
// order; none when the rover's period was not read.
support::Result<std::vector<NavFileScan>, JobFailure> check_inputs_belong_together(
    lib::AppContext& app, const PpkRequest& request, const ObservationScans& scans);

// At least one of the configuration's systems is observed in the rover's
// first epochs; a SystemsNotObserved failure otherwise. Passes when the scan
// found no satellite line (a RINEX 2 body, an unreadable file).
support::Result<void, JobFailure> check_selected_systems_observed(
    const parsers::rinex::FileScan& rover, const models::config::PpkConfig& config);

// Every input named, before any file is touched.
support::Result<void, JobFailure> check_inputs_named(const PpkRequest& request);

// Rover, base, event file, then the navigation files in order.
support::Result<void, JobFailure> check_inputs_exist(const PpkRequest& request);

// Rover, base, event file, then the navigation files in order: lines whose
// ends no reader can tell (LF CR, say) are refused before any is read.
support::Result<void, JobFailure> check_line_ends(const PpkRequest& request);

// The engine configuration from the request's options, with their fallbacks;
// a NoSystems or BaseCoordinates failure on refusal.
support::Result<models::config::PpkConfig, JobFailure> job_config(const PpkRequest& request);
// The request whose options job_config turns into those of `config` (no
// paths, no base station): with the default configuration, the options the
// page starts from. Systems without a letter are left out.
PpkRequest request_options(const models::config::PpkConfig& config);
// The systems of the letters in the list's order, repeats kept; Other dropped.
std::vector<models::config::SatelliteSystem> parse_satellite_systems(
    const std::vector<SystemLetter>& letters);

}  // namespace commands::ppk
