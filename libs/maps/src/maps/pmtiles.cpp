#include "maps/pmtiles.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <limits>
#include <map>
#include <system_error>
#include <thread>
#include <utility>

#include <fmt/format.h>
#include <zlib.h>

#include "support/files.hpp"
#include "support/text.hpp"

namespace maps::pmtiles {

using support::fail;

std::string path_text(const std::filesystem::path& path) {
    return support::lossy_utf8(path.native());
}

std::string display_text(const PmtilesError& error) {
    switch (error.kind) {
        case PmtilesError::Kind::Io:
            return fmt::format("не удалось прочитать {}: {}", path_text(error.path),
                               error.system_text);
        case PmtilesError::Kind::NotPmtiles:
            return fmt::format("{} — не файл карты PMTiles версии 3", path_text(error.path));
        case PmtilesError::Kind::Corrupt:
            return fmt::format("файл карты {} повреждён", path_text(error.path));
    }
    return {};
}

std::uint64_t tile_id(std::uint8_t z, std::uint32_t x, std::uint32_t y) {
    // Ids of all tiles of the lower zooms: (4^z - 1) / 3.
    std::uint64_t base = ((std::uint64_t{1} << (2 * z)) - 1) / 3;
    std::uint64_t n = std::uint64_t{1} << z;
    std::uint64_t xx = x, yy = y, h = 0;
    for (std::uint64_t s = n / 2; s > 0; s /= 2) {
        std::uint64_t rx = (xx & s) ? 1 : 0;
        std::uint64_t ry = (yy & s) ? 1 : 0;
        h += s * s * ((3 * rx) ^ ry);
        if (ry == 0) {
            if (rx == 1) {
                xx = n - 1 - xx;
                yy = n - 1 - yy;
            }
            std::swap(xx, yy);
        }
    }
    return base + h;
}

namespace {

constexpr std::string_view magic = "PMTiles";

std::uint64_t get_le(const unsigned char* p, int bytes) {
    std::uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) {
        v = (v << 8) | p[i];
    }
    return v;
}

void put_le(char* at, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        at[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    }
}

}  // namespace

std::string encode_header(const Header& header) {
    std::string out(header_size, '\0');
    out.replace(0, magic.size(), magic);
    for (const auto& f : header_byte_fields) {
        out[f.offset] = static_cast<char>(header.*f.member);
    }
    for (const auto& f : header_u64_fields) {
        put_le(&out[f.offset], header.*f.member, 8);
    }
    for (const auto& f : header_e7_fields) {
        put_le(&out[f.offset], static_cast<std::uint32_t>(header.*f.member), 4);
    }
    return out;
}

std::optional<Header> decode_header(std::string_view bytes) {
    if (bytes.size() < header_size || bytes.substr(0, magic.size()) != magic) {
        return std::nullopt;
    }
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    Header header;
    for (const auto& f : header_byte_fields) {
        header.*f.member = p[f.offset];
    }
    for (const auto& f : header_u64_fields) {
        header.*f.member = get_le(p + f.offset, 8);
    }
    for (const auto& f : header_e7_fields) {
        header.*f.member =
            static_cast<std::int32_t>(static_cast<std::uint32_t>(get_le(p + f.offset, 4)));
    }
    if (header.version != 3) {
        return std::nullopt;
    }
    return header;
}

