#include "parsers/rinex.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "support/files.hpp"
#include "support/lines.hpp"
#include "support/numbers.hpp"
#include "support/text.hpp"

namespace parsers::rinex {

namespace {

constexpr std::string_view kEndOfHeader = "END OF HEADER";

bool contains(std::string_view line, std::string_view label) {
    return line.find(label) != std::string_view::npos;
}

bool is_ascii_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

using EpochColumns = std::size_t[6][2];

// Year, month, day, hour, minute and whole second from the given columns.
std::optional<RinexEpoch> epoch_in_columns(std::string_view line, const EpochColumns& cols) {
    std::uint32_t v[6];
    for (int k = 0; k < 6; ++k) {
        auto c = column(line, cols[k][0], cols[k][1]);
        if (!c) {
            return std::nullopt;
        }
        v[k] = *c;
    }
    return RinexEpoch{v[0], v[1], v[2], v[3], v[4], v[5]};
}

// Epoch in the RINEX 2 record columns, whatever the first byte is.
std::optional<RinexEpoch> rinex2_epoch(std::string_view line) {
    static constexpr EpochColumns kCols = {{3, 5}, {6, 8}, {9, 11}, {12, 14}, {15, 17}, {17, 20}};
    auto epoch = epoch_in_columns(line, kCols);
    if (epoch) {
        epoch->year += epoch->year < 80 ? 2000 : 1900;
    }
    return epoch;
}

std::optional<RinexEpoch> rinex3_epoch(std::string_view line) {
    static constexpr EpochColumns kCols = {{4, 8}, {9, 11}, {12, 14}, {15, 17}, {18, 20}, {21, 23}};
    return epoch_in_columns(line, kCols);
}

// RINEX 2 writes satellites 1 to 9 right-aligned, so their record lines start
// with a space like the continuation lines. A continuation line has blanks in
// the satellite columns and a number where the seconds stand; a record has a
// satellite digit, a blank, and the F5.1 seconds in columns 17 to 22.
std::optional<RinexEpoch> spaced_rinex2_record_epoch(std::string_view line) {
    if (line.size() < 23 || line[0] != ' ' || line[1] < '1' || line[1] > '9' || line[2] != ' ') {
        return std::nullopt;
    }
    std::string_view seconds = support::trim(line.substr(17, 5));
    if (!support::parse_decimal(seconds)) {
        return std::nullopt;
    }
    return rinex2_epoch(line);
}

// RINEX 2 records carry no system letter; the file type of the header says
// which system the whole file is for (column 20: N GPS, G GLONASS, H SBAS).
char rinex2_letter(std::string_view version_line) {
    if (version_line.size() > 20) {
        switch (version_line[20]) {
            case 'G':
                return 'R';
            case 'H':
                return 'S';
            default:
                break;
        }
    }
    return 'G';
}

// Event records in the body (flags 2 to 5) are followed by header records,
// whose label starts at column 60 with a capital letter; observation values
// never put a letter there. Counted, their first letters ("RINEX FILE
// SPLICE ... COMMENT") would pass for satellite systems.
bool is_header_record(std::string_view line) {
    return line.size() > 60 && line[60] >= 'A' && line[60] <= 'Z';
}

template <class List, class Key, class Match>
void add_one(List& list, const Key& key, Match match) {
    for (auto& entry : list) {
        if (match(entry)) {
            ++entry.count;
            return;
        }
    }
    list.push_back({key, 1});
}

}  // namespace

std::string RinexEpoch::format_date() const {
    return fmt::format("{:04}-{:02}-{:02}", year, month, day);
}

std::string RinexEpoch::format_datetime() const {
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", year, month, day, hour, minute,
                       second);
}

std::string NavCoverage::format_day(Day d) {
    return fmt::format("{:04}-{:02}-{:02}", d.year, d.month, d.day);
}

std::size_t NavCoverage::count_system(char letter) const {
    for (const auto& s : system_counts) {
        if (s.letter == letter) {
            return s.count;
        }
    }
    return 0;
}

std::size_t NavCoverage::count_on(Day d) const {
    for (const auto& e : day_counts) {
        if (e.day == d) {
            return e.count;
        }
    }
    return 0;
}

