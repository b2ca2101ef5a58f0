// Cuts one region's archive out of a country's: every tile of the source
// (MBTiles, as tilemaker writes it, or PMTiles) at the given zooms that
// covers one of the region's boxes, packed by the project's PMTiles writer
// with identical tiles stored once, so that an inland region's land-only
// tiles cost one copy whatever its area. Gzip tiles of an MBTiles source are
// copied without being inflated and compressed again.
//
//   tiles_cut --input ARCHIVE --output REGION.pmtiles --boxes W,S,E,N[;W,S,E,N...]
//             --minzoom Z --maxzoom Z --metadata JSON [--bounds W,S,E,N]
//             [--layers-of-source yes]
//
// A region across the antimeridian gives its two boxes. Prints
// {"tiles":N,"contents":M} (tiles written, distinct tiles stored).
// --layers-of-source yes puts the source's own "vector_layers" into the
// metadata in place of the given ones, for an archive tiled elsewhere.
//
// Only vector tiles are cut: a source that states another format (MBTiles
// "format", the PMTiles tile type) or whose first tiles are not gzip or plain
// MVT is refused with one line naming it, since its region would install and
// draw nothing. An MBTiles file is read only when "tiles" is a table: a view
// (a recursive one never ends) is refused the same way.

#include <sqlite3.h>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "maps/pmtiles.hpp"
#include "maps/pmtiles_writer.hpp"
#include "maps/tile_kind.hpp"

namespace {

using Box = std::array<double, 4>;

bool parse_box(const std::string& text, Box& out) {
    std::istringstream in(text);
    char comma = 0;
    in >> out[0] >> comma >> out[1] >> comma >> out[2] >> comma >> out[3];
    return !in.fail() && out[0] < out[2] && out[1] < out[3];
}

bool parse_boxes(const std::string& text, std::vector<Box>& out) {
    std::istringstream in(text);
    for (std::string part; std::getline(in, part, ';');) {
        Box b{};
        if (!parse_box(part, b)) {
            return false;
        }
        out.push_back(b);
    }
    return !out.empty();
}

double tile_lat(double row, double n) {
    return std::atan(std::sinh(M_PI * (1 - 2 * row / n))) * 180 / M_PI;
}

// The tile ranges covering a box at one zoom: the tiles whose area overlaps
// the box's, not those that only touch its edge.
struct Range {
    std::uint32_t x0, x1, y0, y1;
};
Range covering(const Box& box, int z) {
    const double n = std::ldexp(1.0, z);
    const auto last = static_cast<std::int64_t>(n) - 1;
    auto clamp = [&](double v) {
        return static_cast<std::uint32_t>(
            std::clamp<std::int64_t>(std::int64_t(std::floor(v)), 0, last));
    };
    auto col = [&](double lon) { return (lon + 180) / 360 * n; };
    auto row = [&](double lat) {
        const double r = std::clamp(lat, -85.0511, 85.0511) * M_PI / 180;
        return (1 - std::asinh(std::tan(r)) / M_PI) / 2 * n;
    };
    Range r{clamp(col(box[0])), clamp(col(box[2])), clamp(row(box[3])), clamp(row(box[1]))};
    if (r.x1 > r.x0 && r.x1 / n * 360 - 180 >= box[2]) {
        --r.x1;
    }
    if (r.y1 > r.y0 && tile_lat(r.y1, n) <= box[1]) {
        --r.y1;
    }
    return r;
}

bool gzip(std::string_view bytes) {
    return bytes.size() >= 2 && bytes[0] == '\x1f' && bytes[1] == '\x8b';
}

// A source of tiles by zoom and range; calls add for each non-empty tile.
class Source {
  public:
    virtual ~Source() = default;
    // false and a message on a read error.
    virtual bool read(int z, const Range& r, maps::pmtiles::Writer& out, std::string& error) = 0;
    // The "vector_layers" the source's metadata states, or null.
    const nlohmann::ordered_json& vector_layers() const { return vector_layers_; }

