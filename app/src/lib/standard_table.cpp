#include "commands/export.hpp"
#include "commands/legal.hpp"
#include "commands/maps.hpp"
#include "commands/processing.hpp"
#include "lib/command_table.hpp"

namespace lib {

// Each command module adds its rows here, one call per module.
const CommandTable& standard_table() {
    static const CommandTable table = [] {
        CommandTable t;
        commands::ppk::register_commands(t);
        commands::exporting::register_commands(t);
        commands::legal::register_commands(t);
        commands::offline_maps::register_commands(t);
        return t;
    }();
    return table;
}

}  // namespace lib
