#pragma once
// One pmt request in and its HTTP-style answer out, between the scheme
// handler and the maps commands' tile server.

#include <string>
#include <utility>
#include <vector>

#include "lib/app_context.hpp"

namespace shell {

struct TileRequest {
    std::string method;
    std::string uri;   // the whole request URI, as the web view gives it
    std::string path;  // its path, not percent-decoded
    std::vector<std::pair<std::string, std::string>> headers;
};

struct TileResponse {
    int status = 500;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

// Runs on the request's own thread.
TileResponse serve_tile_request(lib::AppContext& app, const TileRequest& request);

}  // namespace shell

namespace lib {
struct Injected;
}

namespace shell {

// Makes the maps state and hands it to the commands; once, in the setup step.
void register_shared_state(lib::Injected& injected, lib::AppContext& app);

}  // namespace shell
