#include "commands/export.hpp"

namespace commands::exporting {

support::Result<std::string, std::string> export_csv(const ExportRequest&) {
    return support::fail(std::string("not built yet"));
}

std::string to_cp1251(std::string_view utf8) { return std::string(utf8); }

void register_commands(lib::CommandTable& table) {
    table.add(lib::make_row<ExportRequest>("export_csv", lib::Runs::sync, {"request"},
                                           [](ExportRequest request) { return export_csv(request); }));
}

}  // namespace commands::exporting
