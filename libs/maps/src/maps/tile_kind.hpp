#pragma once
// What the tiles of an archive hold, whatever its header says: the detail map
// draws Mapbox vector tiles only, and an archive of images labelled as vector
// tiles would show nothing where it counts as covering the map.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "maps/pmtiles.hpp"

namespace maps::pmtiles {

enum class TileKind { Vector, Png, Jpeg, Webp, Avif, Unknown };

// The kind of one tile's (decompressed) bytes: an image by its signature, a
// vector tile when the bytes parse as its protocol-buffer message (layers
// only, each a well-formed message with a name; no bytes is a tile without
// layers), otherwise Unknown.
TileKind tile_kind(std::string_view bytes);

// The first tiles of the archive in tile-id order, at most `count`, as the
// reader hands them out; a run counts once.
Pmtiles::Result<std::vector<std::string>> first_tiles(const Pmtiles& archive, std::size_t count);

}  // namespace maps::pmtiles
