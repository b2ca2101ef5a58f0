#pragma once
// Reader of PMTiles version 3 archives: the subset the map files use (gzip or
// no compression, at most three levels of leaf directories). One open archive
// answers tile lookups from many threads at once.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "support/result.hpp"

namespace maps::pmtiles {

// One decoded directory entry. run_length 0 marks a pointer to a leaf
// directory; otherwise the entry covers run_length consecutive tile ids.
struct Entry {
    std::uint64_t tile_id = 0;
    std::uint64_t offset = 0;
    std::uint32_t length = 0;
    std::uint32_t run_length = 0;

    friend bool operator==(const Entry&, const Entry&) = default;
};

using Directory = std::vector<Entry>;

enum class Compression { None, Gzip };

struct PmtilesError {
    enum class Kind { Io, NotPmtiles, Corrupt };
    Kind kind;
    std::filesystem::path path;
    std::string system_text;  // only for Io
};

// "не удалось прочитать {}: {}", "{} — не файл карты PMTiles версии 3",
// "файл карты {} повреждён".
std::string display_text(const PmtilesError& error);

// A path as display text, invalid UTF-8 replaced by U+FFFD.
std::string path_text(const std::filesystem::path& path);

// The PMTiles version 3 tile id of (z, x, y); z at most 31, x and y below 2^z.
std::uint64_t tile_id(std::uint8_t z, std::uint32_t x, std::uint32_t y);

// Decodes the (decompressed) bytes of a directory; nullopt when they do not
// form a valid directory.
std::optional<Directory> decode_directory(std::string_view bytes);

// The fixed header at the start of a version 3 archive: "PMTiles", then the
// fields at the offsets of the tables below, integers little-endian,
// coordinates as signed degrees times 10^7. The defaults describe an empty
// clustered archive of gzip-compressed vector tiles covering the world, which
// is what the writer starts from; the reader overwrites every field.
constexpr std::size_t header_size = 127;

struct Header {
    std::uint8_t version = 3;
    std::uint64_t root_offset = 0, root_length = 0;
    std::uint64_t metadata_offset = 0, metadata_length = 0;
    std::uint64_t leaf_offset = 0, leaf_length = 0;
    std::uint64_t tile_data_offset = 0, tile_data_length = 0;
    std::uint64_t addressed_tiles = 0, tile_entries = 0, tile_contents = 0;
    std::uint8_t clustered = 1;             // tile data in tile id order
    std::uint8_t internal_compression = 2;  // 0 unknown, 1 none, 2 gzip (3 brotli, 4 zstd)
    std::uint8_t tile_compression = 2;      // as internal_compression
    std::uint8_t tile_type = 1;             // 1 Mapbox vector tiles
    std::uint8_t min_zoom = 0, max_zoom = 0;
    std::int32_t min_lon_e7 = -1'800'000'000, min_lat_e7 = -850'511'287;
    std::int32_t max_lon_e7 = 1'800'000'000, max_lat_e7 = 850'511'287;
    std::uint8_t center_zoom = 0;
    std::int32_t center_lon_e7 = 0, center_lat_e7 = 0;

    friend bool operator==(const Header&, const Header&) = default;
};

// Where each field lives: encode_header and decode_header walk these tables.
template <class T>
struct HeaderField {
    std::size_t offset;
    T Header::*member;
};
inline constexpr HeaderField<std::uint8_t> header_byte_fields[] = {
    {7, &Header::version},
    {96, &Header::clustered},
    {97, &Header::internal_compression},
    {98, &Header::tile_compression},
    {99, &Header::tile_type},
    {100, &Header::min_zoom},
    {101, &Header::max_zoom},
    {118, &Header::center_zoom},
};
inline constexpr HeaderField<std::uint64_t> header_u64_fields[] = {
    {8, &Header::root_offset},       {16, &Header::root_length},
    {24, &Header::metadata_offset},  {32, &Header::metadata_length},
    {40, &Header::leaf_offset},      {48, &Header::leaf_length},
    {56, &Header::tile_data_offset}, {64, &Header::tile_data_length},
    {72, &Header::addressed_tiles},  {80, &Header::tile_entries},
    {88, &Header::tile_contents},
};
inline constexpr HeaderField<std::int32_t> header_e7_fields[] = {
    {102, &Header::min_lon_e7}, {106, &Header::min_lat_e7},    {110, &Header::max_lon_e7},
    {114, &Header::max_lat_e7}, {119, &Header::center_lon_e7}, {123, &Header::center_lat_e7},
};

// Exactly header_size bytes.
std::string encode_header(const Header& header);

// The header at the start of the bytes; nullopt when they are shorter than
// header_size or do not start with "PMTiles" and version 3.
std::optional<Header> decode_header(std::string_view bytes);

class Pmtiles {
  public:
    template <class T>
    using Result = support::Result<T, PmtilesError>;

    // Reads the header and the root directory; leaf directories and tiles
    // are read on demand.
    static Result<std::shared_ptr<const Pmtiles>> open(const std::filesystem::path& path);

    ~Pmtiles();
    Pmtiles(const Pmtiles&) = delete;
    Pmtiles& operator=(const Pmtiles&) = delete;

