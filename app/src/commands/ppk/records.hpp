#pragma once
// The records the PPK commands exchange with the page, and their words.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "lib/app_context.hpp"
#include "lib/json_record.hpp"
#include "models/base_station.hpp"
#include "models/config.hpp"
#include "models/event_mark.hpp"
#include "models/result.hpp"
#include "rtklib/safe.hpp"

namespace commands::ppk {

using models::base_station::BaseCoordinates;
using models::base_station::BaseStation;

// A system letter of the request. A letter the program does not offer is read
// as Other and dropped, like a repeat of none.
enum class SystemLetter { G, R, E, C, Other };

// The argument `request` of run_ppk.
struct PpkRequest {
    std::string rover_obs;
    std::string base_obs;
    std::vector<std::string> nav_files;
    std::string mrk_file;
    std::optional<double> elevation_mask;
    std::optional<models::config::FrequencyMode> frequency_mode;
    std::optional<models::config::FilterType> filter_type;
    std::optional<std::vector<SystemLetter>> satellite_systems;
    std::optional<models::config::GlonassAr> glonass_ar;
    std::optional<BaseStation> base_station;
};

// One camera position; written in PpkResult, read back in ExportRequest.
struct CameraPosEntry {
    std::uint32_t index = 0;  // 1-based position of the mark in the MRK file
    std::string filename;
    double latitude = 0.0;
    double longitude = 0.0;
    double height = 0.0;
    double std_n = 0.0;
    double std_e = 0.0;
    double std_d = 0.0;
    models::result::FixQuality fix_quality = models::result::FixQuality::None;
    std::optional<double> yaw;
    std::optional<double> pitch;
    std::optional<double> roll;
};

struct StatsEntry {
    std::uint32_t total_epochs = 0;
    std::uint32_t fix_count = 0;
    std::uint32_t float_count = 0;
    std::uint32_t single_count = 0;
    double fix_rate = 0.0;
    double rms_horizontal = 0.0;
    double rms_vertical = 0.0;
    std::uint32_t camera_count = 0;
};

struct BaseReport {
    std::optional<double> latitude;
    std::optional<double> longitude;
    std::optional<double> height;
    rtklib::safe::BaseSource position_source = rtklib::safe::BaseSource::Averaged;
    double antenna_height = 0.0;
    rtklib::safe::BaseSource antenna_source = rtklib::safe::BaseSource::None;
    std::optional<double> header_latitude;
    std::optional<double> header_longitude;
    std::optional<double> header_height;
};

struct PpkResult {
    std::vector<CameraPosEntry> camera_positions;
    StatsEntry statistics;
    BaseReport base;
};

struct MrkEntry {
    std::uint32_t index = 0;  // the mark's own number in the MRK file
    std::string filename;
    double latitude = 0.0;
    double longitude = 0.0;
    double height = 0.0;
    double std_n = 0.0;
    double std_e = 0.0;
    double std_d = 0.0;
    std::optional<std::uint32_t> satellites;
};

struct MrkResult {
    std::uint64_t count = 0;
    std::vector<MrkEntry> marks;
    std::string model;
    std::optional<std::string> camera;
    std::optional<std::string> firmware;
};

// What validate_file recognised a file as.
enum class FileType { RinexObs, RinexNav, Mrk, Unknown };

struct FileValidation {
    bool valid = false;
    FileType file_type = FileType::Unknown;
    std::string info;
    std::vector<std::string> warnings;
};

// The job's stages, in their order.
enum class Stage { Validate, Parse, Rtklib, Interpolation, Done };

// The event of the job's progress and its payload.
inline constexpr std::string_view kProgressEvent = "ppk:progress";
struct PpkProgress {
    Stage stage = Stage::Validate;
    float percent = 0.0f;
    std::string message;
};

// Sends "ppk:progress" (the checks and the job both report).
void emit_progress(lib::AppContext& app, Stage stage, std::string_view message, float percent);

}  // namespace commands::ppk

