#include "permissions.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace shell {

namespace {

// Every operation the bridge knows, with the permission that allows it. Some
// are known only so that a call of them is refused by name (the page's grant
// holds the window queries, not the window's setters).
constexpr std::array<std::pair<std::string_view, std::string_view>, 24> kOperations{{
    {"event:listen", "core:event:allow-listen"},
    {"event:unlisten", "core:event:allow-unlisten"},
    {"dialog:open", "dialog:allow-open"},
    {"dialog:save", "dialog:allow-save"},
    {"dialog:message", "dialog:allow-message"},
    {"dialog:ask", "dialog:allow-ask"},
    {"dialog:confirm", "dialog:allow-confirm"},
    {"process:exit", "process:allow-exit"},
    {"process:restart", "process:allow-restart"},
    {"updater:check", "updater:allow-check"},
    {"updater:download_and_install", "updater:allow-download-and-install"},
    {"opener:open_url", "opener:allow-open-url"},
    {"app:name", "core:app:allow-name"},
    {"app:version", "core:app:allow-version"},
    {"window:title", "core:window:allow-title"},
    {"window:inner_size", "core:window:allow-inner-size"},
    {"window:scale_factor", "core:window:allow-scale-factor"},
    {"window:is_maximized", "core:window:allow-is-maximized"},
    {"window:is_minimized", "core:window:allow-is-minimized"},
    {"window:current_monitor", "core:window:allow-current-monitor"},
    {"window:toggle_maximize", "core:window:allow-internal-toggle-maximize"},
    {"window:set_title", "core:window:allow-set-title"},
    {"window:set_size", "core:window:allow-set-size"},
    {"window:close", "core:window:allow-close"},
}};

}  // namespace

std::optional<std::string_view> permission_for(std::string_view operation) {
    for (const auto& [name, permission] : kOperations)
        if (name == operation) return permission;
    return std::nullopt;
}

support::Result<void, std::string> check_permission(const Grant& grant, std::string_view window_label,
                                                    bool page_is_local, std::string_view operation) {
    auto permission = permission_for(operation);
    if (!permission) return support::fail("Неизвестная операция оболочки: " + std::string(operation));
    bool granted = window_label == grant.window && (page_is_local || !grant.local_only) &&
                   std::find(grant.permissions.begin(), grant.permissions.end(), *permission) !=
                       grant.permissions.end();
    if (!granted) return support::fail("Операция «" + std::string(operation) + "» не разрешена странице");
    return {};
}

}  // namespace shell
