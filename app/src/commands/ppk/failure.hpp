#pragma once
// Why a job stopped, as a value, and the Russian texts the page shows for it.

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "commands/ppk/records.hpp"
#include "models/base_station.hpp"
#include "parsers/rinex.hpp"
#include "rtklib/safe.hpp"

namespace commands::ppk {

// One navigation file as the job's checks saw it.
struct NavFileScan {
    std::string name;                                     // the last path component
    std::optional<parsers::rinex::NavCoverage> coverage;  // none when unreadable
};

// A system the rover observes that no navigation file has ephemerides for.
struct MissingSystem {
    char letter = 'G';
    std::size_t seen = 0;  // distinct satellites of it in the rover's first epochs
};

using ObservationPeriod = std::pair<parsers::rinex::RinexEpoch, parsers::rinex::RinexEpoch>;

// Why a job stopped, with what the text names; display_text gives the text.
struct JobFailure {
    enum class Kind {
        RoverNotChosen,
        BaseNotChosen,
        NavNotChosen,
        MrkNotChosen,
        TooManyNavFiles,         // count, most
        InputMissing,            // input, path
        NavMissing,              // path
        DaysDiffer,              // rover, base
        NoEphemerisOnFlightDay,  // rover, nav
        ConstellationsMissing,   // missing, nav
        MrkUnreadable,           // detail: the system's text
        MrkMalformed,            // mrk
        NoSystems,
        SystemsNotObserved,  // selected, observed
        BaseCoordinates,     // base_station
        EngineThread,        // detail: what the worker threw
        Engine,              // engine
        NoCameraOnTrajectory,
        LineEndsAmbiguous,  // input, path
    };
    enum class Input { Rover, Base, Mrk, Nav };

    Kind kind = Kind::RoverNotChosen;
    Input input = Input::Rover;
    std::string path;
    std::size_t count = 0;
    std::size_t most = 0;
    ObservationPeriod rover{};
    ObservationPeriod base{};
    std::vector<NavFileScan> nav;
    std::vector<MissingSystem> missing;
    // The letters of the systems the request selects and of those the rover
    // observes in its first epochs, each once.
    std::vector<char> selected;
    std::vector<char> observed;
    std::optional<models::event_mark::MrkError> mrk;
    std::optional<models::base_station::BaseStationError> base_station;
    std::optional<rtklib::safe::RtklibError> engine;
    std::string detail;
};

// A failure of the kind, with nothing more to name.
JobFailure failure(JobFailure::Kind kind);

// The Russian text the page shows for a failure.
std::string display_text(const JobFailure& failure);

// detail: lines that name what the diagnosis is about (the files without
// observations), placed before the log's line.
std::string format_rtklib_failure(const std::vector<rtklib::safe::RtklibDiagnostic>& diagnostics,
                                  const std::string& log_path, std::string_view detail = {});

}  // namespace commands::ppk
