#pragma once
// The shell's operations that the page may call (dialogs, events, process
// control, updater, opener, window queries) as a table of rows, and the
// permission check that reads the same rows. The back end's commands are not
// subject to it. No Qt here: the bridge fills the handlers.

#include <span>
#include <string>
#include <string_view>

#include "config.hpp"
#include "support/result.hpp"

namespace shell {

// One call of an operation as the bridge hands it to the operation's handler.
struct OperationCall;

struct OperationRow {
    std::string_view name;        // as the page calls it, "dialog:open"
    std::string_view permission;  // the grant's permission that allows it
    void (*handler)(OperationCall&) = nullptr;
};

using OperationTable = std::span<const OperationRow>;

// The row of an operation, or null for a name that is no operation of the shell.
const OperationRow* find_operation(OperationTable table, std::string_view name);

// Checks one call: the operation must be a row of the table, the calling window
// must be the grant's window, the page must be one of the application's own
// when the grant says so, and the row's permission must be granted. Gives the
// row to run.
support::Result<const OperationRow*, std::string> check_permission(OperationTable table,
                                                                   const Grant& grant,
                                                                   std::string_view window_label,
                                                                   bool page_is_local,
                                                                   std::string_view operation);

}  // namespace shell
