#pragma once
// Records of a DJI camera event file (Timestamp.MRK): the shutter events, the
// header values and the drone model they name.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "models/frame.hpp"

namespace models::event_mark {

// One shutter event.
struct EventMark {
    std::uint32_t index = 0;  // as the file writes it, not the position in the list
    std::uint32_t gps_week = 0;
    double gps_tow = 0.0;   // GPS seconds of week
    double latitude = 0.0;  // navigation position of the receiver, degrees
    double longitude = 0.0;
    double height = 0.0;  // ellipsoidal, metres
    double std_n = 0.0;   // metres; 0.0 when the file gives none
    double std_e = 0.0;
    double std_d = 0.0;
    // Offset of the camera from the receiver, metres; the file writes it
    // north, east, vertical (up = -vertical). Timestamp layout only, and only
    // when all three read.
    std::optional<models::frame::Enu> camera_offset;
    // Legacy layout only (always present there).
    std::optional<models::frame::Ecef> ecef;
    std::optional<std::string> filename;
    // Legacy field 13, or the timestamp layout's value labelled "Q".
    std::optional<std::uint32_t> satellites;
    // Legacy field 14.
    std::optional<double> legacy_extra;
};

// Values of the recognised "#" header keys; a later line with the same key
// replaces the earlier value.
struct MrkMetadata {
    std::optional<std::array<double, 3>> lever_arm;  // x, y, z
    std::optional<std::string> file_version;
    std::optional<std::string> firmware_version;
    std::optional<std::string> camera_model_name;
    std::optional<std::string> gps_datum;
};

enum class DjiModel {
    Phantom4Rtk,
    Matrice300Rtk,
    Matrice350Rtk,  // no camera name selects it
    Matrice400,
    Matrice4,
    Mavic3Enterprise,
    Mavic3Multispectral,
    ZenmuseL2,
    ZenmuseL3,
    Unknown,
};

// "Phantom 4 RTK", ..., "Unknown DJI Model".
std::string_view display_name(DjiModel model);

// The model named by the header's camera model name: the upper-cased name is
// tested for FC6310, FC8382, FC8482, FC9100, ZENMUSE L2, ZENMUSE L3,
// ZENMUSE H30, ZENMUSE P1, ZENMUSE H20 in this order, the first contained one
// deciding; Unknown without a name or without a match.
DjiModel detect_model(const std::optional<std::string>& camera_model_name);

struct MrkParseResult {
    MrkMetadata metadata;
    std::vector<EventMark> marks;  // in file order, never empty
    DjiModel model = DjiModel::Unknown;
};

struct MrkError {
    enum class Kind { Io, Parse, Empty };
    Kind kind = Kind::Empty;
    std::size_t line = 0;  // Parse: 1-based line number in the file
    std::string message;   // Io: the system's error text; Parse: what failed

    static MrkError io(std::string system_text) {
        return MrkError{Kind::Io, 0, std::move(system_text)};
    }
    static MrkError parse(std::size_t line, std::string message) {
        return MrkError{Kind::Parse, line, std::move(message)};
    }
    static MrkError empty() { return MrkError{Kind::Empty, 0, {}}; }
};

// "Failed to read MRK file: {}", "Failed to parse line {}: {}", "Empty MRK file".
std::string display_text(const MrkError& e);

}  // namespace models::event_mark
