#pragma once
// Quick scans of RINEX observation and navigation files: recording period,
// observed systems, navigation coverage, the base station's header values.
// One pass over a file yields all of them (scan_file), holding no more of the
// file than its longest line. They never fail with a message: an unreadable
// file gives the empty result.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "models/frame.hpp"

namespace parsers::rinex {

// A date and time as the file writes it; whole seconds, no range checks.
struct RinexEpoch {
    std::uint32_t year = 0;  // full year
    std::uint32_t month = 0;
    std::uint32_t day = 0;
    std::uint32_t hour = 0;
    std::uint32_t minute = 0;
    std::uint32_t second = 0;

    std::string format_date() const;      // 2024-01-05
    std::string format_datetime() const;  // 2024-01-05 08:30:12

    auto operator<=>(const RinexEpoch&) const = default;
};

struct Day {
    std::uint32_t year = 0;
    std::uint32_t month = 0;
    std::uint32_t day = 0;

    bool operator==(const Day&) const = default;
};

struct DayCount {
    Day day;
    std::size_t count = 0;
};

struct SystemCount {
    char letter = 0;
    std::size_t count = 0;

    bool operator==(const SystemCount&) const = default;
};

// What one navigation file covers; exists only with at least one record.
struct NavCoverage {
    std::vector<DayCount> day_counts;        // in order of first appearance
    std::vector<SystemCount> system_counts;  // in order of first appearance
    RinexEpoch first_epoch;
    RinexEpoch last_epoch;
    std::size_t total_records = 0;

    static std::string format_day(Day day);
    std::size_t count_system(char letter) const;
    std::size_t count_on(Day day) const;
    // The day with most records; on a tie the one met latest in the file.
    std::optional<Day> dominant_day() const;
    // Letters of system_counts, ascending.
    std::vector<char> systems() const;
};

// What a pass over the file looks for; anything not asked for is not examined.
struct ScanRequest {
    bool period = false;                // TIME OF FIRST OBS and TIME OF LAST OBS
    std::optional<std::size_t> epochs;  // satellite lines of the first N epochs
    bool navigation = false;            // navigation records per day and system
    bool header_values = false;         // APPROX POSITION XYZ, ANTENNA: DELTA H/E/N
    // The first line decides instead: the period for "OBSERVATION DATA", else
    // the navigation records for "NAV DATA" or "GNSS NAV".
    bool by_file_type = false;
};

// The base station's position and antenna offset as its header gives them.
// Lines are read as text with invalid UTF-8 replaced, so these do not need a
// readable file; the label is the text after byte 60, and the header ends
// with a label holding "END OF HEADER".
struct HeaderValues {
    // The first APPROX POSITION XYZ line whose first three numbers lie
    // further than 1 m from the earth's centre.
    std::optional<models::frame::Ecef> approx_position;
    // The first ANTENNA: DELTA H/E/N line whose first three numbers are each
    // below 100 in magnitude; the file writes height, east, north.
    std::optional<models::frame::Enu> antenna_delta;
};

// What one pass found. Everything but header_values needs the whole file
// readable as UTF-8 and is empty otherwise.
struct FileScan {
    // Opened, read to its end, valid UTF-8 throughout. Only looked for when
    // something asked needs it: false for header values alone, and for
    // by_file_type when the first line names neither kind.
    bool readable = false;
    // Up to the first LF, a CR right before it dropped; the whole text without LF.
    std::string first_line;
    std::optional<std::pair<RinexEpoch, RinexEpoch>> period;  // read_obs_time_range
    std::vector<SystemCount> systems;                         // read_obs_systems
    std::vector<SystemCount> satellites;                      // read_obs_satellites
    std::optional<NavCoverage> navigation;                    // read_nav_coverage
    HeaderValues header_values;
};

// One pass over the file for what the request asks. Only the lines that carry
// it are looked at; the rest of the file is only checked to be UTF-8 (and is
// not read at all when nothing asked for needs that).
FileScan scan_file(const std::filesystem::path& path, const ScanRequest& request);

// "GPS", "ГЛОНАСС", ... or "неизвестная система".
std::string_view system_name(char letter);

// TIME OF FIRST OBS and TIME OF LAST OBS of the header; last is the first
// epoch when the header has no readable last one.
std::optional<std::pair<RinexEpoch, RinexEpoch>> read_obs_time_range(
    const std::filesystem::path& path);

// Satellite lines per system letter in the first `epochs` RINEX 3 epochs,
// sorted by letter.
std::vector<SystemCount> read_obs_systems(const std::filesystem::path& path, std::size_t epochs);

// Distinct satellites (a line's first three bytes, "G05") per system letter in
// the same epochs as read_obs_systems, sorted by letter.
std::vector<SystemCount> read_obs_satellites(const std::filesystem::path& path, std::size_t epochs);

std::optional<NavCoverage> read_nav_coverage(const std::filesystem::path& path);

// Tokens of a header epoch line: year month day hour minute seconds ...
std::optional<RinexEpoch> parse_epoch_fields(std::span<const std::string_view> tokens);

// Epoch of a navigation record's first line, RINEX 3 (letter first) or
// RINEX 2 (digit first) columns.
std::optional<RinexEpoch> parse_nav_record_epoch(std::string_view line);

// The finite numbers among the white-space separated tokens of the line.
std::vector<double> parse_header_triple(std::string_view line);

// Bytes [start, end) of the line, trimmed, as an unsigned number.
std::optional<std::uint32_t> column(std::string_view line, std::size_t start, std::size_t end);

}  // namespace parsers::rinex
