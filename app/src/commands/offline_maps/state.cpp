/*
 * Keeps the shared offline-maps state and answers the synchronous commands. Maps holds the
 * configuration, the map store and a registry of running downloads, imports and catalogue
 * refreshes, all guarded by downloads_mutex_. Every claim made with begin_download or begin_import
 * must be paired with the matching end call, or the id stays blocked. load_catalog caches the
 * parsed saved and built-in catalogues under catalog_mutex_ and picks the newer one. state_of
 * gathers the catalogue, installed regions, running downloads and folder into one MapsState. The
 * file also holds JSON codecs for four-number arrays and bytes.
 */
#include "commands/offline_maps/state.hpp"

#include <fmt/format.h>

#include <unistd.h>
#include <algorithm>
#include <cerrno>

#include <nlohmann/json.hpp>

#include "lib/command_table.hpp"
#include "maps/server_bases.hpp"
#include "support/files.hpp"
#include "support/numbers.hpp"
#include "support/text.hpp"

namespace commands::offline_maps {

namespace fs = std::filesystem;
using ::maps::pmtiles::path_text;
using support::fail;

// ---- configuration and the shared state ----

MapsConfig MapsConfig::built_in() {
    // Each non-empty line of the setting becomes one server base, so "a\n\nb\n" gives two bases
    // and blank lines are dropped.
    MapsConfig c;
    for (auto line : support::split(::maps::server_bases_setting, '\n')) {
        if (!line.empty()) {
            c.server_bases.emplace_back(line);
        }
    }
    c.builtin_catalog = std::string(builtin_catalog_text());
    return c;
}

std::unique_ptr<Maps> Maps::create(lib::AppContext& app, MapsConfig config) {
    std::optional<fs::path> overview;
    fs::path resources = app.resource_dir();
    if (!resources.empty()) {
        overview = resources / "maps" / "overview.pmtiles";
    }
    fs::path folder;
    // A missing or empty data directory falls back to a folder under the system temporary
    // directory.
    if (auto data = app.data_dir(); data && !data->empty()) {
        folder = *data / "maps";
    } else {
        std::error_code ec;
        folder = fs::temp_directory_path(ec) / "trelvanis-ppk" / "maps";
    }
    return create_at(&app, std::move(overview), std::move(folder), std::move(config));
}

std::unique_ptr<Maps> Maps::create_at(lib::AppContext* app, std::optional<fs::path> overview,
                                      fs::path folder, MapsConfig config) {
    std::unique_ptr<Maps> maps(new Maps());
    maps->app_ = app;
    maps->config_ = std::move(config);
    std::error_code ec;
    fs::create_directories(folder, ec);  // a failure shows as an empty region list
    remove_stale_temporaries(folder);
    maps->store_ = MapStore::open(overview, std::move(folder));
    return maps;
}

// The two checks and the insert share one lock, so a download and an import of the same id can
// never both be claimed. The cancel argument is only set on Claimed.
Maps::Claim Maps::begin_download(const std::string& id,
                                 std::shared_ptr<std::atomic<bool>>& cancel) {
    std::lock_guard lock(downloads_mutex_);
    if (downloads_.count(id)) {
        return Claim::Downloading;
    }
    if (importing_.count(id)) {
        return Claim::Importing;
    }
    // Each claim gets a fresh shared flag, so the running download can keep reading it after
    // end_download erases the entry.
    cancel = std::make_shared<std::atomic<bool>>(false);
    downloads_.emplace(id, cancel);
    return Claim::Claimed;
}

Maps::Claim Maps::begin_import(const std::string& id) {
    std::lock_guard lock(downloads_mutex_);
    if (downloads_.count(id)) {
        return Claim::Downloading;
    }
    if (importing_.count(id)) {
        return Claim::Importing;
    }
    importing_.insert(id);
    return Claim::Claimed;
}

void Maps::end_download(const std::string& id) {
    std::lock_guard lock(downloads_mutex_);
    downloads_.erase(id);
}

void Maps::end_import(const std::string& id) {
    std::lock_guard lock(downloads_mutex_);
    importing_.erase(id);
}

// This only raises the flag; the download has to poll it. An id that is not downloading is
// ignored, and so is a running import of it.
void Maps::cancel(const std::string& id) {
    std::lock_guard lock(downloads_mutex_);
    if (auto it = downloads_.find(id); it != downloads_.end()) {
        it->second->store(true);
    }
}

// Refreshes are not exclusive. Each gets its own flag, kept in a set keyed by the pointer, and
// cancel_refreshes raises all of them at once.
std::shared_ptr<std::atomic<bool>> Maps::begin_refresh() {
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    std::lock_guard lock(downloads_mutex_);
    refreshes_.insert(cancel);
    return cancel;
}

void Maps::end_refresh(const std::shared_ptr<std::atomic<bool>>& cancel) {
    std::lock_guard lock(downloads_mutex_);
    refreshes_.erase(cancel);
}

void Maps::cancel_refreshes() {
    std::lock_guard lock(downloads_mutex_);
    for (const auto& flag : refreshes_) {
        flag->store(true);
    }
}

// This is a snapshot taken under the lock; downloads may start or end as soon as it returns.
std::vector<std::string> Maps::downloading() const {
    std::lock_guard lock(downloads_mutex_);
    std::vector<std::string> ids;
    for (const auto& d : downloads_) {
        ids.push_back(d.first);
    }
    return ids;
}

// ---- leftovers of ended processes ----

void remove_stale_temporaries(const fs::path& folder) {
    support::remove_stale_temporaries_in(folder);
}

// ---- catalogue ----

bool plain_region_id(std::string_view id) {
    // Bytes from 0x80 up pass, so UTF-8 names are allowed. For example, "moscow" passes, while
    // ".x", "a/b" and "a\nb" fail.
    if (id.empty() || id.front() == '.') {
        return false;
    }
    return std::none_of(id.begin(), id.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return c == '/' || u < 0x20 || u == 0x7f;
    });
}

