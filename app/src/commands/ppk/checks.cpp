#include "commands/ppk/checks.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "commands/ppk/files.hpp"
#include "parsers/rinex.hpp"
#include "processing/coordinate.hpp"
#include "rtklib/safe.hpp"
#include "support/files.hpp"

namespace commands::ppk {

using models::config::PpkConfig;
using models::config::SatelliteSystem;

using Period = ObservationPeriod;
using Kind = JobFailure::Kind;

namespace {

// The letter RINEX writes for the system.
char system_letter(SatelliteSystem system) {
    switch (system) {
        case SatelliteSystem::GPS:
            return 'G';
        case SatelliteSystem::GLONASS:
            return 'R';
        case SatelliteSystem::Galileo:
            return 'E';
        case SatelliteSystem::BeiDou:
            return 'C';
        case SatelliteSystem::QZSS:
            return 'J';
        case SatelliteSystem::NavIC:
            return 'I';
    }
    return 'G';
}

// The base's first epoch must fall on the rover's first day.
support::Result<void, JobFailure> check_same_day(const Period& rover,
                                                 const std::optional<Period>& base) {
    if (!base)
        return {};
    const auto& rover_first = rover.first;
    const auto& base_first = base->first;
    if (base_first.year != rover_first.year || base_first.month != rover_first.month ||
        base_first.day != rover_first.day) {
        JobFailure f = failure(Kind::DaysDiffer);
        f.rover = rover;
        f.base = *base;
        return support::fail(std::move(f));
    }
    return {};
}

// Each navigation file scanned once, its line for the messages, and at
// least one record on the flight day among them.
struct NavigationFiles {
    std::vector<NavFileScan> scans;
};

support::Result<NavigationFiles, JobFailure> check_navigation_day(const PpkRequest& request,
                                                                  const Period& rover) {
    using parsers::rinex::Day;
    const auto& rover_first = rover.first;
    const Day flight_day{rover_first.year, rover_first.month, rover_first.day};
    NavigationFiles nav;
    std::size_t day_total = 0;
    for (const auto& path : request.nav_files) {
        NavFileScan scan{last_component(path), parsers::rinex::read_nav_coverage(path)};
        if (scan.coverage)
            day_total += scan.coverage->count_on(flight_day);
        nav.scans.push_back(std::move(scan));
    }
    if (day_total == 0) {
        JobFailure f = failure(Kind::NoEphemerisOnFlightDay);
        f.rover = rover;
        f.nav = std::move(nav.scans);
        return support::fail(std::move(f));
    }
    return nav;
}

// Every system the rover observes in a tenth of its records needs
// ephemerides. The share weighs observation records; the line names how many
// distinct satellites of the system the rover saw in the same epochs.
support::Result<void, JobFailure> check_constellations(const parsers::rinex::FileScan& rover,
                                                       const NavigationFiles& nav) {
    std::size_t total = 0;
    for (const auto& c : rover.systems)
        total += c.count;
    std::vector<MissingSystem> missing;
    for (const auto& c : rover.systems) {
        std::size_t nav_records = 0;
        for (const auto& scan : nav.scans)
            if (scan.coverage)
                nav_records += scan.coverage->count_system(c.letter);
        if (total != 0 && nav_records == 0 && c.count * 10 >= total) {
            std::size_t seen = 0;
            for (const auto& s : rover.satellites)
                if (s.letter == c.letter)
                    seen = s.count;
            missing.push_back({c.letter, seen});
        }
    }
    if (!missing.empty()) {
        JobFailure f = failure(Kind::ConstellationsMissing);
        f.missing = std::move(missing);
        f.nav = nav.scans;
        return support::fail(std::move(f));
    }
    return {};
}

}  // namespace

ObservationScans scan_observations(const PpkRequest& request) {
    parsers::rinex::ScanRequest rover;
    rover.period = true;
    rover.epochs = 20;
    parsers::rinex::ScanRequest base;
    base.period = true;
    base.header_values = true;
    return {parsers::rinex::scan_file(request.rover_obs, rover),
            parsers::rinex::scan_file(request.base_obs, base)};
}

support::Result<std::vector<NavFileScan>, JobFailure> check_inputs_belong_together(
    lib::AppContext& app, const PpkRequest& request, const ObservationScans& scans) {
    if (!scans.rover.period)
        return std::vector<NavFileScan>{};
    const Period& rover = *scans.rover.period;
    if (auto same = check_same_day(rover, scans.base.period); !same)
        return support::fail(std::move(same).error());
    auto nav = check_navigation_day(request, rover);
    if (!nav)
        return support::fail(std::move(nav).error());
    if (auto observed = check_constellations(scans.rover, *nav); !observed)
        return support::fail(std::move(observed).error());
    emit_progress(app, Stage::Validate,
                  fmt::format("Полёт: {} — {}", rover.first.format_datetime(),
                              rover.second.format_datetime()),
                  8.0f);
    return std::move(nav->scans);
}

support::Result<void, JobFailure> check_selected_systems_observed(
    const parsers::rinex::FileScan& rover, const PpkConfig& config) {
    if (rover.systems.empty())
        return {};
    auto observed = [&rover](char letter) {
        return std::any_of(rover.systems.begin(), rover.systems.end(),
                           [letter](const auto& s) { return s.letter == letter; });
    };
    std::vector<char> selected;
    for (SatelliteSystem system : config.systems) {
        const char letter = system_letter(system);
        if (std::find(selected.begin(), selected.end(), letter) == selected.end())
            selected.push_back(letter);
    }
    if (std::any_of(selected.begin(), selected.end(), observed))
        return {};
    JobFailure f = failure(Kind::SystemsNotObserved);
    f.selected = std::move(selected);
    for (const auto& s : rover.systems)
        f.observed.push_back(s.letter);
    return support::fail(std::move(f));
}

// Every input named, before any file is touched.
support::Result<void, JobFailure> check_inputs_named(const PpkRequest& request) {
    if (request.rover_obs.empty())
        return support::fail(failure(Kind::RoverNotChosen));
    if (request.base_obs.empty())
        return support::fail(failure(Kind::BaseNotChosen));
    if (request.nav_files.empty())
        return support::fail(failure(Kind::NavNotChosen));
    if (request.mrk_file.empty())
        return support::fail(failure(Kind::MrkNotChosen));
    // More than the engine's input list holds would overrun it.
    const std::size_t most = rtklib::safe::max_navigation_files();
    if (request.nav_files.size() > most) {
        JobFailure f = failure(Kind::TooManyNavFiles);
        f.count = request.nav_files.size();
        f.most = most;
        return support::fail(std::move(f));
    }
    return {};
}

// Rover, base, event file, then the navigation files in order.
support::Result<void, JobFailure> check_inputs_exist(const PpkRequest& request) {
    using Input = JobFailure::Input;
    const std::pair<Input, const std::string*> inputs[] = {{Input::Rover, &request.rover_obs},
                                                           {Input::Base, &request.base_obs},
                                                           {Input::Mrk, &request.mrk_file}};
    for (const auto& [input, path] : inputs)
        if (!path_exists(*path)) {
            JobFailure f = failure(Kind::InputMissing);
            f.input = input;
            f.path = *path;
            return support::fail(std::move(f));
        }
    for (const auto& path : request.nav_files)
        if (!path_exists(path)) {
            JobFailure f = failure(Kind::NavMissing);
            f.path = path;
            return support::fail(std::move(f));
        }
    return {};
}

support::Result<void, JobFailure> check_line_ends(const PpkRequest& request) {
    using Input = JobFailure::Input;
    std::vector<std::pair<Input, const std::string*>> inputs = {{Input::Rover, &request.rover_obs},
                                                                {Input::Base, &request.base_obs},
                                                                {Input::Mrk, &request.mrk_file}};
    for (const auto& path : request.nav_files)
        inputs.emplace_back(Input::Nav, &path);
    for (const auto& [input, path] : inputs) {
        const auto ends = support::read_line_ends(*path);
        if (ends && ends->kind == support::LineEndForm::Kind::Ambiguous) {
            JobFailure f = failure(Kind::LineEndsAmbiguous);
            f.input = input;
            f.path = *path;
            return support::fail(std::move(f));
        }
    }
    return {};
}

// The config table of the job, applied in its order; the first refusal wins.
support::Result<PpkConfig, JobFailure> job_config(const PpkRequest& request) {
    PpkConfig config;
    if (request.elevation_mask)
        config.elevation_mask = *request.elevation_mask;
    if (request.frequency_mode)
        config.frequency_mode = *request.frequency_mode;
    if (request.filter_type)
        config.filter_type = *request.filter_type;
    if (request.satellite_systems) {
        config.systems = parse_satellite_systems(*request.satellite_systems);
        if (config.systems.empty())
            return support::fail(failure(Kind::NoSystems));
    }
    if (request.glonass_ar)
        config.glonass_ar = *request.glonass_ar;
    if (request.base_station) {
        auto ecef = processing::coordinate::to_ecef(*request.base_station);
        if (!ecef) {
            JobFailure f = failure(Kind::BaseCoordinates);
            f.base_station = ecef.error();
            return support::fail(std::move(f));
        }
        config.base_position = *ecef;
        config.antenna_delta = {
            .east = 0.0, .north = 0.0, .up = request.base_station->antenna_height};
    }
    return config;
}

PpkRequest request_options(const PpkConfig& config) {
    PpkRequest request;
    request.elevation_mask = config.elevation_mask;
    request.frequency_mode = config.frequency_mode;
    request.filter_type = config.filter_type;
    std::vector<SystemLetter> letters;
    for (SatelliteSystem system : config.systems)
        for (SystemLetter letter :
             {SystemLetter::G, SystemLetter::R, SystemLetter::E, SystemLetter::C})
            if (parse_satellite_systems({letter}) == std::vector<SatelliteSystem>{system})
                letters.push_back(letter);
    request.satellite_systems = std::move(letters);
    request.glonass_ar = config.glonass_ar;
    return request;
}

std::vector<SatelliteSystem> parse_satellite_systems(const std::vector<SystemLetter>& letters) {
    std::vector<SatelliteSystem> systems;
    for (SystemLetter letter : letters) {
        switch (letter) {
            case SystemLetter::G:
                systems.push_back(SatelliteSystem::GPS);
                break;
            case SystemLetter::R:
                systems.push_back(SatelliteSystem::GLONASS);
                break;
            case SystemLetter::E:
                systems.push_back(SatelliteSystem::Galileo);
                break;
            case SystemLetter::C:
                systems.push_back(SatelliteSystem::BeiDou);
                break;
            case SystemLetter::Other:
                break;
        }
    }
    return systems;
}

}  // namespace commands::ppk
