/*
 * Builds the refusal text for unknown operations and the grant check that check_permission in the
 * header runs after finding an operation's row.
 */
#include "lib/permissions.hpp"

#include <algorithm>

namespace lib {

std::string unknown_operation_text(std::string_view operation) {
    return "Неизвестная операция оболочки: " + std::string(operation);
}

support::Result<void, std::string> check_grant(const Grant& grant, std::string_view window_label,
                                               bool page_is_local, std::string_view operation,
                                               std::string_view permission) {
    // Every condition must hold: the caller is the grant's window, the page is local unless
    // local_only is false, and the row's permission is listed. An empty permission list refuses
    // every operation.
    bool granted = window_label == grant.window && (page_is_local || !grant.local_only) &&
                   std::find(grant.permissions.begin(), grant.permissions.end(), permission) !=
                       grant.permissions.end();
    if (!granted)
        return support::fail("Операция «" + std::string(operation) + "» не разрешена странице");
    return {};
}

}  // namespace lib