  protected:
    // The first tiles read are looked into (inflated when gzip): a raster
    // source that states no format still fails here.
    bool check(int z, std::uint32_t x, std::uint32_t y, std::string_view bytes,
               std::string& error) {
        if (checked_ == tiles_checked) {
            return true;
        }
        ++checked_;
        using maps::pmtiles::TileKind;
        std::optional<std::string> inflated;
        if (gzip(bytes)) {
            inflated = maps::pmtiles::inflate_gzip(bytes);
        }
        const TileKind kind = maps::pmtiles::tile_kind(inflated ? *inflated : bytes);
        if (kind == TileKind::Vector) {
            return true;
        }
        static const std::map<TileKind, const char*> names = {{TileKind::Png, "PNG"},
                                                              {TileKind::Jpeg, "JPEG"},
                                                              {TileKind::Webp, "WebP"},
                                                              {TileKind::Avif, "AVIF"}};
        const auto named = names.find(kind);
        error = "tile " + std::to_string(z) + "/" + std::to_string(x) + "/" + std::to_string(y) +
                " is " +
                (named != names.end() ? std::string("a ") + named->second + " image"
                                      : std::string("of no known kind")) +
                ", not a vector tile (neither gzip-compressed nor plain MVT)";
        return false;
    }
    void take_layers(const std::string& metadata_json) {
        auto parsed = nlohmann::ordered_json::parse(metadata_json, nullptr, false);
        if (!parsed.is_discarded() && parsed.is_object() && parsed.contains("vector_layers") &&
            parsed["vector_layers"].is_array()) {
            vector_layers_ = parsed["vector_layers"];
        }
    }

  private:
    static constexpr int tiles_checked = 16;
    int checked_ = 0;
    nlohmann::ordered_json vector_layers_;
};

class MbtilesSource : public Source {
  public:
    explicit MbtilesSource(sqlite3* db) : db_(db) {}
    ~MbtilesSource() override {
        sqlite3_finalize(query_);
        sqlite3_close(db_);
    }
    bool prepare(std::string& error) {
        if (auto kind = object_type("tiles"); kind != "table") {
            error = kind.empty() ? "not an MBTiles archive (no table \"tiles\")"
                                 : "\"tiles\" is a " + kind +
                                       ", not a table; give an MBTiles file whose tiles are a "
                                       "table, or a PMTiles archive";
            return false;
        }
        if (!read_metadata(error)) {
            return false;
        }
        // Rows count from the south (TMS), hence the flipped range below.
        const char* sql =
            "SELECT tile_column, tile_row, tile_data FROM tiles WHERE zoom_level = ?1 AND "
            "tile_column BETWEEN ?2 AND ?3 AND tile_row BETWEEN ?4 AND ?5";
        if (sqlite3_prepare_v2(db_, sql, -1, &query_, nullptr) != SQLITE_OK) {
            error = std::string("not an MBTiles archive (") + sqlite3_errmsg(db_) + ")";
            return false;
        }
        return true;
    }
    bool read(int z, const Range& r, maps::pmtiles::Writer& out, std::string& error) override {
        const std::int64_t flip = (std::int64_t{1} << z) - 1;
        sqlite3_reset(query_);
        sqlite3_bind_int(query_, 1, z);
        sqlite3_bind_int64(query_, 2, r.x0);
        sqlite3_bind_int64(query_, 3, r.x1);
        sqlite3_bind_int64(query_, 4, flip - r.y1);
        sqlite3_bind_int64(query_, 5, flip - r.y0);
        int rc;
        while ((rc = sqlite3_step(query_)) == SQLITE_ROW) {
            const auto x = static_cast<std::uint32_t>(sqlite3_column_int64(query_, 0));
            const auto y = static_cast<std::uint32_t>(flip - sqlite3_column_int64(query_, 1));
            const auto* data = static_cast<const char*>(sqlite3_column_blob(query_, 2));
            std::string bytes(data ? data : "",
                              static_cast<std::size_t>(sqlite3_column_bytes(query_, 2)));
            if (!bytes.empty() && !check(z, x, y, bytes, error)) {
                return false;
            }
            // Gzip tiles (as tilemaker writes them) are copied as they are.
            if (gzip(bytes)) {
                out.add_stored_tile(static_cast<std::uint8_t>(z), x, y, std::move(bytes));
            } else if (!bytes.empty()) {
                out.add_tile(static_cast<std::uint8_t>(z), x, y, std::move(bytes));
            }
        }
        if (rc != SQLITE_DONE) {
            error = sqlite3_errmsg(db_);
            return false;
        }
        return true;
    }

