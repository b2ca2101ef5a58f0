#pragma once
// The program's built-in configuration: identity, the one window, the updater
// settings and the page's permission grant. Everything is fixed at build time;
// nothing is read from a file at run time. No Qt here, so it can be tested alone.

#include <string>
#include <string_view>

#include "lib/permissions.hpp"
#include "support/result.hpp"

namespace shell {

struct Identity {
    std::string product_name;  // window title and start-up failure text
    std::string version;       // semantic version, from the project's one version
    std::string package_name;
    std::string identifier;  // ties the data folder and the single-instance guard
};

struct WindowConfig {
    std::string label;
    std::string page;  // path of the embedded asset loaded at start
    std::string title;
    int width = 0;  // inner size, logical pixels
    int height = 0;
    int min_width = 0;
    int min_height = 0;
    bool visible = false;       // the setup step sizes and shows it
    std::string icon_resource;  // the 32 x 32 RGBA window icon
};

struct UpdaterConfig {
    std::string endpoint;    // the release description on the update server
    std::string public_key;  // Base64 of a minisign public-key text; empty when the build has none
    std::string windows_install_mode;
    // Plain HTTP allowed besides HTTPS: only the test programs of the update
    // end-to-end test, whose server is local, are built with it.
    bool plain_http_for_tests = false;
};

struct Context {
    Identity identity;
    WindowConfig window;
    UpdaterConfig updater;
    lib::Grant grant;
};

// A semantic version: MAJOR.MINOR.PATCH without leading zeros, optional
// pre-release and build parts.
bool is_semantic_version(std::string_view text);

// The configuration as built in; fails only when the built-in version is not a
// semantic version.
support::Result<Context, std::string> generated_context();

}  // namespace shell
