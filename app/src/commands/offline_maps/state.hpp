#pragma once
// The maps state shared by the maps commands: the installed regions, the
// region catalogue, the state record the page shows, removal and cancel.
// Downloads, imports, tiles and the table rows have their own files here.
//
// Locks: the store's read-write lock (inside MapStore), `Maps`'s downloads
// mutex and its catalogue mutex. None is held across I/O, and no two are ever
// held together.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/app_context.hpp"
#include "lib/json_record.hpp"
#include "maps/store.hpp"
#include "support/result.hpp"

namespace lib {
class CommandTable;
}

namespace commands::offline_maps {

using ::maps::store::InstalledRegion;
using ::maps::store::MapStore;

struct CatalogRegion {
    std::string id;
    std::string name;
    std::string district;
    std::string file;
    std::uint64_t size = 0;
    std::string sha256;
    std::array<double, 4> bounds{};  // west, south, east, north
    // The parts of a region across the 180th meridian, each within -180..180
    // (its bounds run past 180, its archive's header spans every longitude):
    // what the region covers. Absent for every other region.
    std::optional<std::vector<std::array<double, 4>>> boxes;
};

struct Catalog {
    std::string built;
    std::vector<CatalogRegion> regions;
};

struct MapsState {
    Catalog catalog;
    std::vector<InstalledRegion> installed;
    std::vector<std::string> downloading;
    bool has_overview = false;
    std::string folder;
};

// The event of a download's progress and its payload.
inline constexpr std::string_view kProgressEvent = "maps:progress";
struct Progress {
    std::string id;
    std::uint64_t received = 0;
    std::uint64_t total = 0;
};

// The built-in settings; tests point the server elsewhere and shorten the
// read time-out.
struct MapsConfig {
    std::vector<std::string> server_bases;
    std::chrono::seconds connect_timeout{15};
    // No data for this long ends a transfer.
    std::chrono::seconds read_timeout{60};
    // Nor may a transfer stay below this speed (bytes a second) over a whole
    // window: a server that drips a byte now and then never meets the read
    // time-out.
    std::uint64_t low_speed_bytes = 1024;
    std::chrono::milliseconds low_speed_window{std::chrono::seconds(60)};
    // The catalogue refresh as a whole, from its request to its last byte.
    std::chrono::milliseconds refresh_deadline{std::chrono::seconds(60)};
    // A download whose row gives no size stops at this many bytes, and before
    // the maps folder's free space would fall below the margin.
    std::uint64_t unsized_limit = std::uint64_t{4} << 30;
    std::uint64_t free_space_margin = std::uint64_t{256} << 20;
    std::string builtin_catalog;
    // The CA file trusted instead of the system's (http::Rules::ca_file); only
    // test programs set it.
    std::string ca_file;

    static MapsConfig built_in();
};

// The catalogue compiled into the program (JSON text).
std::string_view builtin_catalog_text();

// The maps state shared by the commands and the tile requests, one per process.
class Maps {
  public:
    // From the application's folders: the maps folder in the per-user data
    // folder (or under "trelvanis-ppk" in the temporary folder), created here;
    // the overview archive in the resources' "maps" folder.
    static std::unique_ptr<Maps> create(lib::AppContext& app,
                                        MapsConfig config = MapsConfig::built_in());
    // The same with explicit places; app may be null (no progress events).
    static std::unique_ptr<Maps> create_at(lib::AppContext* app,
                                           std::optional<std::filesystem::path> overview,
                                           std::filesystem::path folder, MapsConfig config);

    MapStore& store() { return *store_; }
    const MapStore& store() const { return *store_; }
    const std::filesystem::path& folder() const { return store_->dir(); }
    const MapsConfig& config() const { return config_; }
    lib::AppContext* app() const { return app_; }

    // The running downloads and imports of region ids, for the commands.
    // Download: false when the id is already downloading or importing.
    enum class Claim { Claimed, Downloading, Importing };
    Claim begin_download(const std::string& id, std::shared_ptr<std::atomic<bool>>& cancel);
    Claim begin_import(const std::string& id);
    void end_download(const std::string& id);
    void end_import(const std::string& id);
    // Raises the cancel flag of a running download; nothing otherwise.
    void cancel(const std::string& id);
    // The running catalogue refreshes, each with a cancel flag of its own.
    std::shared_ptr<std::atomic<bool>> begin_refresh();
    void end_refresh(const std::shared_ptr<std::atomic<bool>>& cancel);
    // Raises the flags of every running refresh; nothing otherwise.
    void cancel_refreshes();
    std::vector<std::string> downloading() const;

  private:
    Maps() = default;