  private:
    // "table", "view", ... of the schema object of that name; empty when none.
    std::string object_type(const char* name) {
        sqlite3_stmt* q = nullptr;
        std::string type;
        if (sqlite3_prepare_v2(db_, "SELECT type FROM sqlite_master WHERE name = ?1", -1, &q,
                               nullptr) == SQLITE_OK) {
            sqlite3_bind_text(q, 1, name, -1, SQLITE_STATIC);
            if (sqlite3_step(q) == SQLITE_ROW) {
                type = reinterpret_cast<const char*>(sqlite3_column_text(q, 0));
            }
        }
        sqlite3_finalize(q);
        return type;
    }
    // The format the file states, and its layers; the table is read only
    // when it is one, for the reason "tiles" is.
    bool read_metadata(std::string& error) {
        if (object_type("metadata") != "table") {
            return true;
        }
        sqlite3_stmt* q = nullptr;
        if (sqlite3_prepare_v2(db_, "SELECT name, value FROM metadata", -1, &q, nullptr) !=
            SQLITE_OK) {
            sqlite3_finalize(q);
            return true;
        }
        while (sqlite3_step(q) == SQLITE_ROW) {
            const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(q, 0));
            const auto* value = reinterpret_cast<const char*>(sqlite3_column_text(q, 1));
            if (!name || !value) {
                continue;
            }
            if (std::string_view(name) == "format" && std::string_view(value) != "pbf") {
                error = std::string("tiles in the format \"") + value +
                        "\", not vector tiles (\"pbf\")";
                sqlite3_finalize(q);
                return false;
            }
            if (std::string_view(name) == "json") {
                take_layers(value);
            }
        }
        sqlite3_finalize(q);
        return true;
    }

    sqlite3* db_;
    sqlite3_stmt* query_ = nullptr;
};

class PmtilesSource : public Source {
  public:
    explicit PmtilesSource(std::shared_ptr<const maps::pmtiles::Pmtiles> archive)
        : archive_(std::move(archive)) {}
    // The tile type of the header, and the layers of the metadata.
    bool prepare(std::string& error) {
        if (archive_->tile_type() != 1) {
            error = "tiles of type " + std::to_string(archive_->tile_type()) +
                    " in the header, not vector tiles (MVT, type 1)";
            return false;
        }
        auto head = archive_->read_bytes(0, maps::pmtiles::header_size);
        const auto header = head ? maps::pmtiles::decode_header(*head) : std::nullopt;
        if (!header || header->metadata_length == 0) {
            return true;
        }
        auto raw = archive_->read_bytes(header->metadata_offset, header->metadata_length);
        if (!raw) {
            error = maps::pmtiles::display_text(raw.error());
            return false;
        }
        auto text = archive_->decompress(*raw, archive_->internal_compression());
        if (text) {
            take_layers(*text);
        }
        return true;
    }
    bool read(int z, const Range& r, maps::pmtiles::Writer& out, std::string& error) override {
        for (std::uint32_t x = r.x0; x <= r.x1; ++x) {
            for (std::uint32_t y = r.y0; y <= r.y1; ++y) {
                auto tile = archive_->tile(static_cast<std::uint8_t>(z), x, y);
                if (!tile) {
                    error = maps::pmtiles::display_text(tile.error());
                    return false;
                }
                if (*tile && !(*tile)->empty()) {
                    if (!check(z, x, y, **tile, error)) {
                        return false;
                    }
                    out.add_tile(static_cast<std::uint8_t>(z), x, y, std::move(**tile));
                }
            }
        }
        return true;
    }

  private:
    std::shared_ptr<const maps::pmtiles::Pmtiles> archive_;
};