std::optional<Day> NavCoverage::dominant_day() const {
    const DayCount* best = nullptr;
    for (const auto& e : day_counts) {
        if (!best || e.count >= best->count) {
            best = &e;
        }
    }
    if (!best) {
        return std::nullopt;
    }
    return best->day;
}

std::vector<char> NavCoverage::systems() const {
    std::vector<char> out;
    out.reserve(system_counts.size());
    for (const auto& s : system_counts) {
        out.push_back(s.letter);
    }
    std::sort(out.begin(), out.end(), [](char a, char b) {
        return static_cast<unsigned char>(a) < static_cast<unsigned char>(b);
    });
    return out;
}

std::string_view system_name(char letter) {
    switch (letter) {
        case 'C':
            return "BeiDou";
        case 'E':
            return "Galileo";
        case 'G':
            return "GPS";
        case 'I':
            return "NavIC";
        case 'J':
            return "QZSS";
        case 'R':
            return "ГЛОНАСС";
        case 'S':
            return "SBAS";
        default:
            return "неизвестная система";
    }
}

std::optional<std::uint32_t> column(std::string_view line, std::size_t start, std::size_t end) {
    if (start > end || end > line.size()) {
        return std::nullopt;
    }
    std::string_view slice = line.substr(start, end - start);
    if (!support::is_valid_utf8(slice)) {
        return std::nullopt;
    }
    return support::parse_u32(support::trim(slice));
}

std::optional<RinexEpoch> parse_epoch_fields(std::span<const std::string_view> tokens) {
    if (tokens.size() < 6) {
        return std::nullopt;
    }
    std::uint32_t v[5];
    for (int k = 0; k < 5; ++k) {
        auto n = support::parse_u32(tokens[static_cast<std::size_t>(k)]);
        if (!n) {
            return std::nullopt;
        }
        v[k] = *n;
    }
    auto sec = support::parse_decimal(tokens[5]);
    if (!sec) {
        return std::nullopt;
    }
    std::uint32_t second = 0;
    if (*sec >= 4294967295.0) {
        second = 4294967295u;
    } else if (*sec > 0.0) {  // NaN and negatives stay 0
        second = static_cast<std::uint32_t>(*sec);
    }
    std::uint32_t year = v[0];
    if (year < 80) {
        year += 2000;
    } else if (year < 100) {
        year += 1900;
    }
    return RinexEpoch{year, v[1], v[2], v[3], v[4], second};
}

std::optional<RinexEpoch> parse_nav_record_epoch(std::string_view line) {
    if (line.size() < 23) {
        return std::nullopt;
    }
    if (is_ascii_letter(line[0])) {
        return rinex3_epoch(line);
    }
    if (is_digit(line[0])) {
        return rinex2_epoch(line);
    }
    return std::nullopt;
}