namespace {

// Unsigned LEB128 of at most 10 bytes; false when it runs past the end, needs
// more bytes or does not fit in 64 bits.
bool read_varint(std::string_view data, std::size_t& pos, std::uint64_t& value) {
    value = 0;
    for (int i = 0; i < 10; ++i) {
        if (pos >= data.size()) {
            return false;
        }
        auto byte = static_cast<unsigned char>(data[pos++]);
        std::uint64_t group = byte & 0x7F;
        if (i == 9 && group > 1) {
            return false;
        }
        value |= group << (7 * i);
        if ((byte & 0x80) == 0) {
            return true;
        }
    }
    return false;
}

std::optional<Compression> compression_of(unsigned char byte) {
    switch (byte) {
        case 0:
        case 1:
            return Compression::None;
        case 2:
            return Compression::Gzip;
        default:
            return std::nullopt;
    }
}

// Inflates one gzip member, ignoring anything after it, into out, or only
// counts its bytes when out is null. False when the data are damaged, end
// before the member's trailer (whose CRC and length zlib checks) or inflate
// to more than limit bytes, which is noticed before more is allocated.
bool inflate_member(std::string_view in, std::uint64_t limit, std::string* out) {
    z_stream zs{};
    if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK) {
        return false;
    }
    std::string scratch;
    std::string& buf = out ? *out : scratch;
    const std::uint64_t first = out ? std::max<std::uint64_t>(in.size() * 3, 64) : 1 << 16;
    buf.resize(static_cast<std::size_t>(std::min(first, limit + 1)));
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    zs.avail_in = static_cast<uInt>(std::min<std::size_t>(in.size(), UINT32_MAX));
    std::size_t pos = 0;
    std::uint64_t total = 0;
    bool ok = false;
    while (true) {
        if (pos == buf.size()) {
            if (!out) {
                pos = 0;  // only counting: the scratch buffer is reused
            } else {
                buf.resize(static_cast<std::size_t>(
                    std::min<std::uint64_t>(std::uint64_t{buf.size()} * 2, limit + 1)));
            }
        }
        zs.next_out = reinterpret_cast<Bytef*>(buf.data() + pos);
        zs.avail_out = static_cast<uInt>(std::min<std::size_t>(buf.size() - pos, UINT32_MAX));
        const uInt room = zs.avail_out;
        const int rc = inflate(&zs, Z_NO_FLUSH);
        pos += room - zs.avail_out;
        total += room - zs.avail_out;
        if (total > limit) {
            break;
        }
        if (rc == Z_STREAM_END) {
            ok = true;
            break;
        }
        if (rc != Z_OK || (zs.avail_in == 0 && zs.avail_out != 0)) {
            break;  // damaged data, or the member ends before its trailer
        }
    }
    inflateEnd(&zs);
    if (ok && out) {
        buf.resize(pos);
    }
    return ok;
}

}  // namespace

std::optional<std::string> inflate_gzip(std::string_view bytes, std::uint64_t limit) {
    std::string out;
    if (!inflate_member(bytes, limit, &out)) {
        return std::nullopt;
    }
    return out;
}

std::optional<Directory> decode_directory(std::string_view data) {
    if (data.empty()) {
        return std::nullopt;
    }
    std::size_t pos = 0;
    std::uint64_t n = 0;
    if (!read_varint(data, pos, n) || n > data.size()) {
        return std::nullopt;
    }
    Directory entries(n);
    std::uint64_t id = 0;
    for (auto& e : entries) {
        std::uint64_t delta = 0;
        if (!read_varint(data, pos, delta) || delta > UINT64_MAX - id) {
            return std::nullopt;
        }
        id += delta;
        e.tile_id = id;
    }
    for (std::uint32_t Entry::*field : {&Entry::run_length, &Entry::length}) {
        for (auto& e : entries) {
            std::uint64_t v = 0;
            if (!read_varint(data, pos, v) || v > UINT32_MAX) {
                return std::nullopt;
            }
            e.*field = static_cast<std::uint32_t>(v);
        }
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
        std::uint64_t v = 0;
        if (!read_varint(data, pos, v)) {
            return std::nullopt;
        }
        if (v == 0) {
            if (i == 0) {
                return std::nullopt;
            }
            const Entry& prev = entries[i - 1];
            if (prev.offset > UINT64_MAX - prev.length) {
                return std::nullopt;
            }
            entries[i].offset = prev.offset + prev.length;
        } else {
            entries[i].offset = v - 1;
        }
    }
    return entries;
}

PmtilesError Pmtiles::error(PmtilesError::Kind kind, std::string system_text) const {
    return PmtilesError{kind, path_, std::move(system_text)};
}

Pmtiles::~Pmtiles() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