std::unique_ptr<Source> open_source(const std::string& path, std::string& error) {
    std::ifstream probe(path, std::ios::binary);
    char magic[16] = {};
    if (!probe.read(magic, sizeof magic)) {
        error = "cannot read it";
        return nullptr;
    }
    if (std::string(magic, 7) == "PMTiles") {
        auto archive = maps::pmtiles::Pmtiles::open(path);
        if (!archive) {
            error = maps::pmtiles::display_text(archive.error());
            return nullptr;
        }
        auto source = std::make_unique<PmtilesSource>(std::move(*archive));
        if (!source->prepare(error)) {
            return nullptr;
        }
        return source;
    }
    if (std::string(magic, 15) != "SQLite format 3") {
        error = "neither a PMTiles nor an MBTiles archive";
        return nullptr;
    }
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        error = db ? sqlite3_errmsg(db) : "cannot open it";
        sqlite3_close(db);
        return nullptr;
    }
    auto source = std::make_unique<MbtilesSource>(db);
    if (!source->prepare(error)) {
        return nullptr;
    }
    return source;
}

}  // namespace

int main(int argc, char** argv) {
    std::map<std::string, std::string> args;
    for (int i = 1; i + 1 < argc; i += 2) {
        args[argv[i]] = argv[i + 1];
    }
    for (const char* k :
         {"--input", "--output", "--boxes", "--minzoom", "--maxzoom", "--metadata"}) {
        if (!args.count(k)) {
            std::cerr << "usage: tiles_cut --input ARCHIVE --output REGION.pmtiles "
                         "--boxes W,S,E,N[;W,S,E,N] --minzoom Z --maxzoom Z --metadata JSON "
                         "[--bounds W,S,E,N]\n";
            return 2;
        }
    }
    std::vector<Box> boxes;
    if (!parse_boxes(args["--boxes"], boxes)) {
        std::cerr << "bad --boxes: " << args["--boxes"] << "\n";
        return 2;
    }
    const int min_zoom = std::atoi(args["--minzoom"].c_str());
    const int max_zoom = std::atoi(args["--maxzoom"].c_str());
    if (min_zoom < 0 || max_zoom > 24 || min_zoom > max_zoom) {
        std::cerr << "bad zoom range " << args["--minzoom"] << "-" << args["--maxzoom"] << "\n";
        return 2;
    }
    maps::pmtiles::WriterOptions options;
    options.metadata = args["--metadata"];
    options.share_identical = true;
    if (args.count("--bounds")) {
        Box b{};
        if (!parse_box(args["--bounds"], b)) {
            std::cerr << "bad --bounds: " << args["--bounds"] << "\n";
            return 2;
        }
        options.bounds = b;
    }
    std::string error;
    auto source = open_source(args["--input"], error);
    if (!source) {
        std::cerr << args["--input"] << ": " << error << "\n";
        return 1;
    }
    if (args["--layers-of-source"] == "yes" && !source->vector_layers().is_null()) {
        auto metadata = nlohmann::ordered_json::parse(options.metadata, nullptr, false);
        if (metadata.is_discarded() || !metadata.is_object()) {
            std::cerr << "bad --metadata: not a JSON object\n";
            return 2;
        }
        metadata["vector_layers"] = source->vector_layers();
        options.metadata = metadata.dump();
    }
    maps::pmtiles::Writer writer(options);
    for (int z = min_zoom; z <= max_zoom; ++z) {
        for (const Box& box : boxes) {
            if (!source->read(z, covering(box, z), writer, error)) {
                std::cerr << args["--input"] << ": " << error << "\n";
                return 1;
            }
        }
    }
    if (writer.tile_count() == 0) {
        std::cerr << args["--input"] << " holds no tile in " << args["--boxes"] << " at zoom "
                  << min_zoom << "-" << max_zoom << "\n";
        return 1;
    }
    if (auto written = writer.write(args["--output"]); !written) {
        std::cerr << "cannot write " << args["--output"] << ": " << written.error() << "\n";
        return 1;
    }
    std::ifstream back(args["--output"], std::ios::binary);
    std::string head(maps::pmtiles::header_size, '\0');
    back.read(head.data(), static_cast<std::streamsize>(head.size()));
    const auto header = maps::pmtiles::decode_header(head);
    std::cout << "{\"tiles\":" << writer.tile_count()
              << ",\"contents\":" << (header ? header->tile_contents : 0) << "}\n";
    return 0;
}