support::Result<Catalog, std::string> parse_catalog(std::string_view text) {
    // The size is checked before parsing, so an oversized text is never parsed at all.
    if (text.size() > max_catalog_bytes) {
        return fail(std::string("too large"));
    }
    // The parsed object would keep only one of a field given twice; the depth
    // bound stops a deeply nested text before the parsed object is built.
    auto catalog = lib::json_record::read_text<Catalog>(text, lib::json_record::Keys::unique,
                                                        max_catalog_depth);
    if (!catalog) {
        return catalog;
    }
    // The row count is only known after parsing, so this bound is checked afterwards.
    if (catalog->regions.size() > max_catalog_rows) {
        return fail(std::string("too large"));
    }
    // A single bad id rejects the whole catalogue rather than just its row.
    for (const auto& row : catalog->regions) {
        if (!plain_region_id(row.id)) {
            return fail(std::string("region id that names no file"));
        }
    }
    return catalog;
}

namespace {

// The saved catalogue's text, or nothing when it is absent, too large or not UTF-8.
std::optional<std::string> saved_catalog_text(const fs::path& path) {
    std::string text;
    bool too_large = false;
    auto read = support::read_file_chunks(path, [&](std::string_view piece) {
        // The comparison is written as a subtraction so that it cannot overflow, since text.size()
        // never exceeds the limit. With a limit of 10, text of 8 and a piece of 3: 3 > 2, so
        // reading stops.
        if (piece.size() > max_catalog_bytes - text.size()) {
            too_large = true;
            return false;
        }
        text.append(piece);
        return true;
    });
    if (!read || too_large || !support::is_valid_utf8(text)) {
        return std::nullopt;
    }
    return text;
}

}  // namespace

// The file is read on every call but parsed only when its text differs from the cached text. A
// failed parse is cached too, as an empty second, so bad text is not parsed again. Parsing happens
// outside the lock, so two callers may parse the same text; both store equal results. A built-in
// catalogue that fails to parse becomes an empty Catalog, parsed only once.
Catalog load_catalog(const Maps& maps) {
    auto text = saved_catalog_text(maps.folder() / "catalog.json");
    std::optional<Catalog> saved;
    bool parsed = false;
    {
        std::lock_guard lock(maps.catalog_mutex_);
        if (text && maps.saved_catalog_ && maps.saved_catalog_->first == *text) {
            saved = maps.saved_catalog_->second;
            parsed = true;
        }
    }
    if (text && !parsed) {
        if (auto c = parse_catalog(*text)) {
            saved = std::move(*c);
        }
        std::lock_guard lock(maps.catalog_mutex_);
        maps.saved_catalog_.emplace(std::move(*text), saved);
    }
    std::optional<Catalog> builtin;
    {
        std::lock_guard lock(maps.catalog_mutex_);
        builtin = maps.builtin_catalog_;
    }
    if (!builtin) {
        builtin.emplace();
        if (auto c = parse_catalog(maps.config().builtin_catalog)) {
            *builtin = std::move(*c);
        }
        std::lock_guard lock(maps.catalog_mutex_);
        maps.builtin_catalog_ = builtin;
    }
    // Byte-wise comparison of the dates; equal dates keep the saved one.
    if (saved && saved->built >= builtin->built) {
        return std::move(*saved);
    }
    return std::move(*builtin);
}

