#pragma once
// One pmt request in and its HTTP-style answer out, between the scheme
// handler and the maps commands' tile server.

#include <string>
#include <utility>
#include <vector>

#include "lib/app_context.hpp"
#include "lib/command_table.hpp"

namespace shell {

struct TileRequest {
    std::string method;
    std::string uri;  // the whole request URI, not percent-decoded
    std::vector<std::pair<std::string, std::string>> headers;
};

struct TileResponse {
    int status = 500;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

// Runs on the request's own thread. The maps state is made in the setup step,
// before the page can ask for a tile.
TileResponse serve_tile_request(const lib::Injected& injected, const TileRequest& request);

// Makes the maps state and hands it to the commands; once, in the setup step.
// It lives until the process ends.
void register_shared_state(lib::Injected& injected, lib::AppContext& app);

}  // namespace shell
