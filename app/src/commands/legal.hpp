#pragma once
// The end-user agreement and the legal notices: the commands eula_state,
// eula_accept and legal_notices, the reading of the legal texts from the
// resource folder and the acceptance record "eula-accepted.json" in the
// per-user data folder. The record holds the digest of the accepted text, so a
// changed agreement is shown again.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "lib/app_context.hpp"
#include "lib/json_record.hpp"
#include "support/result.hpp"

namespace lib {
class CommandTable;
}

namespace commands::legal {

inline constexpr std::string_view kEulaFile = "EULA-ru.txt";
inline constexpr std::string_view kThirdPartyFile = "THIRD-PARTY.md";
inline constexpr std::string_view kRtklibLicenseFile = "RTKLIB-LICENSE.txt";
inline constexpr std::string_view kAcceptanceFile = "eula-accepted.json";

struct EulaState {
    bool accepted = false;
    std::string text;
};

struct LegalNotices {
    std::string version;
    std::string third_party;
    std::string rtklib_license;
    std::string eula;
};

struct Acceptance {
    std::string text_hash;
    std::string accepted_at;
    std::string app_version;
};

// The text that stands in for a resource text that cannot be read.
std::string not_found_text(std::string_view file_name);

// The named file of the resource folder as UTF-8 text, or the not-found text.
std::string read_resource(const lib::AppContext& app, std::string_view file_name);

// The data folder joined with "eula-accepted.json"; none without a data folder.
std::optional<std::filesystem::path> acceptance_path(const lib::AppContext& app);

// SHA-256 of the text's bytes as 64 lower-case hexadecimal characters.
std::string text_hash(std::string_view text);

// A UTC moment as RFC 3339: seconds, then the fewest of 3, 6 or 9 fraction
// digits that show it exactly (none when zero), then "+00:00".
std::string rfc3339_utc(std::chrono::sys_time<std::chrono::nanoseconds> moment);

// The record as written to the file: five lines, two-space indent, no final
// line break.
std::string acceptance_text(const Acceptance& record);

// Reads the record: one JSON object (each field once, as a string; other keys
// ignored) or an array of exactly three strings, optionally surrounded by JSON
// whitespace. The error text is never shown.
support::Result<Acceptance, std::string> parse_acceptance(std::string_view text);

// Removes what a killed eula_accept left beside the record (its temporary
// file); called once at start. Errors are ignored.
void remove_leftovers(const lib::AppContext& app);

EulaState eula_state(const lib::AppContext& app);
// Why the acceptance was not recorded; display_text gives the text.
struct AcceptFailure {
    enum class Kind {
        NoDataFolder,
        FolderNotCreated,  // detail: the system's text
        NotWritten,        // detail: the writer's text
    };
    Kind kind = Kind::NoDataFolder;
    std::string detail;
};

// The Russian text the page shows for a failure.
std::string display_text(const AcceptFailure& failure);

// Writes the acceptance record of the agreement the program ships.
support::Result<void, AcceptFailure> eula_accept(const lib::AppContext& app);
LegalNotices legal_notices(const lib::AppContext& app);

// The three commands' rows of the command table.
void register_commands(lib::CommandTable& table);

}  // namespace commands::legal

template <>
struct lib::json_record::Record<commands::legal::EulaState> {
    static constexpr std::string_view expecting = "struct EulaState";
    static constexpr auto fields =
        std::make_tuple(field("accepted", &commands::legal::EulaState::accepted),
                        field("text", &commands::legal::EulaState::text));
};

template <>
struct lib::json_record::Record<commands::legal::LegalNotices> {
    static constexpr std::string_view expecting = "struct LegalNotices";
    static constexpr auto fields =
        std::make_tuple(field("version", &commands::legal::LegalNotices::version),
                        field("third_party", &commands::legal::LegalNotices::third_party),
                        field("rtklib_license", &commands::legal::LegalNotices::rtklib_license),
                        field("eula", &commands::legal::LegalNotices::eula));
};

template <>
struct lib::json_record::Record<commands::legal::Acceptance> {
    static constexpr std::string_view expecting = "struct Acceptance";
    static constexpr auto fields =
        std::make_tuple(field("text_hash", &commands::legal::Acceptance::text_hash),
                        field("accepted_at", &commands::legal::Acceptance::accepted_at),
                        field("app_version", &commands::legal::Acceptance::app_version));
};