Pmtiles::Result<std::shared_ptr<const Pmtiles>> Pmtiles::open(const std::filesystem::path& path) {
    // make_shared cannot reach the private constructor.
    std::shared_ptr<Pmtiles> p(new Pmtiles());
    p->path_ = path;
    // The system would read the name only up to a NUL byte: another file.
    if (path.native().find('\0') != std::string::npos) {
        return fail(p->error(PmtilesError::Kind::Io, std::string(support::nul_in_path_text)));
    }
    // Only a regular file is an archive: a FIFO would block the open or the
    // reads, a device stream without end. Its type is looked at before the
    // open and again on the open file; O_NONBLOCK keeps a FIFO's open from
    // waiting.
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
        return fail(p->error(PmtilesError::Kind::NotPmtiles));
    }
    p->fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (p->fd_ < 0) {
        return fail(p->error(PmtilesError::Kind::Io, support::os_error_text(errno)));
    }
    if (::fstat(p->fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        return fail(p->error(PmtilesError::Kind::NotPmtiles));
    }
    p->file_size_ = static_cast<std::uint64_t>(st.st_size);
    auto head = p->read_bytes(0, header_size);
    if (!head) {
        return fail(p->error(PmtilesError::Kind::NotPmtiles));
    }
    auto h = decode_header(*head);
    if (!h) {
        return fail(p->error(PmtilesError::Kind::NotPmtiles));
    }
    auto internal = compression_of(h->internal_compression);
    auto tiles = compression_of(h->tile_compression);
    if (!internal || !tiles) {
        return fail(p->error(PmtilesError::Kind::NotPmtiles));
    }
    p->internal_compression_ = *internal;
    p->tile_compression_ = *tiles;
    p->root_offset_ = h->root_offset;
    p->root_length_ = h->root_length;
    p->metadata_offset_ = h->metadata_offset;
    p->metadata_length_ = h->metadata_length;
    p->leaf_offset_ = h->leaf_offset;
    p->leaf_length_ = h->leaf_length;
    p->tile_data_offset_ = h->tile_data_offset;
    p->tile_data_length_ = h->tile_data_length;
    p->min_zoom_ = h->min_zoom;
    p->max_zoom_ = h->max_zoom;
    p->tile_type_ = h->tile_type;
    auto degrees = [](std::int32_t e7) { return static_cast<double>(e7) / 10'000'000.0; };
    p->min_lon_ = degrees(h->min_lon_e7);
    p->min_lat_ = degrees(h->min_lat_e7);
    p->max_lon_ = degrees(h->max_lon_e7);
    p->max_lat_ = degrees(h->max_lat_e7);
    auto root = p->read_directory(p->root_offset_, p->root_length_);
    if (!root) {
        return fail(std::move(root).error());
    }
    p->root_ = std::make_shared<const Directory>(std::move(*root));
    return std::shared_ptr<const Pmtiles>(std::move(p));
}

Pmtiles::Result<std::string> Pmtiles::read_bytes(std::uint64_t offset, std::uint64_t n) const {
    // Lengths come from the file; one past any file size is refused before
    // allocating.
    if (n > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()) ||
        offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()) - n) {
        return fail(error(PmtilesError::Kind::Io, "failed to fill whole buffer"));
    }
    // A range past the end is refused before a bogus length can allocate
    // gigabytes.
    if (offset + n > file_size_) {
        return fail(error(PmtilesError::Kind::Io, "failed to fill whole buffer"));
    }
    std::string out;
    out.resize(n);
    std::size_t done = 0;
    while (done < n) {
        ssize_t r = ::pread(fd_, out.data() + done, n - done, static_cast<off_t>(offset + done));
        if (r < 0) {
            if (errno == EINTR) {
                continue;
            }
            return fail(error(PmtilesError::Kind::Io, support::os_error_text(errno)));
        }
        if (r == 0) {
            return fail(error(PmtilesError::Kind::Io, "failed to fill whole buffer"));
        }
        done += static_cast<std::size_t>(r);
    }
    return out;
}

Pmtiles::Result<std::string> Pmtiles::decompress(std::string_view bytes, Compression compression,
                                                 std::uint64_t limit) const {
    if (compression == Compression::None) {
        if (bytes.size() > limit) {
            return fail(error(PmtilesError::Kind::Corrupt));
        }
        return std::string(bytes);
    }
    std::string out;
    if (!inflate_member(bytes, limit, &out)) {
        return fail(error(PmtilesError::Kind::Corrupt));
    }
    return out;
}

