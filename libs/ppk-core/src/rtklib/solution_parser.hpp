#pragma once
// Reader of the engine's .pos solution files.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "models/result.hpp"
#include "support/result.hpp"

namespace rtklib::solution_parser {

using models::result::TrajectoryPoint;

struct SolutionParseError {
    enum class Kind { Io, InvalidFormat };
    Kind kind = Kind::Io;
    std::string message;     // Io: the system's text; InvalidFormat: the line's message
    std::uint32_t line = 0;  // InvalidFormat: 1-based physical line
};

// "Failed to read solution file: {}" or "Invalid solution format at line {}: {}".
std::string display_text(const SolutionParseError& e);

// What a last line without its line end means. A text may simply stop after
// its last line; the engine ends every line it writes, so in its own output
// such a line is the end of a file that was cut.
enum class LastLine { MayLackEnd, MustEnd };

// The message of the InvalidFormat error for a cut last line under MustEnd.
inline constexpr std::string_view cut_line_text = "the line has no line end (the file was cut)";

support::Result<std::vector<TrajectoryPoint>, SolutionParseError> parse_pos_file(
    const std::filesystem::path& path, LastLine last = LastLine::MayLackEnd);

support::Result<std::vector<TrajectoryPoint>, SolutionParseError> parse_pos_content(
    std::string_view text, LastLine last = LastLine::MayLackEnd);

// Calendar date and time (GPST) to GPS week and seconds of week.
std::optional<std::pair<std::uint32_t, double>> parse_calendar_time(std::string_view date,
                                                                    std::string_view time);

}  // namespace rtklib::solution_parser
