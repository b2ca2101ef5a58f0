#include "commands/processing.hpp"

namespace commands::processing {

support::Result<PpkResult, std::string> run_ppk(lib::AppContext&, const PpkRequest&) {
    return support::fail(std::string("not built yet"));
}
support::Result<MrkResult, std::string> parse_mrk(const std::string&) {
    return support::fail(std::string("not built yet"));
}
support::Result<FileValidation, std::string> validate_file(const std::string&) {
    return support::fail(std::string("not built yet"));
}

void register_commands(lib::CommandTable& table) {
    table.add(lib::make_row<PpkRequest>("run_ppk", lib::Runs::async, {"request"},
                                        [](lib::AppContext& app, PpkRequest request) { return run_ppk(app, request); }));
    table.add(lib::make_row<std::string>("validate_file", lib::Runs::sync, {"path"},
                                         [](std::string path) { return validate_file(path); }));
    table.add(lib::make_row<std::string>("parse_mrk", lib::Runs::sync, {"path"},
                                         [](std::string path) { return parse_mrk(path); }));
}

}  // namespace commands::processing