Pmtiles::Result<Directory> Pmtiles::read_directory(std::uint64_t offset, std::uint64_t length,
                                                   std::uint64_t limit,
                                                   std::uint64_t* inflated) const {
    if (length > max_directory_bytes) {
        return fail(error(PmtilesError::Kind::Corrupt));
    }
    auto raw = read_bytes(offset, length);
    if (!raw) {
        return fail(std::move(raw).error());
    }
    auto data = decompress(*raw, internal_compression_, std::min(limit, max_directory_bytes));
    if (!data) {
        return fail(std::move(data).error());
    }
    if (inflated) {
        *inflated = data->size();
    }
    auto dir = decode_directory(*data);
    if (!dir) {
        return fail(error(PmtilesError::Kind::Corrupt));
    }
    return std::move(*dir);
}

Pmtiles::Result<std::shared_ptr<const Directory>> Pmtiles::leaf(const Entry& pointer) const {
    {
        std::lock_guard lock(cache_mutex_);
        auto it = leaf_cache_.find(pointer.offset);
        if (it != leaf_cache_.end()) {
            return it->second;
        }
    }
    if (pointer.offset > UINT64_MAX - leaf_offset_) {
        return fail(error(PmtilesError::Kind::Io, "failed to fill whole buffer"));
    }
    auto dir = read_directory(leaf_offset_ + pointer.offset, pointer.length);
    if (!dir) {
        return fail(std::move(dir).error());
    }
    auto shared = std::make_shared<const Directory>(std::move(*dir));
    std::lock_guard lock(cache_mutex_);
    // No recency order: a full cache is emptied at once.
    if (leaf_cache_.size() >= leaf_cache_limit) {
        leaf_cache_.clear();
    }
    leaf_cache_[pointer.offset] = shared;
    return shared;
}

std::size_t Pmtiles::cached_leaf_count() const {
    std::lock_guard lock(cache_mutex_);
    return leaf_cache_.size();
}

Pmtiles::Result<std::optional<std::string>> Pmtiles::tile(std::uint8_t z, std::uint32_t x,
                                                          std::uint32_t y) const {
    if (z > 31 || x >= (std::uint64_t{1} << z) || y >= (std::uint64_t{1} << z)) {
        return std::optional<std::string>{};
    }
    const std::uint64_t id = tile_id(z, x, y);
    std::shared_ptr<const Directory> dir = root_;
    for (int depth = 0; depth < max_directories_per_lookup; ++depth) {
        auto it = std::upper_bound(dir->begin(), dir->end(), id,
                                   [](std::uint64_t v, const Entry& e) { return v < e.tile_id; });
        if (it == dir->begin()) {
            return std::optional<std::string>{};
        }
        const Entry& e = *std::prev(it);
        if (e.run_length > 0) {
            if (id - e.tile_id >= e.run_length) {
                return std::optional<std::string>{};
            }
            auto data = entry_tile(e);
            if (!data) {
                return fail(std::move(data).error());
            }
            return std::optional<std::string>(std::move(*data));
        }
        if (depth + 1 == max_directories_per_lookup) {
            break;
        }
        // Keep the entry alive past the directory swap.
        Entry pointer = e;
        auto next = leaf(pointer);
        if (!next) {
            return fail(std::move(next).error());
        }
        dir = std::move(*next);
    }
    return fail(error(PmtilesError::Kind::Corrupt));
}

Pmtiles::Result<std::string> Pmtiles::entry_tile(const Entry& e) const {
    if (e.length > max_tile_bytes) {
        return fail(error(PmtilesError::Kind::Corrupt));
    }
    if (e.offset > UINT64_MAX - tile_data_offset_) {
        return fail(error(PmtilesError::Kind::Io, "failed to fill whole buffer"));
    }
    auto raw = read_bytes(tile_data_offset_ + e.offset, e.length);
    if (!raw) {
        return fail(std::move(raw).error());
    }
    return decompress(*raw, tile_compression_, max_tile_bytes);
}

