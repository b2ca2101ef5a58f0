/*
 * Builds the shell's fixed configuration: the program's identity with the build-time version, the
 * main window's size and page, the updater settings from optional build definitions, and the
 * page's single grant with its permission list. generated_context() returns it, and fails with
 * only an error text when the version is not a semantic version. The build stops at compile time
 * if no version is defined, while the updater definitions fall back to defaults.
 */
#include "config.hpp"

#include "update/semver.hpp"

#ifndef TRELVANIS_VERSION
#error "TRELVANIS_VERSION comes from the project's version in the top CMakeLists.txt"
#endif
#ifndef TRELVANIS_UPDATER_ENDPOINT
// Without a definition, the endpoint (and the key below) compiles as an empty string and reaches
// the updater settings unchanged.
#define TRELVANIS_UPDATER_ENDPOINT ""
#endif
#ifndef TRELVANIS_UPDATER_PUBKEY
#define TRELVANIS_UPDATER_PUBKEY ""
#endif
#ifndef TRELVANIS_UPDATER_PLAIN_HTTP
// Zero by default, so the plain-HTTP flag in the updater settings comes out false.
#define TRELVANIS_UPDATER_PLAIN_HTTP 0
#endif

namespace shell {

namespace {

// The permissions of the page's one grant: the shell's default set, native
// dialogs, process control, the URL opener and the updater.
std::vector<std::string> granted_permissions() {
    // The list is broader than the bridge's operation table. updater:cancel has no entry of its
    // own because the bridge checks it against updater:allow-download-and-install. The window
    // setters the bridge names (set title, set size, close) are not granted.
    return {
        // application information
        "core:app:allow-name",
        "core:app:allow-version",
        "core:app:allow-identifier",
        "core:app:allow-bundle-type",
        "core:app:allow-shell-version",
        "core:app:allow-supports-multiple-windows",
        "core:app:allow-register-listener",
        "core:app:allow-remove-listener",
        // events
        "core:event:allow-emit",
        "core:event:allow-emit-to",
        "core:event:allow-listen",
        "core:event:allow-unlisten",
        // images
        "core:image:allow-new",
        "core:image:allow-from-bytes",
        "core:image:allow-from-path",
        "core:image:allow-rgba",
        "core:image:allow-size",
        // menus: the default operations
        "core:menu:default",
        // paths
        "core:path:allow-basename",
        "core:path:allow-dirname",
        "core:path:allow-extname",
        "core:path:allow-is-absolute",
        "core:path:allow-join",
        "core:path:allow-normalize",
        "core:path:allow-resolve",
        "core:path:allow-resolve-directory",
        // resources, tray
        "core:resources:allow-close",
        "core:tray:default",
        // web views
        "core:webview:allow-webview-list",
        "core:webview:allow-webview-position",
        "core:webview:allow-webview-size",
        "core:webview:allow-internal-toggle-devtools",
        // windows: read-only queries plus toggle maximise
        "core:window:allow-current-monitor",
        "core:window:allow-primary-monitor",
        "core:window:allow-available-monitors",
        "core:window:allow-scale-factor",
        "core:window:allow-inner-position",
        "core:window:allow-outer-position",
        "core:window:allow-inner-size",
        "core:window:allow-outer-size",
        "core:window:allow-is-fullscreen",
        "core:window:allow-is-minimized",
        "core:window:allow-is-maximized",
        "core:window:allow-is-focused",
        "core:window:allow-is-visible",
        "core:window:allow-is-resizable",
        "core:window:allow-theme",
        "core:window:allow-title",
        "core:window:allow-internal-toggle-maximize",
        // native dialogs
        "dialog:allow-message",
        "dialog:allow-ask",
        "dialog:allow-confirm",
        "dialog:allow-open",
        "dialog:allow-save",
        // process control
        "process:allow-exit",
        "process:allow-restart",
        // URL opener (its default scope: web addresses only)
        "opener:allow-open-url",
        // updater
        "updater:allow-check",
        "updater:allow-download",
        "updater:allow-install",
        "updater:allow-download-and-install",
    };
}

}  // namespace

bool is_semantic_version(std::string_view text) {
    // True exactly when the updater's semantic-version parser accepts the text.
    return update::parse_semantic_version(text).has_value();
}

support::Result<Context, std::string> generated_context() {
    Context c;
    c.identity = {"Trelvanis PPK", TRELVANIS_VERSION, "trelvanis-ppk", "com.trelvanis.ppk"};
    // Checked first, so a malformed build version yields only the error text and no context.
    if (!is_semantic_version(c.identity.version))
        return support::fail("the package version \"" + c.identity.version +
                             "\" is not a semantic version");
    // The grant below names the same "main" label, and Bridge::op passes this label to the
    // permission check whenever a window exists.
    c.window.label = "main";
    c.window.page = "/index.html";
    c.window.title = c.identity.product_name;
    c.window.width = 1440;
    c.window.height = 900;
    c.window.min_width = 1024;
    c.window.min_height = 600;
    c.window.visible = false;
    c.window.icon_resource = ":/icons/32x32.png";
    c.updater = {TRELVANIS_UPDATER_ENDPOINT, TRELVANIS_UPDATER_PUBKEY, "passive",
                 TRELVANIS_UPDATER_PLAIN_HTTP != 0};
    // One grant for the label "main", carrying every permission listed above.
    c.grant = {"main", true, granted_permissions()};
    return c;
}

}  // namespace shell
