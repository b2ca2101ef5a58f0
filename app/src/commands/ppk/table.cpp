#include "commands/ppk/table.hpp"

#include "commands/ppk/files.hpp"
#include "commands/ppk/job.hpp"
#include "lib/command_table.hpp"

namespace commands::ppk {

void register_commands(lib::CommandTable& table) {
    table.add(lib::make_row<PpkRequest>(
        "run_ppk", lib::Runs::async, {"request"},
        [](lib::AppContext& app, PpkRequest request) { return run_ppk(app, request); }));
    table.add(lib::make_row<std::string>("validate_file", lib::Runs::sync, {"path"},
                                         [](std::string path) { return validate_file(path); }));
    table.add(lib::make_row<std::string>("parse_mrk", lib::Runs::sync, {"path"},
                                         [](std::string path) { return parse_mrk(path); }));
    table.add_event<PpkProgress>(std::string(kProgressEvent));
}

}  // namespace commands::ppk