Pmtiles::Result<void> Pmtiles::verify(bool inflate_tiles) const {
    const auto corrupt = [this] { return fail(error(PmtilesError::Kind::Corrupt)); };
    const auto inside = [](std::uint64_t offset, std::uint64_t length, std::uint64_t size) {
        return offset <= size && length <= size - offset;
    };
    const std::pair<std::uint64_t, std::uint64_t> sections[] = {
        {root_offset_, root_length_},
        {metadata_offset_, metadata_length_},
        {leaf_offset_, leaf_length_},
        {tile_data_offset_, tile_data_length_}};
    for (const auto& [offset, length] : sections) {
        if (!inside(offset, length, file_size_)) {
            return corrupt();
        }
    }
    // An archive whose zoom range is empty serves nothing at all.
    if (min_zoom_ > max_zoom_) {
        return corrupt();
    }
    // One past the last tile id of the highest zoom the archive claims (ids
    // above zoom 31 cannot be asked for): a run reaching beyond it would hand
    // one tile to every zoom above, so that a single entry serves everything.
    const auto ids_below = [](unsigned z) {  // (4^z - 1) / 3, for z up to 32
        return z == 32 ? UINT64_MAX / 3 : ((std::uint64_t{1} << (2 * z)) - 1) / 3;
    };
    const std::uint64_t id_end = ids_below(std::min<unsigned>(max_zoom_, 31) + 1);
    // No run may be longer than the zoom range holds tiles, wherever it starts.
    const std::uint64_t range_tiles = id_end - ids_below(std::min<unsigned>(min_zoom_, 31));
    const bool inflate = inflate_tiles && tile_compression_ == Compression::Gzip;
    // Uncompressed tiles that start as gzip would reach the map still packed;
    // the first tile tells.
    bool sniffed = tile_compression_ != Compression::None;

    // Leaf directories by their offset. A leaf met again is read again only
    // when it now lies deeper (so nesting is bounded as in a lookup), which is
    // at most once per level; two pointers to one offset with different
    // lengths, or leaves that overlap, are damage. So every byte of the leaf
    // section is read at most once per level, whatever the pointers say.
    struct Leaf {
        std::uint32_t length;
        int depth;
    };
    std::map<std::uint64_t, Leaf> leaves;
    struct Pending {
        std::uint64_t offset;
        std::uint32_t length;
        int depth;
    };
    // Leaf pointers still to read, depth-first in file order, so that a
    // clustered archive is read front to back.
    std::vector<Pending> pending;
    auto claim_leaf = [&](const Entry& e, int depth) -> std::optional<bool> {
        auto next = leaves.lower_bound(e.offset);
        if (next != leaves.end() && next->first == e.offset) {
            if (next->second.length != e.length) {
                return std::nullopt;
            }
            if (next->second.depth >= depth) {
                return false;
            }
            next->second.depth = depth;
            return true;
        }
        if (next != leaves.end() && e.length > next->first - e.offset) {
            return std::nullopt;
        }
        if (next != leaves.begin()) {
            auto prev = std::prev(next);
            if (prev->second.length > e.offset - prev->first) {
                return std::nullopt;
            }
        }
        leaves.emplace_hint(next, e.offset, Leaf{e.length, depth});
        return true;
    };

    // Tile ranges already inflated; duplicates (ocean, empty tiles) are many.
    // Bounded: when full it is emptied, which only repeats some work. Ranges
    // that overlap (a tile's length running over the following tiles) would
    // make the reads grow with the square of the entries, so the bytes read
    // for inflation are bounded by twice the tile data, with room for one
    // largest tile.
    std::unordered_map<std::uint64_t, std::uint32_t> inflated;
    constexpr std::size_t inflated_limit = 1 << 20;
    // (The section lies inside the file, so this cannot overflow.)
    std::uint64_t inflate_budget = 2 * tile_data_length_ + max_tile_bytes;

    // Tiles inflate on a few threads: inflation, not reading, is what costs.
    std::vector<Entry> to_inflate;
    auto inflate_all = [&](const std::vector<Entry>& tiles) -> Result<void> {
        std::atomic<std::size_t> next{0};
        std::atomic<bool> stop{false};
        std::mutex first_mutex;  // guards first only
        std::optional<PmtilesError> first;
        auto work = [&] {
            for (std::size_t i; !stop && (i = next.fetch_add(1)) < tiles.size();) {
                const Entry& e = tiles[i];
                auto raw = read_bytes(tile_data_offset_ + e.offset, e.length);
                std::optional<PmtilesError> bad;
                if (!raw) {
                    bad = std::move(raw).error();
                } else if (!inflate_member(*raw, max_tile_bytes, nullptr)) {
                    bad = error(PmtilesError::Kind::Corrupt);
                }
                if (bad) {
                    std::lock_guard lock(first_mutex);
                    if (!first) {
                        first = std::move(bad);
                    }
                    stop = true;
                }
            }
        };
        std::vector<std::thread> helpers;
        const unsigned threads =
            tiles.size() < 64 ? 1 : std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
        try {
            for (unsigned k = 1; k < threads; ++k) {
                helpers.emplace_back(work);
            }
        } catch (const std::system_error&) {
            // Fewer helpers: the work is shared by those that started.
        }
        work();
        for (auto& t : helpers) {
            t.join();
        }
        if (first) {
            return fail(std::move(*first));
        }
        return {};
    };

    auto walk = [&](const Directory& dir, int depth) -> Result<void> {
        const std::size_t first_child = pending.size();
        for (const Entry& e : dir) {
            if (e.run_length > 0) {
                if (!inside(e.offset, e.length, tile_data_length_) || e.length > max_tile_bytes ||
                    e.tile_id >= id_end || e.run_length > id_end - e.tile_id ||
                    e.run_length > range_tiles) {
                    return corrupt();
                }
                if (!sniffed && e.length >= 2) {
                    sniffed = true;
                    auto start = read_bytes(tile_data_offset_ + e.offset, 2);
                    if (!start) {
                        return fail(std::move(start).error());
                    }
                    if (*start == "\x1f\x8b") {
                        return corrupt();
                    }
                }
                if (!inflate) {
                    continue;
                }
                if (auto it = inflated.find(e.offset);
                    it != inflated.end() && it->second == e.length) {
                    continue;
                }
                if (e.length > inflate_budget) {
                    return corrupt();
                }
                inflate_budget -= e.length;
                if (inflated.size() >= inflated_limit) {
                    inflated.clear();
                }
                inflated[e.offset] = e.length;
                to_inflate.push_back(e);
                continue;
            }
            if (depth + 1 == max_directories_per_lookup ||
                !inside(e.offset, e.length, leaf_length_)) {
                return corrupt();
            }
            auto fresh = claim_leaf(e, depth + 1);
            if (!fresh) {
                return corrupt();
            }
            if (*fresh) {
                pending.push_back(Pending{e.offset, e.length, depth + 1});
            }
        }
        std::reverse(pending.begin() + static_cast<std::ptrdiff_t>(first_child), pending.end());
        auto inflated_all = inflate_all(to_inflate);
        to_inflate.clear();
        return inflated_all;
    };

    // The leaf directories inflate to a bounded total as well: real ones pack
    // about three to one, so ten times the leaf section and a megabyte more
    // leave every real archive alone, while directories crafted to inflate a
    // thousandfold (millions of entries each to walk) are refused as damage
    // before the first is decoded. (The section lies inside the file.)
    std::uint64_t directory_budget = 10 * leaf_length_ + (std::uint64_t{1} << 20);

    if (auto checked = walk(*root_, 0); !checked) {
        return checked;
    }
    while (!pending.empty()) {
        const Pending next = pending.back();
        pending.pop_back();
        std::uint64_t inflated_bytes = 0;
        auto dir = read_directory(leaf_offset_ + next.offset, next.length, directory_budget,
                                  &inflated_bytes);
        if (!dir) {
            return fail(std::move(dir).error());
        }
        directory_budget -= inflated_bytes;
        if (auto checked = walk(*dir, next.depth); !checked) {
            return checked;
        }
    }
    return {};
}

}  // namespace maps::pmtiles
