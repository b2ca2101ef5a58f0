#pragma once
// The CSV export of camera positions (export_csv).

#include <string>
#include <string_view>
#include <vector>

#include "commands/ppk/records.hpp"
#include "lib/command_table.hpp"
#include "support/result.hpp"

namespace commands::exporting {

using commands::ppk::CameraPosEntry;

// The argument `request` of export_csv.
struct ExportRequest {
    std::string path;
    std::vector<CameraPosEntry> positions;
};

// Why an export wrote nothing, with the system's text where there is one;
// display_text gives the text.
struct ExportFailure {
    enum class Kind {
        NoPositions,
        WriteFailed,  // detail: the system's text; the file was opened
        NotCreated,   // detail: the system's text
    };
    Kind kind = Kind::NoPositions;
    std::string detail;
};

// The Russian text the page shows for a failure.
std::string display_text(const ExportFailure& failure);

// Writes the CSV file; answers the Russian success message.
support::Result<std::string, ExportFailure> export_csv(const ExportRequest& request);

// The text in Windows-1251 (Cyrillic); characters outside it become '?'.
std::string to_cp1251(std::string_view utf8);

// Adds export_csv to the table.
void register_commands(lib::CommandTable& table);

}  // namespace commands::exporting

namespace lib::json_record {

template <>
struct Record<commands::exporting::ExportRequest> {
    using R = commands::exporting::ExportRequest;
    static constexpr std::string_view expecting = "struct ExportRequest";
    static constexpr auto fields =
        std::make_tuple(field("path", &R::path), field("positions", &R::positions));
};

}  // namespace lib::json_record
