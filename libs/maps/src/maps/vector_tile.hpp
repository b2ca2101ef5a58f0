#pragma once
// Whether a tile's bytes are a vector tile of the Mapbox Vector Tile format
// (a protocol-buffers Tile message): the tools that copy tiles into region
// archives use it to refuse raster sources, whose tiles would install and
// then draw nothing.

#include <string_view>

namespace maps {

// True when the bytes (decompressed) parse to their end as a Tile message
// with at least one layer, every layer with a name, and every field of a
// known wire type inside its bounds. Image formats (PNG, JPEG, WebP) fail
// at their first bytes.
bool is_vector_tile(std::string_view bytes);

}  // namespace maps
