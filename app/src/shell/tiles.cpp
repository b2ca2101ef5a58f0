#include "shell/tiles.hpp"

namespace shell {

TileResponse serve_tile_request(lib::AppContext&, const TileRequest&) {
    // Until the tile server is wired in, no tile exists.
    return {404, {{"Access-Control-Allow-Origin", "*"}}, {}};
}

}  // namespace shell

namespace shell {

void register_shared_state(lib::Injected&, lib::AppContext&) {}

}  // namespace shell
