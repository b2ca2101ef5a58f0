#pragma once
// The installed map regions: every PMTiles archive in the maps folder, plus the
// optional overview archive installed with the program.

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

#include "maps/pmtiles.hpp"

namespace maps::store {

using pmtiles::Pmtiles;
using pmtiles::PmtilesError;

struct InstalledRegion {
    std::string id;
    std::uint64_t size = 0;
    std::array<double, 4> bounds{};  // west, south, east, north
    std::uint8_t max_zoom = 0;
};

enum class Source { Overview, Detail };

struct TileBox {
    double west, south, east, north;
};

// The box of tile (z, x, y) in degrees (web mercator rows).
TileBox tile_box(std::uint8_t z, std::uint32_t x, std::uint32_t y);

// The archive's zoom range holds z and its bounds overlap the tile's box
// strictly (boxes that only touch do not).
bool covers(const Pmtiles& archive, std::uint8_t z, std::uint32_t x, std::uint32_t y);

class MapStore {
  public:
    using Archive = std::shared_ptr<const Pmtiles>;
    using TileResult = support::Result<std::optional<std::string>, PmtilesError>;

    // Opens the overview (an error leaves it absent) and scans the folder.
    // Never fails.
    static std::unique_ptr<MapStore> open(const std::optional<std::filesystem::path>& overview,
                                          std::filesystem::path dir);

    // Rebuilds the region list from the folder; files that fail to open are
    // left out.
    void rescan();
    // Drops the region; tile requests that hold it keep it open until done.
    void forget(const std::string& id);
    std::vector<InstalledRegion> installed() const;
    TileResult tile(Source source, std::uint8_t z, std::uint32_t x, std::uint32_t y) const;

    const std::filesystem::path& dir() const { return dir_; }
    bool has_overview() const { return overview_ != nullptr; }

  private:
    MapStore() = default;

    std::filesystem::path dir_;
    Archive overview_;
    // Guards region_files_, in ascending id order. Held only to copy, read or
    // replace the list; no archive is read under it.
    mutable std::shared_mutex lock_;
    std::vector<std::pair<std::string, Archive>> region_files_;
};

}  // namespace maps::store