namespace lib::json_record {

namespace cp = commands::ppk;
namespace mb = models::base_station;

// The words of the vocabularies the page receives.
template <>
struct Words<models::result::FixQuality> {
    using E = models::result::FixQuality;
    static constexpr std::string_view expecting = "enum FixQuality";
    // The export request carries the positions back and reads no quality.
    static constexpr E fallback = E::None;
    static inline const std::array<std::pair<E, std::string_view>, 5> words{{
        {E::Fix, models::result::display_text(E::Fix)},
        {E::Float, models::result::display_text(E::Float)},
        {E::Single, models::result::display_text(E::Single)},
        {E::DGPS, models::result::display_text(E::DGPS)},
        {E::None, models::result::display_text(E::None)},
    }};
};

// Where the base's position and antenna height came from.
template <>
struct Words<rtklib::safe::BaseSource> {
    using E = rtklib::safe::BaseSource;
    static constexpr std::string_view expecting = "enum BaseSource";
    static constexpr std::array<std::pair<E, std::string_view>, 4> words{{
        {E::Manual, "manual"},
        {E::RinexHeader, "rinex_header"},
        {E::Averaged, "averaged"},
        {E::None, "none"},
    }};
};

// The request's option words. The page offers only these; any other string
// reads as the option's default (the engine configuration's), as it always has.
template <>
struct Words<models::config::FrequencyMode> {
    using E = models::config::FrequencyMode;
    static constexpr std::string_view expecting = "enum FrequencyMode";
    static inline const E fallback = models::config::PpkConfig{}.frequency_mode;
    static inline const std::array<std::pair<E, std::string_view>, 3> words{{
        {E::L1, "L1"},
        {E::L1L2, "L1L2"},
        {E::L1L2L5, "L1L2L5"},
    }};
};

template <>
struct Words<models::config::FilterType> {
    using E = models::config::FilterType;
    static constexpr std::string_view expecting = "enum FilterType";
    static inline const E fallback = models::config::PpkConfig{}.filter_type;
    static inline const std::array<std::pair<E, std::string_view>, 3> words{{
        {E::Forward, "forward"},
        {E::Backward, "backward"},
        {E::Combined, "combined"},
    }};
};

template <>
struct Words<models::config::GlonassAr> {
    using E = models::config::GlonassAr;
    static constexpr std::string_view expecting = "enum GlonassAr";
    static inline const E fallback = models::config::PpkConfig{}.glonass_ar;
    static inline const std::array<std::pair<E, std::string_view>, 4> words{{
        {E::Off, "off"},
        {E::On, "on"},
        {E::Autocal, "autocal"},
        {E::FixAndHold, "fixhold"},
    }};
};

// Other has no word: the page's type lists the four letters alone.
template <>
struct Words<cp::SystemLetter> {
    using E = cp::SystemLetter;
    static constexpr std::string_view expecting = "enum SystemLetter";
    static constexpr E fallback = E::Other;
    static inline const std::array<std::pair<E, std::string_view>, 4> words{{
        {E::G, "G"},
        {E::R, "R"},
        {E::E, "E"},
        {E::C, "C"},
    }};
};

template <>
struct Words<cp::Stage> {
    using E = cp::Stage;
    static constexpr std::string_view expecting = "enum PpkStage";
    static constexpr std::array<std::pair<E, std::string_view>, 5> words{{
        {E::Validate, "validate"},
        {E::Parse, "parse"},
        {E::Rtklib, "rtklib"},
        {E::Interpolation, "interpolation"},
        {E::Done, "done"},
    }};
};

template <>
struct Words<cp::FileType> {
    using E = cp::FileType;
    static constexpr std::string_view expecting = "enum FileType";
    static constexpr std::array<std::pair<E, std::string_view>, 4> words{{
        {E::RinexObs, "RINEX OBS"},
        {E::RinexNav, "RINEX NAV"},
        {E::Mrk, "MRK"},
        {E::Unknown, "unknown"},
    }};
};

template <>
struct Record<cp::PpkRequest> {
    static constexpr std::string_view expecting = "struct PpkRequest";
    static constexpr auto fields =
        std::make_tuple(field("rover_obs", &cp::PpkRequest::rover_obs),
                        field("base_obs", &cp::PpkRequest::base_obs),
                        field("nav_files", &cp::PpkRequest::nav_files),
                        field("mrk_file", &cp::PpkRequest::mrk_file),
                        field("elevation_mask", &cp::PpkRequest::elevation_mask),
                        field("frequency_mode", &cp::PpkRequest::frequency_mode),
                        field("filter_type", &cp::PpkRequest::filter_type),
                        field("satellite_systems", &cp::PpkRequest::satellite_systems),
                        field("glonass_ar", &cp::PpkRequest::glonass_ar),
                        field("base_station", &cp::PpkRequest::base_station));
};

template <>
struct Record<mb::BaseStation> {
    static constexpr std::string_view expecting = "struct BaseStation";
    static constexpr auto fields =
        std::make_tuple(field("coordinates", &mb::BaseStation::coordinates),
                        defaulted("antenna_height", &mb::BaseStation::antenna_height));
};

template <>
struct Tagged<mb::BaseCoordinates> {
    static constexpr std::string_view expecting = "internally tagged enum BaseCoordinates";
    static constexpr std::string_view tag_key = "format";
    static constexpr std::string_view tags[] = {"geodetic", "ecef"};
};

template <>
struct Record<mb::Geodetic> {
    static constexpr std::string_view expecting = "struct variant BaseCoordinates::Geodetic";
    static constexpr auto fields =
        std::make_tuple(field("lat", &mb::Geodetic::lat), field("lon", &mb::Geodetic::lon),
                        field("height", &mb::Geodetic::height));
};

template <>
struct Record<mb::Ecef> {
    static constexpr std::string_view expecting = "struct variant BaseCoordinates::Ecef";
    static constexpr auto fields = std::make_tuple(
        field("x", &mb::Ecef::x), field("y", &mb::Ecef::y), field("z", &mb::Ecef::z));
};

template <>
struct Record<cp::CameraPosEntry> {
    using R = cp::CameraPosEntry;
    static constexpr std::string_view expecting = "struct CameraPosEntry";
    static constexpr auto fields = std::make_tuple(
        field("index", &R::index), field("filename", &R::filename), field("latitude", &R::latitude),
        field("longitude", &R::longitude), field("height", &R::height), field("std_n", &R::std_n),
        field("std_e", &R::std_e), field("std_d", &R::std_d), field("fix_quality", &R::fix_quality),
        defaulted("yaw", &R::yaw), defaulted("pitch", &R::pitch), defaulted("roll", &R::roll));
};

template <>
struct Record<cp::StatsEntry> {
    using R = cp::StatsEntry;
    static constexpr std::string_view expecting = "struct StatsEntry";
    static constexpr auto fields = std::make_tuple(
        field("total_epochs", &R::total_epochs), field("fix_count", &R::fix_count),
        field("float_count", &R::float_count), field("single_count", &R::single_count),
        field("fix_rate", &R::fix_rate), field("rms_horizontal", &R::rms_horizontal),
        field("rms_vertical", &R::rms_vertical), field("camera_count", &R::camera_count));
};

template <>
struct Record<cp::BaseReport> {
    using R = cp::BaseReport;
    static constexpr std::string_view expecting = "struct BaseReport";
    static constexpr auto fields = std::make_tuple(
        field("latitude", &R::latitude), field("longitude", &R::longitude),
        field("height", &R::height), field("position_source", &R::position_source),
        field("antenna_height", &R::antenna_height), field("antenna_source", &R::antenna_source),
        field("header_latitude", &R::header_latitude),
        field("header_longitude", &R::header_longitude), field("header_height", &R::header_height));
};

template <>
struct Record<cp::PpkResult> {
    using R = cp::PpkResult;
    static constexpr std::string_view expecting = "struct PpkResult";
    static constexpr auto fields =
        std::make_tuple(field("camera_positions", &R::camera_positions),
                        field("statistics", &R::statistics), field("base", &R::base));
};

template <>
struct Record<cp::MrkEntry> {
    using R = cp::MrkEntry;
    static constexpr std::string_view expecting = "struct MrkEntry";
    static constexpr auto fields = std::make_tuple(
        field("index", &R::index), field("filename", &R::filename), field("latitude", &R::latitude),
        field("longitude", &R::longitude), field("height", &R::height), field("std_n", &R::std_n),
        field("std_e", &R::std_e), field("std_d", &R::std_d), field("satellites", &R::satellites));
};

template <>
struct Record<cp::MrkResult> {
    using R = cp::MrkResult;
    static constexpr std::string_view expecting = "struct MrkResult";
    static constexpr auto fields = std::make_tuple(
        field("count", &R::count), field("marks", &R::marks), field("model", &R::model),
        field("camera", &R::camera), field("firmware", &R::firmware));
};

template <>
struct Record<cp::FileValidation> {
    using R = cp::FileValidation;
    static constexpr std::string_view expecting = "struct FileValidation";
    static constexpr auto fields =
        std::make_tuple(field("valid", &R::valid), field("file_type", &R::file_type),
                        field("info", &R::info), field("warnings", &R::warnings));
};

template <>
struct Record<cp::PpkProgress> {
    using R = cp::PpkProgress;
    static constexpr std::string_view expecting = "struct PpkProgress";
    static constexpr auto fields = std::make_tuple(
        field("stage", &R::stage), field("percent", &R::percent), field("message", &R::message));
};

}  // namespace lib::json_record
