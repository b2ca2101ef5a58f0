#include "commands/offline_maps/table.hpp"

#include <string>
#include <vector>

#include "commands/offline_maps/download.hpp"
#include "commands/offline_maps/import.hpp"
#include "commands/offline_maps/state.hpp"
#include "lib/command_table.hpp"

namespace commands::offline_maps {

void register_commands(lib::CommandTable& table) {
    using lib::make_row;
    using lib::Runs;
    table.add(make_row<>("maps_state", Runs::sync, {}, [](Maps& m) { return maps_state(m); }));
    table.add(make_row<std::string>("maps_remove", Runs::sync, {"id"},
                                    [](Maps& m, std::string id) { return maps_remove(m, id); }));
    table.add(make_row<std::string>("maps_cancel", Runs::sync, {"id"},
                                    [](Maps& m, std::string id) { return maps_cancel(m, id); }));
    // The download reaches the application handle (for its progress events)
    // through the maps state, which holds it.
    table.add(make_row<std::string>("maps_download", Runs::async, {"id"},
                                    [](Maps& m, std::string id) { return maps_download(m, id); }));
    table.add(make_row<>("maps_refresh_catalog", Runs::async, {},
                         [](Maps& m) { return maps_refresh_catalog(m); }));
    table.add(make_row<>("maps_cancel_refresh", Runs::sync, {},
                         [](Maps& m) { return maps_cancel_refresh(m); }));
    table.add(make_row<std::vector<std::string>>(
        "maps_import", Runs::async, {"paths"},
        [](Maps& m, std::vector<std::string> paths) { return maps_import(m, paths); }));
    table.add_event<Progress>(std::string(kProgressEvent));
}

}  // namespace commands::offline_maps
