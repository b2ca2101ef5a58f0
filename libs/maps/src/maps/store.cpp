#include "maps/store.hpp"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <system_error>

#include "support/text.hpp"

namespace maps::store {

namespace fs = std::filesystem;

TileBox tile_box(std::uint8_t z, std::uint32_t x, std::uint32_t y) {
    const double n = std::ldexp(1.0, z);
    auto lat = [&](double row) {
        return std::atan(std::sinh(M_PI * (1 - 2 * row / n))) * 180 / M_PI;
    };
    return TileBox{x / n * 360 - 180, lat(y + 1.0), (x + 1.0) / n * 360 - 180, lat(y)};
}

bool covers(const Pmtiles& a, std::uint8_t z, std::uint32_t x, std::uint32_t y) {
    if (z < a.min_zoom() || z > a.max_zoom()) {
        return false;
    }
    TileBox b = tile_box(z, x, y);
    return b.east > a.min_lon() && a.max_lon() > b.west && a.max_lat() > b.south &&
           a.min_lat() < b.north;
}

std::unique_ptr<MapStore> MapStore::open(const std::optional<fs::path>& overview, fs::path dir) {
    std::unique_ptr<MapStore> store(new MapStore());
    store->dir_ = std::move(dir);
    if (overview) {
        auto opened = Pmtiles::open(*overview);
        if (opened) {
            store->overview_ = std::move(*opened);
        }
    }
    store->rescan();
    return store;
}

void MapStore::rescan() {
    std::vector<std::pair<std::string, Archive>> found;
    std::error_code ec;
    fs::directory_iterator it(dir_, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const fs::path& p = it->path();
        // path::extension of ".pmtiles" is empty: a leading dot alone makes no
        // extension.
        if (p.extension() != ".pmtiles") {
            continue;
        }
        std::string stem = p.stem().native();
        if (!support::is_valid_utf8(stem)) {
            continue;
        }
        std::error_code dir_ec;
        if (it->is_directory(dir_ec)) {
            continue;
        }
        auto opened = Pmtiles::open(p);
        if (!opened) {
            continue;
        }
        found.emplace_back(std::move(stem), std::move(*opened));
    }
    std::sort(found.begin(), found.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    std::unique_lock lock(lock_);
    region_files_.swap(found);
    // The old archives are released after the lock, in `found`'s destructor.
    lock.unlock();
}

void MapStore::forget(const std::string& id) {
    Archive released;
    std::unique_lock lock(lock_);
    auto it = std::find_if(region_files_.begin(), region_files_.end(),
                           [&](const auto& r) { return r.first == id; });
    if (it != region_files_.end()) {
        released = std::move(it->second);
        region_files_.erase(it);
    }
}

std::vector<InstalledRegion> MapStore::installed() const {
    std::shared_lock lock(lock_);
    std::vector<InstalledRegion> out;
    out.reserve(region_files_.size());
    for (const auto& [id, a] : region_files_) {
        std::error_code ec;
        auto size = fs::file_size(a->path(), ec);
        out.push_back(InstalledRegion{id,
                                      ec ? 0 : static_cast<std::uint64_t>(size),
                                      {a->min_lon(), a->min_lat(), a->max_lon(), a->max_lat()},
                                      a->max_zoom()});
    }
    return out;
}

MapStore::TileResult MapStore::tile(Source source, std::uint8_t z, std::uint32_t x,
                                    std::uint32_t y) const {
    if (source == Source::Overview) {
        if (overview_ && covers(*overview_, z, x, y)) {
            return overview_->tile(z, x, y);
        }
        return std::optional<std::string>{};
    }
    std::vector<Archive> archives;
    {
        std::shared_lock lock(lock_);
        archives.reserve(region_files_.size());
        for (const auto& r : region_files_) {
            archives.push_back(r.second);
        }
    }
    for (const auto& a : archives) {
        if (!covers(*a, z, x, y)) {
            continue;
        }
        auto t = a->tile(z, x, y);
        if (!t || t->has_value()) {
            return t;
        }
    }
    return std::optional<std::string>{};
}

}  // namespace maps::store