// Each part is read separately rather than under one lock, so the parts may reflect slightly
// different moments.
MapsState state_of(Maps& maps) {
    MapsState s;
    s.catalog = load_catalog(maps);
    s.installed = maps.store().installed();
    s.downloading = maps.downloading();
    s.folder = path_text(maps.folder());
    s.has_overview = maps.store().has_overview();
    return s;
}

// ---- the synchronous commands ----

MapsState maps_state(Maps& maps) {
    return state_of(maps);
}

std::nullptr_t maps_cancel(Maps& maps, const std::string& id) {
    maps.cancel(id);
    return nullptr;
}

std::nullptr_t maps_cancel_refresh(Maps& maps) {
    maps.cancel_refreshes();
    return nullptr;
}

std::string display_text(const RemoveFailure& f) {
    switch (f.kind) {
        case RemoveFailure::Kind::NotRemoved:
            return fmt::format("Не удалось удалить карту: {}", support::os_error_text(f.os_error));
    }
    return {};
}

support::Result<MapsState, RemoveFailure> maps_remove(Maps& maps, const std::string& id) {
    // The store forgets the region before its file goes. Every path out rescans, so the store
    // matches the folder even when the removal fails.
    maps.store().forget(id);
    // An id with "/" would name a file outside the maps folder, and one with a
    // NUL byte another file inside it (the system reads the name up to the NUL).
    if (id.find('/') == std::string::npos && id.find('\0') == std::string::npos) {
        // ENOENT counts as success, so removing a region that is not installed still returns the
        // state. The result of removing the partial download is not checked.
        if (::unlink((maps.folder() / (id + ".pmtiles")).c_str()) != 0 && errno != ENOENT) {
            int e = errno;
            maps.store().rescan();
            return fail(RemoveFailure{RemoveFailure::Kind::NotRemoved, e});
        }
        ::unlink((maps.folder() / (id + ".part")).c_str());
    }
    maps.store().rescan();
    return state_of(maps);
}

}  // namespace commands::offline_maps

namespace lib::json_record {

// Exactly four numbers are required. The first element that fails returns its error, and out may
// already hold the earlier elements.
std::optional<std::string> Codec<std::array<double, 4>>::read(const Json& v,
                                                              std::array<double, 4>& out) {
    if (!v.is_array()) {
        return invalid_type(v, "an array of length 4");
    }
    if (v.size() != 4) {
        return invalid_length(v.size(), "an array of length 4");
    }
    for (std::size_t i = 0; i < 4; ++i) {
        if (auto error = Codec<double>::read(v[i], out[i])) {
            return error;
        }
    }
    return std::nullopt;
}

// The elements are written comma-separated with no spaces, in the form [a,b,c,d].
void Codec<std::array<double, 4>>::write(std::string& out, const std::array<double, 4>& v) {
    out += '[';
    for (std::size_t i = 0; i < 4; ++i) {
        if (i) {
            out += ',';
        }
        write_f64(out, v[i]);
    }
    out += ']';
}

// A non-negative integer up to 255 is accepted. A larger or negative integer, such as 256 or -1,
// gives invalid_value. Anything else, such as 1.5 or a string, gives invalid_type.
std::optional<std::string> Codec<std::uint8_t>::read(const Json& v, std::uint8_t& out) {
    if (v.is_number_unsigned() && v.get<std::uint64_t>() <= 255) {
        out = static_cast<std::uint8_t>(v.get<std::uint64_t>());
        return std::nullopt;
    }
    if (v.is_number_integer()) {
        return invalid_value(v, "u8");
    }
    return invalid_type(v, "u8");
}

void Codec<std::uint8_t>::write(std::string& out, std::uint8_t v) {
    write_u64(out, v);
}

}  // namespace lib::json_record
