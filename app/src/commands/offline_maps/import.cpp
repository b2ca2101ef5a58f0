// Import of map files picked by the user: each must open as a version-3
// archive, is checked against a "regions.json" beside it when there is one,
// and is copied into the maps folder under its own stem.

#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <exception>

#include "commands/offline_maps/import.hpp"

#include <fmt/format.h>
#include "lib/runtime.hpp"
#include "maps/pmtiles.hpp"
#include "maps/tile_kind.hpp"
#include "support/digest.hpp"
#include "support/files.hpp"
#include "support/text.hpp"

namespace commands::offline_maps {

namespace fs = std::filesystem;
using support::fail;

namespace {

// The name without the part from its last "." on; a name whose only "." is
// its first character is all stem.
std::string stem_of(const std::string& name) {
    auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) {
        return name;
    }
    return name.substr(0, dot);
}

std::optional<std::string> expected_digest(const fs::path& source, const std::string& label) {
    auto text = support::read_utf8_file(source.parent_path() / "regions.json");
    if (!text) {
        return std::nullopt;
    }
    auto catalog = parse_catalog(*text);
    if (!catalog) {
        return std::nullopt;
    }
    for (const auto& row : catalog->regions) {
        if (row.file == label) {
            return row.sha256;
        }
    }
    return std::nullopt;
}

}  // namespace

fs::path import_copy_path(const fs::path& folder, const std::string& id) {
    return folder / support::temporary_name(id + ".pmtiles");
}

namespace {

// How many tiles from the start of an archive are looked at: a wrong kind of
// tile shows in the first, and an archive holds one kind throughout.
constexpr std::size_t tiles_looked_at = 4;

std::string_view kind_text(std::uint8_t tile_type) {
    switch (tile_type) {
        case 2:
            return "в формате PNG";
        case 3:
            return "в формате JPEG";
        case 4:
            return "в формате WebP";
        case 5:
            return "в формате AVIF";
        case 6:
            return "в формате MapLibre Tile (MLT)";
        default:
            return "неизвестного типа";
    }
}

// The header's tile type a tile's contents would have.
std::uint8_t type_of(::maps::pmtiles::TileKind kind) {
    using ::maps::pmtiles::TileKind;
    switch (kind) {
        case TileKind::Vector:
            return 1;
        case TileKind::Png:
            return 2;
        case TileKind::Jpeg:
            return 3;
        case TileKind::Webp:
            return 4;
        case TileKind::Avif:
            return 5;
        case TileKind::Unknown:
            break;
    }
    return 0;
}

}  // namespace

std::optional<std::string> undrawable_tiles(const ::maps::pmtiles::Pmtiles& archive,
                                            const fs::path& shown_as) {
    std::uint8_t type = archive.tile_type();
    if (type == 1) {
        // The header may say vector tiles over images (a raster source cut
        // as vector); the first tiles tell. One that cannot be read is damage,
        // which the whole check of the archive reports.
        auto tiles = ::maps::pmtiles::first_tiles(archive, tiles_looked_at);
        if (!tiles) {
            return std::nullopt;
        }
        for (const auto& tile : *tiles) {
            if (type = type_of(::maps::pmtiles::tile_kind(tile)); type != 1) {
                break;
            }
        }
        if (type == 1) {
            return std::nullopt;
        }
    }
    return fmt::format(
        "{} — тайлы этой карты {}, а программа показывает только векторные тайлы MVT",
        ::maps::pmtiles::path_text(shown_as), kind_text(type));
}

std::optional<::maps::pmtiles::PmtilesError> archive_damage(const fs::path& path,
                                                            bool inflate_tiles) {
    auto opened = ::maps::pmtiles::Pmtiles::open(path);
    if (!opened) {
        return std::move(opened).error();
    }
    if (auto checked = (*opened)->verify(inflate_tiles); !checked) {
        return std::move(checked).error();
    }
    return std::nullopt;
}

// The blocking step for one file. An import's partial copy is never
// resumed, so no failure leaves it behind. The source may be any file, the
// maps folder's own "{id}.part" too: the copy never truncates it, being a
// file of its own.
support::Result<void, ImportTaskFailure> import_map_file_task(
    const fs::path& source, const fs::path& part, const fs::path& target,
    const std::optional<std::string>& digest) {
    using Kind = ImportTaskFailure::Kind;
    std::error_code ec;
    fs::create_directories(part.parent_path(), ec);
    if (ec) {
        return fail(ImportTaskFailure{Kind::Folder, support::os_error_text(ec.value())});
    }
    auto failed = [&](ImportTaskFailure failure) {
        ::unlink(part.c_str());
        return support::Result<void, ImportTaskFailure>(fail(std::move(failure)));
    };
    if (auto copied = support::copy_file(source, part); !copied) {
        return failed({Kind::Copy, std::move(copied).error().message});
    }
    if (digest) {
        auto actual = support::sha256_file_hex(part);
        if (!actual) {
            return failed({Kind::Digest, std::move(actual).error().message});
        }
        if (!same_digest(*actual, *digest)) {
            return failed({Kind::Mismatch, {}});
        }
    }
    // The copy is checked whole before it replaces anything; without a digest
    // its tiles must also inflate with their checksums.
    if (auto damage = archive_damage(part, !digest)) {
        damage->path = source;  // named as the user picked it
        return failed({Kind::Damaged, {}, std::move(*damage)});
    }
    if (::rename(part.c_str(), target.c_str()) != 0) {
        return failed({Kind::Rename, support::os_error_text(errno)});
    }
    return {};
}