namespace {

constexpr std::string_view kTimeOfFirstObs = "TIME OF FIRST OBS";
constexpr std::string_view kTimeOfLastObs = "TIME OF LAST OBS";

// Bytes read at a time. No RINEX line is longer than a few hundred bytes;
// a line longer than kMaxLine makes the file no RINEX text, so the buffer
// never has to hold more than one block.
constexpr std::size_t kBlock = 256 * 1024;
constexpr std::size_t kMaxLine = support::kMaxLineBytes;
static_assert(kBlock > 2 * kMaxLine);

bool line_end(char c) {
    return c == '\n' || c == '\r';
}

// The first LF or CR of the n bytes, nullptr when there is none. Nearly every
// file ends its lines with LF or CR LF, so the LF is searched for first.
const char* find_line_end(const char* p, std::size_t n) {
    const auto* lf = static_cast<const char*>(std::memchr(p, '\n', n));
    const std::size_t before = lf ? static_cast<std::size_t>(lf - p) : n;
    const auto* cr = static_cast<const char*>(std::memchr(p, '\r', before));
    return cr ? cr : lf;
}

// The length of the complete lines at the front of the n bytes: up to the
// last LF or CR, except the CRs in the last bytes, whose LF may still come
// (unless the file ends there).
std::size_t complete_lines(const char* p, std::size_t n, bool at_end) {
    const auto* lf = static_cast<const char*>(::memrchr(p, '\n', n));
    const std::size_t after_lf = lf ? static_cast<std::size_t>(lf - p) + 1 : 0;
    std::size_t tail = n - after_lf;
    while (!at_end && tail > 0 && p[after_lf + tail - 1] == '\r') {
        --tail;  // held back
    }
    const auto* cr = static_cast<const char*>(::memrchr(p + after_lf, '\r', tail));
    return cr ? static_cast<std::size_t>(cr - p) + 1 : after_lf;
}

// Whether every line of the n bytes (complete lines only) is within
// kMaxLine. Every stretch of half the bound is looked into for a line end;
// only around one without any is a line measured.
bool lines_within_bound(const char* p, std::size_t n) {
    constexpr std::size_t kStretch = kMaxLine / 2;
    std::size_t at = 0;
    while (at < n) {
        const std::size_t len = std::min(kStretch, n - at);
        if (::memchr(p + at, '\n', len) != nullptr || ::memchr(p + at, '\r', len) != nullptr) {
            at += len;
            continue;
        }
        // The line that holds this stretch: from after the line end before
        // it to the line end after it.
        std::size_t start = at;
        while (start > 0 && !line_end(p[start - 1])) {
            --start;
        }
        const char* end = find_line_end(p + at + len, n - at - len);
        const std::size_t stop = end ? static_cast<std::size_t>(end - p) : n;
        if (stop - start > kMaxLine) {
            return false;
        }
        at = stop;
    }
    return true;
}

// Nearly all of a RINEX file is ASCII, which is valid UTF-8 as it stands: a
// block is looked at byte by byte only when some byte has its high bit set.
bool all_ascii(const char* p, std::size_t n) {
    std::uint64_t acc = 0;
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        std::uint64_t w[4];
        std::memcpy(w, p + i, sizeof w);
        acc |= w[0] | w[1] | w[2] | w[3];
    }
    for (; i < n; ++i) {
        acc |= static_cast<unsigned char>(p[i]);
    }
    return (acc & 0x8080808080808080ull) == 0;
}

bool valid_text(const char* p, std::size_t n) {
    return all_ascii(p, n) || support::is_valid_utf8(std::string_view(p, n));
}

void sort_by_letter(std::vector<SystemCount>& counts) {
    std::sort(counts.begin(), counts.end(), [](const SystemCount& a, const SystemCount& b) {
        return static_cast<unsigned char>(a.letter) < static_cast<unsigned char>(b.letter);
    });
}

// The readers of one pass, each fed the lines it still wants. A reader that
// needs the file to be UTF-8 keeps its findings only when the whole file is.
class Scanner {
  public:
    explicit Scanner(const ScanRequest& request)
        : request_(request),
          period_(request.period),
          epochs_(request.epochs),
          navigation_(request.navigation),
          header_values_(request.header_values),
          text_(request.period || request.epochs || request.navigation || request.by_file_type) {}

    // Some reader still looks at lines.
    bool wants_lines() const {
        return period_ || header_values_ || (request_.by_file_type && lines_ == 0) || body_wanted();
    }
    // Some reader's findings still depend on the whole file being UTF-8.
    bool needs_text() const { return text_; }
    void text_invalid() {
        text_ = false;
        period_ = navigation_ = false;
        epochs_.reset();
    }
    // A line beyond the bound: the file is no RINEX text, and the header is
    // read no further, as after a read error.
    void line_too_long() {
        text_invalid();
        header_values_ = false;
    }

    void line(const support::Line& read) {
        const std::string_view text = read.text;
        const std::string_view with_end(text.data(), text.size() + read.end.size());
        if (lines_++ == 0) {
            first_line_ = text;
            if (request_.by_file_type) {
                if (contains(text, "OBSERVATION DATA")) {
                    period_ = period_wanted_ = true;
                } else if (contains(text, "NAV DATA") || contains(text, "GNSS NAV")) {
                    navigation_ = navigation_wanted_ = true;
                } else if (!request_.period && !request_.epochs && !request_.navigation) {
                    // Neither kind: nothing else in the file can change the answer.
                    text_ = false;
                }
            }
        }
        if (period_) {
            period_line(text);
        }
        if (header_values_) {
            header_values_line(with_end);
        }
        if (!body_wanted()) {
            return;
        }
        if (!in_body_) {
            if (navigation_ && contains(text, "RINEX VERSION / TYPE")) {
                unlettered_ = rinex2_letter(text);
            }
            in_body_ = contains(text, kEndOfHeader);
            return;
        }
        if (text.empty()) {
            return;
        }
        if (epochs_) {
            observation_line(text);
        }
        if (navigation_) {
            navigation_line(text);
        }
    }

