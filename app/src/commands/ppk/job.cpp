/*
 * Runs one PPK job from a request to camera positions, sending progress events at fixed
 * percentages along the way. run_ppk calls the steps in a fixed order: the name, existence and
 * line-end checks; one scan of each observation file; the belonging-together checks; reading the
 * marks; building and checking the configuration; the engine run on the blocking pool; sorting the
 * trajectory; placing each mark; and the summary. The first step that fails stops the job, and its
 * JobFailure is returned unchanged. The scans taken during validation are reused for the
 * navigation order, the systems check and the base plan.
 */
#include "commands/ppk/job.hpp"

#include <algorithm>
#include <exception>
#include <utility>

#include <fmt/format.h>

#include "commands/ppk/checks.hpp"
#include "lib/runtime.hpp"
#include "models/result.hpp"
#include "parsers/mrk.hpp"
#include "processing/coordinate.hpp"
#include "processing/interpolation.hpp"
#include "rtklib/safe.hpp"

namespace commands::ppk {

using models::config::PpkConfig;
using models::event_mark::EventMark;
using models::result::CameraPosition;
using models::result::FixQuality;
using models::result::TrajectoryPoint;
using rtklib::safe::RtklibError;

using Kind = JobFailure::Kind;

namespace {

// The position fields are set only when the plan uses a position, and the header fields only when
// the header had XYZ. Both are converted from ECEF to latitude, longitude and height. The antenna
// height is the up component of the antenna delta. Fields left unset keep BaseReport's defaults.
BaseReport make_base_report(const rtklib::safe::BasePlan& plan) {
    using ::processing::coordinate::ecef_to_wgs84;
    BaseReport report;
    if (plan.use_position) {
        const auto at = ecef_to_wgs84(plan.position);
        report.latitude = at.lat;
        report.longitude = at.lon;
        report.height = at.height;
    }
    report.position_source = plan.position_source;
    report.antenna_height = plan.antenna_delta.up;
    report.antenna_source = plan.antenna_source;
    if (plan.header_xyz) {
        const auto at = ecef_to_wgs84(*plan.header_xyz);
        report.header_latitude = at.lat;
        report.header_longitude = at.lon;
        report.header_height = at.height;
    }
    return report;
}

// The navigation files in the order the engine reads them. It keeps the
// ionosphere parameters (GPSA/GPSB) of the last header it reads, so the
// files whose dominant day is the flight's go last, each group in the user's
// order: which folder a file was added from must not move the cameras.
// nav: the checks' scans of the files, in the request's order.
std::vector<std::string> engine_nav_order(const PpkRequest& request, const ObservationScans& scans,
                                          const std::vector<NavFileScan>& nav) {
    // Without the rover's period there is no flight day. If the scan count differs from the file
    // list, the indices would not line up. In both cases the user's order is kept.
    if (!scans.rover.period || nav.size() != request.nav_files.size())
        return request.nav_files;
    const auto& first = scans.rover.period->first;
    const parsers::rinex::Day flight{first.year, first.month, first.day};
    std::vector<std::string> other, of_flight_day;
    for (std::size_t i = 0; i < nav.size(); ++i) {
        const auto& coverage = nav[i].coverage;
        // A file whose coverage was unreadable, or that has no dominant day, never counts as the
        // flight day, so it goes into the first group. Files A (flight day), B (day before) and C
        // (flight day) come out as B, A, C.
        const auto day = coverage ? coverage->dominant_day() : std::nullopt;
        (day == flight ? of_flight_day : other).push_back(request.nav_files[i]);
    }
    other.insert(other.end(), of_flight_day.begin(), of_flight_day.end());
    return other;
}

// The camera events.
support::Result<std::vector<EventMark>, JobFailure> read_marks(lib::AppContext& app,
                                                               const PpkRequest& request) {
    emit_progress(app, Stage::Parse, "Чтение MRK файла...", 10.0f);
    // A line beyond the reader's bound ends the reading as a malformed file.
    auto text = parsers::mrk::read_mrk_text(request.mrk_file);
    // Only an I/O error is reported as unreadable. Any other read error is passed into the parse
    // step below and reported as malformed, together with parse errors.
    if (!text && text.error().kind == models::event_mark::MrkError::Kind::Io) {
        JobFailure f = failure(Kind::MrkUnreadable);
        f.detail = text.error().message;
        return support::fail(std::move(f));
    }
    // A failed read is rewrapped as a failed parse result, so a single branch reports both as
    // MrkMalformed.
    auto marks = text ? parsers::mrk::parse_mrk_content(*text)
                      : support::Result<std::vector<EventMark>, models::event_mark::MrkError>(
                            support::fail(std::move(text).error()));
    if (!marks) {
        JobFailure f = failure(Kind::MrkMalformed);
        f.mrk = std::move(marks).error();
        return support::fail(std::move(f));
    }
    emit_progress(app, Stage::Parse, fmt::format("Найдено {} меток камеры", marks->size()), 15.0f);
    return std::move(*marks);
}

// The engine run, on the blocking pool.
support::Result<std::vector<TrajectoryPoint>, JobFailure> run_engine(
    lib::AppContext& app, const PpkConfig& config, const rtklib::safe::InputFiles& inputs) {
    emit_progress(app, Stage::Rtklib, "Запуск RTKLIB обработки...", 20.0f);
    // outcome stays empty only when run_blocking throws, and both catches return before it is
    // read, so the dereference below always has a value.
    std::optional<support::Result<std::vector<TrajectoryPoint>, RtklibError>> outcome;
    try {
        // The lambda captures config and inputs by value, so the worker holds its own copies
        // rather than this frame's objects.
        outcome.emplace(
            lib::run_blocking([config, inputs] { return run_rtklib_task(config, inputs); }));
    } catch (const std::exception& e) {
        JobFailure f = failure(Kind::EngineThread);
        f.detail = e.what();
        return support::fail(std::move(f));
    } catch (...) {
        JobFailure f = failure(Kind::EngineThread);
        f.detail = "неизвестный сбой";
        return support::fail(std::move(f));
    }
    // The whole RtklibError is kept, so display_text can word the failure by its kind and
    // diagnostics.
    if (!*outcome) {
        JobFailure f = failure(Kind::Engine);
        f.engine = outcome->error();
        return support::fail(std::move(f));
    }
    return std::move(**outcome);
}

struct QualityCounts {
    std::uint32_t fix = 0, flt = 0, single = 0;
};

// Points of any other quality fall in none of the three counts, so their sum can be less than the
// trajectory's size.
QualityCounts count_qualities(const std::vector<TrajectoryPoint>& trajectory) {
    QualityCounts n;
    for (const auto& p : trajectory) {
        if (p.quality == FixQuality::Fix)
            ++n.fix;
        else if (p.quality == FixQuality::Float)
            ++n.flt;
        else if (p.quality == FixQuality::Single)
            ++n.single;
    }
    return n;
}

// A position for every mark, in the marks' order; at least one
// of them on the trajectory.
support::Result<std::vector<CameraPosition>, JobFailure> place_cameras(
    lib::AppContext& app, const std::vector<EventMark>& marks,
    const std::vector<TrajectoryPoint>& trajectory, const QualityCounts& counts) {
    emit_progress(app, Stage::Interpolation,
                  fmt::format("Траектория: {} эпох, {} fix. Интерполяция позиций камеры...",
                              trajectory.size(), counts.fix),
                  70.0f);
    std::vector<CameraPosition> positions;
    positions.reserve(marks.size());
    // Ordinals are 1-based and give the fallback name of a mark without a filename.
    for (std::size_t i = 0; i < marks.size(); ++i)
        positions.push_back(to_camera_position(marks[i], i + 1, trajectory));
    // Marks off the trajectory keep quality None. The job fails only when no mark was placed,
    // which includes an empty mark list.
    if (std::none_of(positions.begin(), positions.end(),
                     [](const CameraPosition& p) { return p.quality != FixQuality::None; }))
        return support::fail(failure(Kind::NoCameraOnTrajectory));
    return positions;
}

// The done event and the answer.
PpkResult finish_job(lib::AppContext& app, const std::vector<CameraPosition>& positions,
                     const QualityCounts& counts, std::uint32_t total, const BaseReport& base) {
    // placed counts every mark on the trajectory, Fix included, so the message's interpolated
    // count is at least its fix count.
    std::size_t placed = 0, placed_fix = 0;
    for (const auto& p : positions) {
        if (p.quality != FixQuality::None)
            ++placed;
        if (p.quality == FixQuality::Fix)
            ++placed_fix;
    }
    emit_progress(app, Stage::Done,
                  fmt::format("Готово! {} позиций камеры ({} fix, {} интерполировано)",
                              positions.size(), placed_fix, placed),
                  100.0f);
    PpkResult result;
    result.statistics.total_epochs = total;
    result.statistics.fix_count = counts.fix;
    result.statistics.float_count = counts.flt;
    result.statistics.single_count = counts.single;
    // The fix rate is a percentage of all epochs, for example 450 fix of 600 epochs gives 75.0.
    // Zero epochs give 0 rather than a division by zero.
    result.statistics.fix_rate =
        total == 0 ? 0.0 : static_cast<double>(counts.fix) / static_cast<double>(total) * 100.0;
    result.statistics.camera_count = static_cast<std::uint32_t>(positions.size());
    result.camera_positions.reserve(positions.size());
    // Entries get 1-based indices in the marks' order.
    for (std::size_t i = 0; i < positions.size(); ++i)
        result.camera_positions.push_back(to_camera_pos_entry(positions[i], i + 1));
    result.base = base;
    return result;
}

}  // namespace

CameraPosition to_camera_position(const EventMark& mark, std::size_t ordinal,
                                  std::span<const TrajectoryPoint> trajectory) {
    using ::processing::coordinate::Ecef;
    using ::processing::coordinate::ecef_to_wgs84;
    using ::processing::coordinate::LocalFrame;
    CameraPosition position;
    // A mark without a filename is named from its ordinal: ordinal 7 gives "IMG_0007".
    position.filename = mark.filename ? *mark.filename : fmt::format("IMG_{:04}", ordinal);
    position.gps_tow = mark.gps_tow;
    position.gps_week = mark.gps_week;
    // A mark belongs to the trajectory by its full GPS time: a mark of another
    // week (a weekly repeat flight's event file) lies outside it. The search
    // runs on continuous time, so the Saturday/Sunday rollover is crossed.
    auto found =
        ::processing::interpolation::interpolate_position(trajectory, mark.gps_tow, mark.gps_week);
    // A mark off the trajectory keeps the event file's own position and accuracies, with quality
    // None, so callers can tell it was not placed.
    if (!found) {
        position.latitude = mark.latitude;
        position.longitude = mark.longitude;
        position.height = mark.height;
        position.std_n = mark.std_n;
        position.std_e = mark.std_e;
        position.std_d = mark.std_d;
        position.quality = FixQuality::None;
        return position;
    }
    Ecef xyz = found->ecef;
    // The camera offset is applied in the local frame at the interpolated point, and the result
    // goes back to ECEF before the geographic conversion.
    if (mark.camera_offset)
        xyz = LocalFrame(xyz).to_ecef(*mark.camera_offset);
    const auto at = ecef_to_wgs84(xyz);
    position.latitude = at.lat;
    position.longitude = at.lon;
    position.height = at.height;
    // The accuracies come from the interpolated solution; its up deviation is stored as std_d.
    position.std_n = found->sdn;
    position.std_e = found->sde;
    position.std_d = found->sdu;
    position.quality = found->quality;
    return position;
}

CameraPosEntry to_camera_pos_entry(const CameraPosition& position, std::size_t ordinal) {
    CameraPosEntry entry;
    entry.index = static_cast<std::uint32_t>(ordinal);
    entry.filename = position.filename;
    entry.latitude = position.latitude;
    entry.longitude = position.longitude;
    entry.height = position.height;
    entry.std_n = position.std_n;
    entry.std_e = position.std_e;
    entry.std_d = position.std_d;
    entry.fix_quality = position.quality;
    return entry;
}

support::Result<std::vector<TrajectoryPoint>, RtklibError> run_rtklib_task(
    PpkConfig config, rtklib::safe::InputFiles inputs) {
    // Runs on the calling thread; run_engine reaches it through run_blocking with its own copies
    // of the arguments.
    return rtklib::safe::run_postpos(config, inputs);
}

void remove_leftovers() {
    rtklib::safe::remove_stale_run_folders();
}

support::Result<PpkResult, JobFailure> run_ppk(lib::AppContext& app, const PpkRequest& request) {
    // Stage validate.
    emit_progress(app, Stage::Validate, "Проверка входных файлов...", 0.0f);
    // Names are checked before existence, and existence before line ends, so no file is touched
    // until every input is named.
    if (auto named = check_inputs_named(request); !named)
        return support::fail(std::move(named).error());
    if (auto exist = check_inputs_exist(request); !exist)
        return support::fail(std::move(exist).error());
    if (auto ends = check_line_ends(request); !ends)
        return support::fail(std::move(ends).error());
    emit_progress(app, Stage::Validate, "Проверка временных диапазонов...", 5.0f);
    // Each observation file is scanned once here. The result feeds the checks, the navigation
    // order, the systems check and the base plan.
    const ObservationScans scans = scan_observations(request);
    auto nav = check_inputs_belong_together(app, request, scans);
    if (!nav)
        return support::fail(std::move(nav).error());

    // Stage parse.
    auto marks = read_marks(app, request);
    if (!marks)
        return support::fail(std::move(marks).error());

    // The configuration is built after the marks are read, so a bad event file is reported before
    // any option problem.
    auto config = job_config(request);
    if (!config)
        return support::fail(std::move(config).error());
    // This needs the configuration's systems, so it runs after job_config.
    if (auto observed = check_selected_systems_observed(scans.rover, *config); !observed)
        return support::fail(std::move(observed).error());
    const rtklib::safe::InputFiles inputs{request.rover_obs, request.base_obs,
                                          engine_nav_order(request, scans, *nav), std::nullopt};
    // The base report comes from the plan made before the engine runs, not from the engine's
    // output.
    const BaseReport base =
        make_base_report(rtklib::safe::plan_base(*config, scans.base.header_values));

    // Stage rtklib.
    auto trajectory = run_engine(app, *config, inputs);
    if (!trajectory)
        return support::fail(std::move(trajectory).error());

    // Stage interpolation. The search needs ascending times; a backward
    // solution comes newest first.
    ::processing::interpolation::order_by_time(*trajectory);
    const QualityCounts counts = count_qualities(*trajectory);
    auto positions = place_cameras(app, *marks, *trajectory, counts);
    if (!positions)
        return support::fail(std::move(positions).error());

    // Stage done.
    return finish_job(app, *positions, counts, static_cast<std::uint32_t>(trajectory->size()),
                      base);
}

}  // namespace commands::ppk