    // The decompressed bytes of the tile, nullopt when the archive has none.
    // Zoom limits of the archive are not applied here.
    Result<std::optional<std::string>> tile(std::uint8_t z, std::uint32_t x, std::uint32_t y) const;
    // The decompressed bytes an entry of a run (run_length > 0) points to.
    Result<std::string> entry_tile(const Entry& e) const;

    // Exactly n bytes at an absolute offset, by a positional read.
    Result<std::string> read_bytes(std::uint64_t offset, std::uint64_t n) const;
    // The content of one gzip member (anything after it ignored), or the
    // bytes unchanged; content beyond limit makes the data Corrupt.
    Result<std::string> decompress(std::string_view bytes, Compression compression,
                                   std::uint64_t limit = max_tile_bytes) const;
    // Read, decompress with the internal compression, decode.
    // At most `limit` bytes inflated (the bytes inflated go to `inflated`).
    Result<Directory> read_directory(std::uint64_t offset, std::uint64_t length,
                                     std::uint64_t limit = max_directory_bytes,
                                     std::uint64_t* inflated = nullptr) const;

    const std::filesystem::path& path() const { return path_; }
    double min_lon() const { return min_lon_; }
    double min_lat() const { return min_lat_; }
    double max_lon() const { return max_lon_; }
    double max_lat() const { return max_lat_; }
    std::uint64_t leaf_offset() const { return leaf_offset_; }
    std::uint64_t tile_data_offset() const { return tile_data_offset_; }
    std::uint8_t min_zoom() const { return min_zoom_; }
    std::uint8_t max_zoom() const { return max_zoom_; }
    Compression internal_compression() const { return internal_compression_; }
    Compression tile_compression() const { return tile_compression_; }
    // The header's tile type byte: 0 unknown, 1 vector tiles (MVT), 2 PNG,
    // 3 JPEG, 4 WebP, 5 AVIF, 6 MapLibre Tile (MLT).
    std::uint8_t tile_type() const { return tile_type_; }
    const Directory& root() const { return *root_; }

    // Checks the whole archive, for use before it takes the place of an
    // installed one: every section the header declares lies inside the file,
    // every leaf directory lies inside the leaf section and decodes, and every
    // tile entry lies inside the tile-data section. With inflate_tiles and
    // gzip tiles, every tile also inflates with a valid checksum (gzip's CRC
    // catches a flipped byte); without it the caller knows the file's digest.
    // An archive that would serve nothing or everything is refused too: a
    // minimum zoom above the maximum, a run reaching past the last tile of
    // the maximum zoom, gzip tiles declared uncompressed. The work is bounded
    // by the file's size, whatever its pointers say. Damage is Corrupt, a
    // failed read Io.
    Result<void> verify(bool inflate_tiles) const;

    // Number of leaf directories in the cache now.
    std::size_t cached_leaf_count() const;

    static constexpr std::size_t leaf_cache_limit = 64;
    // The root and three levels of leaves.
    static constexpr int max_directories_per_lookup = 4;
    // Largest directory and tile, stored or inflated; beyond them an archive
    // is damaged. The format keeps the root within the first 16 KiB, and a
    // leaf directory of a planet archive stays in the low megabytes; vector
    // tiles stay below a few megabytes (the largest of the Firenze sample
    // inflates to 0.5 MB).
    static constexpr std::uint64_t max_directory_bytes = std::uint64_t{16} << 20;
    static constexpr std::uint64_t max_tile_bytes = std::uint64_t{32} << 20;

  private:
    Pmtiles() = default;
    PmtilesError error(PmtilesError::Kind kind, std::string system_text = {}) const;
    Result<std::shared_ptr<const Directory>> leaf(const Entry& pointer) const;

    std::filesystem::path path_;
    double min_lon_ = 0, min_lat_ = 0, max_lon_ = 0, max_lat_ = 0;
    std::uint64_t leaf_offset_ = 0;
    std::uint64_t tile_data_offset_ = 0;
    // The other sections the header declares, for verify.
    std::uint64_t root_offset_ = 0, root_length_ = 0;
    std::uint64_t metadata_offset_ = 0, metadata_length_ = 0;
    std::uint64_t leaf_length_ = 0, tile_data_length_ = 0;
    std::uint8_t min_zoom_ = 0, max_zoom_ = 0;
    std::uint8_t tile_type_ = 0;
    Compression internal_compression_ = Compression::None;
    Compression tile_compression_ = Compression::None;
    std::shared_ptr<const Directory> root_;
    int fd_ = -1;
    std::uint64_t file_size_ = 0;

    // Guards leaf_cache_ only; held to look up or insert, never during I/O.
    mutable std::mutex cache_mutex_;
    mutable std::unordered_map<std::uint64_t, std::shared_ptr<const Directory>> leaf_cache_;
};

// The content of one gzip member (anything after it ignored), for tiles held
// outside an archive; nullopt when the bytes do not inflate within limit.
std::optional<std::string> inflate_gzip(std::string_view bytes,
                                        std::uint64_t limit = Pmtiles::max_tile_bytes);

}  // namespace maps::pmtiles