    FileScan finish(bool whole_file_is_text) {
        FileScan out;
        out.header_values = values_;
        if (!text_ || !whole_file_is_text) {
            return out;
        }
        out.readable = true;
        out.first_line = std::move(first_line_);
        if ((request_.period || period_wanted_) && first_) {
            out.period = std::pair{*first_, last_.value_or(*first_)};
        }
        if (request_.epochs && in_body_) {
            sort_by_letter(systems_);
            sort_by_letter(satellite_counts_);
            out.systems = std::move(systems_);
            out.satellites = std::move(satellite_counts_);
        }
        if ((request_.navigation || navigation_wanted_) && in_body_ &&
            coverage_.total_records > 0) {
            out.navigation = std::move(coverage_);
        }
        return out;
    }

  private:
    bool body_wanted() const { return epochs_.has_value() || navigation_; }

    // Header labels anywhere in the line; the first line with the header's end
    // and neither time label ends the period's reading.
    void period_line(std::string_view text) {
        if (contains(text, kTimeOfFirstObs)) {
            first_ = parse_epoch_fields(support::split_whitespace(text));
        } else if (contains(text, kTimeOfLastObs)) {
            last_ = parse_epoch_fields(support::split_whitespace(text));
        } else if (contains(text, kEndOfHeader)) {
            period_ = false;
        }
    }

    // The base plan's own line rule: the line end belongs to the line, and the
    // label starts after byte 60 of the line as displayed.
    void header_values_line(std::string_view with_end) {
        std::string shown;
        std::string_view line = with_end;
        if (!support::is_valid_utf8(line)) {
            shown = support::lossy_utf8(line);
            line = shown;
        }
        std::string_view data = line, label;
        if (line.size() > 60 && (static_cast<unsigned char>(line[60]) & 0xC0) != 0x80) {
            data = line.substr(0, 60);
            label = line.substr(60);
        }
        if (contains(label, "APPROX POSITION XYZ")) {
            if (!values_.approx_position) {
                auto n = parse_header_triple(data);
                if (n.size() >= 3 && std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]) > 1.0) {
                    values_.approx_position = models::frame::Ecef{n[0], n[1], n[2]};
                }
            }
        } else if (contains(label, "ANTENNA: DELTA H/E/N")) {
            if (!values_.antenna_delta) {
                auto n = parse_header_triple(data);
                if (n.size() >= 3 && std::fabs(n[0]) < 100.0 && std::fabs(n[1]) < 100.0 &&
                    std::fabs(n[2]) < 100.0) {
                    values_.antenna_delta =
                        models::frame::Enu{.east = n[1], .north = n[2], .up = n[0]};
                }
            }
        } else if (contains(label, kEndOfHeader)) {
            header_values_ = false;
        }
    }

    // RINEX 3 bodies: ">" opens an epoch; a line starting with a letter is a
    // satellite's, unless it is a header record after an event.
    void observation_line(std::string_view text) {
        const char c = text[0];
        if (c == '>') {
            if (++epochs_seen_ > *epochs_) {
                epochs_.reset();
            }
            return;
        }
        if (!is_ascii_letter(c) || is_header_record(text)) {
            return;
        }
        add_one(systems_, c, [c](const SystemCount& s) { return s.letter == c; });
        const std::string_view id = text.substr(0, 3);
        if (std::find(satellites_.begin(), satellites_.end(), id) == satellites_.end()) {
            satellites_.emplace_back(id);
            add_one(satellite_counts_, c, [c](const SystemCount& s) { return s.letter == c; });
        }
    }

    void navigation_line(std::string_view text) {
        std::optional<RinexEpoch> epoch;
        if (support::leading_space(text) > 0) {
            epoch = spaced_rinex2_record_epoch(text);
        } else {
            epoch = parse_nav_record_epoch(text);
        }
        if (!epoch || epoch->day < 1 || epoch->day > 31 || epoch->month < 1 || epoch->month > 12 ||
            epoch->year < 1980) {
            return;
        }
        NavCoverage& cov = coverage_;
        const Day day{epoch->year, epoch->month, epoch->day};
        add_one(cov.day_counts, day, [&day](const DayCount& e) { return e.day == day; });
        const char letter = is_ascii_letter(text[0]) ? text[0] : unlettered_;
        add_one(cov.system_counts, letter,
                [letter](const SystemCount& s) { return s.letter == letter; });
        if (cov.total_records == 0) {
            cov.first_epoch = *epoch;
            cov.last_epoch = *epoch;
        } else {
            cov.first_epoch = std::min(cov.first_epoch, *epoch);
            cov.last_epoch = std::max(cov.last_epoch, *epoch);
        }
        ++cov.total_records;
    }

    const ScanRequest& request_;
    // Readers still reading.
    bool period_;
    std::optional<std::size_t> epochs_;
    bool navigation_;
    bool header_values_;
    bool text_;
    // What the first line chose, for by_file_type.
    bool period_wanted_ = false;
    bool navigation_wanted_ = false;

    std::size_t lines_ = 0;
    std::string first_line_;
    bool in_body_ = false;  // past the first line holding END OF HEADER
    std::optional<RinexEpoch> first_;
    std::optional<RinexEpoch> last_;
    HeaderValues values_;
    std::size_t epochs_seen_ = 0;
    std::vector<SystemCount> systems_;
    std::vector<std::string> satellites_;
    std::vector<SystemCount> satellite_counts_;
    char unlettered_ = 'G';
    NavCoverage coverage_;
};

}  // namespace