std::string display_text(const ImportTaskFailure& f) {
    using Kind = ImportTaskFailure::Kind;
    switch (f.kind) {
        case Kind::Folder:
        case Kind::Copy:
        case Kind::Digest:
        case Kind::Rename:
            return f.system_text;
        case Kind::Mismatch:
            return "не сходится контрольная сумма — файл повреждён";
        case Kind::Damaged:
            return display_text(f.archive);
    }
    return f.system_text;
}

namespace {

// A label as its error line shows it: as it is, or quoted and escaped when it
// holds a control character (a line break would split the one line per file).
std::string shown_label(const std::string& label) {
    std::string quoted = support::debug_quoted(label);
    if (quoted.size() == label.size() + 2)
        return label;
    return quoted;
}

}  // namespace

std::string display_text(const ImportFileFailure& f) {
    using Kind = ImportFileFailure::Kind;
    const std::string label = shown_label(f.label);
    switch (f.kind) {
        case Kind::Unopened:
        case Kind::Undrawable:
        case Kind::NotInstalled:
            return fmt::format("{}: {}", label, f.detail);
        case Kind::BadName:
            return fmt::format(
                "{}: имя файла не годится для карты: оно не может быть пустым, начинаться с "
                "точки или содержать управляющие символы",
                label);
        case Kind::Downloading:
            return fmt::format("{}: Эта карта уже скачивается.", label);
        case Kind::Importing:
            return fmt::format("{}: Эта карта сейчас ставится из файла.", label);
    }
    return label;
}

std::string display_text(const ImportFailure& f) {
    if (f.kind == ImportFailure::Kind::Stopped)
        return f.detail;
    std::string text = "Не все карты удалось поставить:";
    for (const auto& file : f.files)
        text += "\n" + display_text(file);
    return text;
}

support::Result<MapsState, ImportFailure> maps_import(Maps& maps,
                                                      const std::vector<std::string>& paths) {
    using Kind = ImportFileFailure::Kind;
    // Leftovers whose process still ran when this one started may have
    // become stale since.
    remove_stale_temporaries(maps.folder());
    std::vector<ImportFileFailure> lines;
    for (const auto& text : paths) {
        const fs::path source(text);
        const std::string name = source.filename().native();
        const std::string label = support::is_valid_utf8(name) ? name : text;
        const std::string id = stem_of(name);
        if (!support::is_valid_utf8(id)) {
            continue;
        }
        {
            // Opened only to check it; closed again at once.
            auto opened = ::maps::pmtiles::Pmtiles::open(source);
            if (!opened) {
                lines.push_back({Kind::Unopened, label, display_text(opened.error())});
                continue;
            }
            // Such a region would show nothing where the map counts it as
            // covered; an installed region of the id stays as it is.
            if (auto undrawable = undrawable_tiles(**opened, source)) {
                lines.push_back({Kind::Undrawable, label, *undrawable});
                continue;
            }
        }
        // The catalogue's rule: "..pmtiles" or ".hidden.pmtiles" would install
        // a hidden file no command lists, a newline an id no page shows.
        if (!plain_region_id(id)) {
            lines.push_back({Kind::BadName, label, {}});
            continue;
        }
        auto digest = expected_digest(source, label);
        // A download or another import of the same region would write the
        // same partial file.
        switch (maps.begin_import(id)) {
            case Maps::Claim::Downloading:
                lines.push_back({Kind::Downloading, label, {}});
                continue;
            case Maps::Claim::Importing:
                lines.push_back({Kind::Importing, label, {}});
                continue;
            case Maps::Claim::Claimed:
                break;
        }
        maps.store().forget(id);
        const fs::path part = import_copy_path(maps.folder(), id);
        const fs::path target = maps.folder() / (id + ".pmtiles");
        support::Result<void, ImportTaskFailure> installed;
        try {
            installed = lib::run_blocking(
                [&] { return import_map_file_task(source, part, target, digest); });
        } catch (const std::exception& e) {
            maps.end_import(id);
            return fail(ImportFailure{ImportFailure::Kind::Stopped, {}, e.what()});
        }
        maps.end_import(id);
        if (!installed) {
            lines.push_back({Kind::NotInstalled, label, display_text(installed.error())});
        }
    }
    maps.store().rescan();
    if (!lines.empty()) {
        return fail(ImportFailure{ImportFailure::Kind::Files, std::move(lines), {}});
    }
    return state_of(maps);
}

bool same_digest(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto fold = [](char c) {
            return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        };
        if (fold(a[i]) != fold(b[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace commands::offline_maps
