#pragma once
// Reader of DJI camera event files (Timestamp.MRK), in the timestamp layout
// (tab-separated, values labelled ",Lat") and the legacy layout
// (whitespace-separated, ECEF and image name). Stateless; any thread.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/event_mark.hpp"
#include "support/result.hpp"

namespace parsers::mrk {

using models::event_mark::EventMark;
using models::event_mark::MrkError;
using models::event_mark::MrkMetadata;
using models::event_mark::MrkParseResult;

// Reads the whole file as UTF-8; a read failure or bytes that are not UTF-8
// give MrkError Io, anything else is parse_mrk_full of the text.
support::Result<MrkParseResult, MrkError> parse_mrk(const std::filesystem::path& path);

// parse_mrk_full, marks only.
support::Result<std::vector<EventMark>, MrkError> parse_mrk_content(std::string_view text);

// Parse or Empty, never Io; no partial result on error.
support::Result<MrkParseResult, MrkError> parse_mrk_full(std::string_view text);

// One data line to a mark, or the message of the line's Parse error.
support::Result<EventMark, std::string> parse_timestamp_line(std::string_view line);
support::Result<EventMark, std::string> parse_legacy_line(std::string_view line);

// "12.5,Lat", "12.5 , Lat" and "12.5" read as 12.5 for the label "Lat";
// "12.5,Lon" does not.
std::optional<double> parse_labeled_value(std::string_view field, std::string_view label);

// As parse_labeled_value with the label "Q", for an unsigned number.
std::optional<std::uint32_t> parse_labeled_u32(std::string_view field);

// "a, b, c": the pieces that read as numbers, in order; missing ones are 0.0.
std::array<double, 3> parse_std_dev(std::string_view field);

// Applies one "#" header line (already trimmed) to the metadata; never fails.
void apply_header_line(std::string_view line, MrkMetadata& metadata);

}  // namespace parsers::mrk
