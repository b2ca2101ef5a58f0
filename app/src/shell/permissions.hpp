#pragma once
// The permission check of the page's shell operations (dialogs, events, process
// control, updater, opener, window queries). The back end's commands are not
// subject to it. No Qt here.

#include <optional>
#include <string>
#include <string_view>

#include "config.hpp"
#include "support/result.hpp"

namespace shell {

// The permission an operation of the bridge needs, or none for a name that is
// no operation of the shell.
std::optional<std::string_view> permission_for(std::string_view operation);

// Checks one call: the operation must exist, the calling window must be the
// grant's window, the page must be one of the application's own when the grant
// says so, and the operation's permission must be granted.
support::Result<void, std::string> check_permission(const Grant& grant, std::string_view window_label,
                                                    bool page_is_local, std::string_view operation);

}  // namespace shell
