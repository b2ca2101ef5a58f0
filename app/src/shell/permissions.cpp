#include "permissions.hpp"

#include <algorithm>

namespace shell {

const OperationRow* find_operation(OperationTable table, std::string_view name) {
    for (const auto& row : table)
        if (row.name == name)
            return &row;
    return nullptr;
}

support::Result<const OperationRow*, std::string> check_permission(OperationTable table,
                                                                   const Grant& grant,
                                                                   std::string_view window_label,
                                                                   bool page_is_local,
                                                                   std::string_view operation) {
    const OperationRow* row = find_operation(table, operation);
    if (!row)
        return support::fail("Неизвестная операция оболочки: " + std::string(operation));
    bool granted = window_label == grant.window && (page_is_local || !grant.local_only) &&
                   std::find(grant.permissions.begin(), grant.permissions.end(), row->permission) !=
                       grant.permissions.end();
    if (!granted)
        return support::fail("Операция «" + std::string(operation) + "» не разрешена странице");
    return row;
}

}  // namespace shell
