#pragma once
// The PPK job: checks, marks, the engine run, the camera positions and the
// answer, with progress events on the way.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commands/ppk/failure.hpp"
#include "commands/ppk/records.hpp"
#include "lib/app_context.hpp"
#include "models/config.hpp"
#include "models/event_mark.hpp"
#include "models/result.hpp"
#include "rtklib/safe.hpp"
#include "support/result.hpp"

namespace commands::ppk {

// The command: the job, with its failure as a value.
support::Result<PpkResult, JobFailure> run_ppk(lib::AppContext& app, const PpkRequest& request);

// Removes the engine run folders that killed runs of earlier processes left
// in the temporary folder; called once at start (every run does it too).
void remove_leftovers();
// Pieces of the job.
models::result::CameraPosition to_camera_position(
    const models::event_mark::EventMark& mark, std::size_t ordinal,
    std::span<const models::result::TrajectoryPoint> trajectory);
CameraPosEntry to_camera_pos_entry(const models::result::CameraPosition& position,
                                   std::size_t ordinal);
// The engine run that the job hands to the blocking pool, with its own copies.
support::Result<std::vector<models::result::TrajectoryPoint>, rtklib::safe::RtklibError>
run_rtklib_task(models::config::PpkConfig config, rtklib::safe::InputFiles inputs);

}  // namespace commands::ppk