FileScan scan_file(const std::filesystem::path& path, const ScanRequest& request) {
    Scanner scanner(request);
    // Only a regular file is opened, so a scan never waits for a writer or
    // reads without end; a gzip-packed one is scanned as the text the engine
    // unpacks from it.
    auto reader = support::UnpackingReader::open(path);
    if (!reader) {
        return scanner.finish(false);
    }
    std::vector<char> buffer(kBlock);
    std::size_t held = 0;  // bytes of a line not yet complete, at the front
    bool text = true;      // valid UTF-8 so far, no line beyond the bound
    bool ended = false;    // read to the end without an error
    while (scanner.wants_lines() || scanner.needs_text()) {
        const auto n = reader->read(buffer.data() + held, buffer.size() - held);
        if (!n) {
            break;
        }
        ended = *n == 0;
        held += *n;
        const char* data = buffer.data();
        // Whole lines only, so that no character is cut; at the end of the
        // file the rest is the last line, without its end.
        const std::size_t whole = ended ? held : complete_lines(data, held, false);
        if (!lines_within_bound(data, whole) || held - whole > kMaxLine + 1) {
            text = false;
            scanner.line_too_long();
            break;
        }
        if (text && scanner.needs_text() && !valid_text(data, whole)) {
            text = false;
            scanner.text_invalid();
        }
        // The bound is checked above for the whole block, lines wanted or not.
        support::LineReader lines(std::string_view(data, whole), support::LineEnds::LfCrLfOrCr,
                                  support::kAnyLineLength);
        while (scanner.wants_lines()) {
            const auto line = lines.next();
            if (!line) {
                break;
            }
            scanner.line(*line);
        }
        if (ended) {
            break;
        }
        std::memmove(buffer.data(), data + whole, held - whole);
        held -= whole;
    }
    return scanner.finish(ended && text);
}

std::optional<std::pair<RinexEpoch, RinexEpoch>> read_obs_time_range(
    const std::filesystem::path& path) {
    ScanRequest request;
    request.period = true;
    return scan_file(path, request).period;
}

std::vector<SystemCount> read_obs_systems(const std::filesystem::path& path, std::size_t epochs) {
    ScanRequest request;
    request.epochs = epochs;
    return scan_file(path, request).systems;
}

std::vector<SystemCount> read_obs_satellites(const std::filesystem::path& path,
                                             std::size_t epochs) {
    ScanRequest request;
    request.epochs = epochs;
    return scan_file(path, request).satellites;
}

std::optional<NavCoverage> read_nav_coverage(const std::filesystem::path& path) {
    ScanRequest request;
    request.navigation = true;
    return scan_file(path, request).navigation;
}

std::vector<double> parse_header_triple(std::string_view line) {
    std::vector<double> out;
    for (std::string_view token : support::split_whitespace(line)) {
        auto v = support::parse_decimal(token);
        if (v && std::isfinite(*v))
            out.push_back(*v);
    }
    return out;
}

}  // namespace parsers::rinex