    lib::AppContext* app_ = nullptr;
    MapsConfig config_;
    std::unique_ptr<MapStore> store_;
    // Guards downloads_, importing_ and refreshes_ only: held for a lookup,
    // insertion, removal or copy, never across I/O or another lock.
    mutable std::mutex downloads_mutex_;
    std::map<std::string, std::shared_ptr<std::atomic<bool>>> downloads_;
    std::set<std::string> importing_;
    std::set<std::shared_ptr<std::atomic<bool>>> refreshes_;
    // The catalogues as last parsed: the saved file's text with what it gave,
    // and the built-in one, so that a command parses only a changed file.
    // Guards these only, never held across a read or a parse.
    mutable std::mutex catalog_mutex_;
    mutable std::optional<std::pair<std::string, std::optional<Catalog>>> saved_catalog_;
    mutable std::optional<Catalog> builtin_catalog_;

    friend Catalog load_catalog(const Maps& maps);
};

// What a catalogue may hold at most, from the server or saved: a real one of
// 86 rows is about 30 KB. More is refused as an unexpected catalogue.
inline constexpr std::size_t max_catalog_bytes = std::size_t{4} << 20;
inline constexpr std::size_t max_catalog_rows = 4096;
inline constexpr std::size_t max_catalog_depth = 32;

// Whether a region id can name its files in the maps folder: not empty, no
// leading dot (hidden, or "." and ".."), no "/" and no control characters.
bool plain_region_id(std::string_view id);

// Reads a catalogue; fields given twice are refused, unlike in the other
// records, and so are a text, a row count or a nesting beyond the limits above
// and a row whose id is not plain_region_id. The error text is not shown to users.
support::Result<Catalog, std::string> parse_catalog(std::string_view text);

// The saved catalogue when it is at least as new as the built-in one,
// otherwise the built-in one. Never fails. The file is read each time but
// parsed again only when its text changed.
Catalog load_catalog(const Maps& maps);
MapsState state_of(Maps& maps);

// Removes the temporary files that ended processes left in the maps folder
// (an import's copy, a half-written "catalog.json"): only files of
// support::temporary_name's naming whose process has ended (or whose id a
// later process has taken).
// A download's "{id}.part" is kept for resuming.
void remove_stale_temporaries(const std::filesystem::path& folder);

// Commands.
MapsState maps_state(Maps& maps);
std::nullptr_t maps_cancel(Maps& maps, const std::string& id);
// Stops the running catalogue refreshes, as maps_cancel stops a download.
std::nullptr_t maps_cancel_refresh(Maps& maps);

// Why a region's file stayed; display_text gives the text.
struct RemoveFailure {
    enum class Kind {
        NotRemoved,  // os_error: why the archive could not be unlinked
    };
    Kind kind = Kind::NotRemoved;
    int os_error = 0;
};

// The Russian text the page shows for a failure.
std::string display_text(const RemoveFailure& failure);

// Removes the region's archive and its partial download.
support::Result<MapsState, RemoveFailure> maps_remove(Maps& maps, const std::string& id);

}  // namespace commands::offline_maps

namespace lib::json_record {

template <>
struct Codec<std::array<double, 4>> {
    static std::optional<std::string> read(const Json& v, std::array<double, 4>& out);
    static void write(std::string& out, const std::array<double, 4>& v);
};

template <>
struct Codec<std::uint8_t> {
    static std::optional<std::string> read(const Json& v, std::uint8_t& out);
    static void write(std::string& out, std::uint8_t v);
};

template <>
struct Record<commands::offline_maps::CatalogRegion> {
    using R = commands::offline_maps::CatalogRegion;
    static constexpr std::string_view expecting = "struct CatalogRegion";
    static constexpr auto fields = std::make_tuple(
        field("id", &R::id), field("name", &R::name), field("district", &R::district),
        field("file", &R::file), field("size", &R::size), field("sha256", &R::sha256),
        field("bounds", &R::bounds), defaulted("boxes", &R::boxes));
};

template <>
struct Record<commands::offline_maps::Catalog> {
    using R = commands::offline_maps::Catalog;
    static constexpr std::string_view expecting = "struct Catalog";
    static constexpr auto fields =
        std::make_tuple(field("built", &R::built), field("regions", &R::regions));
};

template <>
struct Record<maps::store::InstalledRegion> {
    using R = maps::store::InstalledRegion;
    static constexpr std::string_view expecting = "struct InstalledRegion";
    static constexpr auto fields =
        std::make_tuple(field("id", &R::id), field("size", &R::size), field("bounds", &R::bounds),
                        field("max_zoom", &R::max_zoom));
};

template <>
struct Record<commands::offline_maps::MapsState> {
    using R = commands::offline_maps::MapsState;
    static constexpr std::string_view expecting = "struct MapsState";
    static constexpr auto fields =
        std::make_tuple(field("catalog", &R::catalog), field("installed", &R::installed),
                        field("downloading", &R::downloading),
                        field("has_overview", &R::has_overview), field("folder", &R::folder));
};

template <>
struct Record<commands::offline_maps::Progress> {
    using R = commands::offline_maps::Progress;
    static constexpr std::string_view expecting = "struct Progress";
    static constexpr auto fields = std::make_tuple(
        field("id", &R::id), field("received", &R::received), field("total", &R::total));
};

}  // namespace lib::json_record
