#pragma once
// The shell's operations that the page may call (dialogs, events, process
// control, updater, opener, window queries) as a table of rows, the page's
// grant, and the permission check that reads the same rows. The back end's
// commands are not subject to it. No Qt here: the shell names the call its
// handlers take and fills the rows.

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/result.hpp"

namespace lib {

// The page's grant: which shell operations the window's page may call. Only
// pages of the application itself (the app:// origin) hold it.
struct Grant {
    std::string window;
    bool local_only = true;
    std::vector<std::string> permissions;
};

// One operation; `Call` is what the shell hands to the operation's handler.
template <class Call>
struct OperationRow {
    std::string_view name;        // as the page calls it, "dialog:open"
    std::string_view permission;  // the grant's permission that allows it
    void (*handler)(Call&) = nullptr;
};

template <class Call>
using OperationTable = std::span<const OperationRow<Call>>;

// The refusal of a name that is no operation of the shell.
std::string unknown_operation_text(std::string_view operation);

// Checks the grant for one call of `operation`, whose row names `permission`:
// the calling window must be the grant's window, the page must be one of the
// application's own when the grant says so, and the permission must be granted.
support::Result<void, std::string> check_grant(const Grant& grant, std::string_view window_label,
                                               bool page_is_local, std::string_view operation,
                                               std::string_view permission);

// The row of an operation, or null for a name that is no operation of the shell.
template <class Call>
const OperationRow<Call>* find_operation(OperationTable<Call> table, std::string_view name) {
    for (const auto& row : table)
        if (row.name == name)
            return &row;
    return nullptr;
}

// Checks one call: the operation must be a row of the table and the grant must
// allow its row (check_grant). Gives the row to run.
template <class Call>
support::Result<const OperationRow<Call>*, std::string> check_permission(
    OperationTable<Call> table, const Grant& grant, std::string_view window_label,
    bool page_is_local, std::string_view operation) {
    const OperationRow<Call>* row = find_operation(table, operation);
    if (!row)
        return support::fail(unknown_operation_text(operation));
    auto granted = check_grant(grant, window_label, page_is_local, operation, row->permission);
    if (!granted)
        return support::fail(std::move(granted).error());
    return row;
}

}  // namespace lib
