#include "parsers/rinex.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "support/files.hpp"
#include "support/numbers.hpp"
#include "support/text.hpp"

namespace parsers::rinex {

namespace {

constexpr std::string_view kEndOfHeader = "END OF HEADER";

// Lines at LF with a CR before the LF dropped; not trimmed.
class Lines {
  public:
    explicit Lines(std::string_view text) : text_(text) {}

    bool next(std::string_view& line) {
        if (pos_ >= text_.size()) {
            return false;
        }
        const void* nl = std::memchr(text_.data() + pos_, '\n', text_.size() - pos_);
        std::size_t end = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - text_.data())
                             : text_.size();
        std::size_t stop = end;
        if (nl && stop > pos_ && text_[stop - 1] == '\r') {
            --stop;
        }
        line = text_.substr(pos_, stop - pos_);
        pos_ = end + 1;
        return true;
    }

  private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

bool contains(std::string_view line, std::string_view label) {
    return line.find(label) != std::string_view::npos;
}

bool is_ascii_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// The whole file as valid UTF-8, or nothing.
std::optional<std::string> read_text(const std::filesystem::path& path) {
    auto text = support::read_utf8_file(path);
    if (!text) {
        return std::nullopt;
    }
    return std::move(*text);
}

// Moves the cursor past the header; false when the file has no header end.
bool skip_header(Lines& lines) {
    std::string_view line;
    while (lines.next(line)) {
        if (contains(line, kEndOfHeader)) {
            return true;
        }
    }
    return false;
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

std::optional<std::pair<RinexEpoch, RinexEpoch>> read_obs_time_range(
    const std::filesystem::path& path) {
    auto text = read_text(path);
    if (!text) {
        return std::nullopt;
    }
    std::optional<RinexEpoch> first;
    std::optional<RinexEpoch> last;
    Lines lines(*text);
    std::string_view line;
    while (lines.next(line)) {
        if (contains(line, "TIME OF FIRST OBS")) {
            first = parse_epoch_fields(support::split_whitespace(line));
        } else if (contains(line, "TIME OF LAST OBS")) {
            last = parse_epoch_fields(support::split_whitespace(line));
        } else if (contains(line, kEndOfHeader)) {
            break;
        }
    }
    if (!first) {
        return std::nullopt;
    }
    return std::pair{*first, last.value_or(*first)};
}

namespace {

// Calls on_record with every satellite line of the first `epochs` epochs of a
// RINEX 3 observation body; false when the file has no readable header.
template <class OnRecord>
bool walk_obs_records(const std::filesystem::path& path, std::size_t epochs, OnRecord&& on_record) {
    auto text = read_text(path);
    if (!text) {
        return false;
    }
    Lines lines(*text);
    if (!skip_header(lines)) {
        return false;
    }
    std::size_t seen = 0;
    std::string_view line;
    while (lines.next(line)) {
        if (line.empty()) {
            continue;
        }
        const char c = line[0];
        if (c == '>') {
            if (++seen > epochs) {
                break;
            }
        } else if (is_ascii_letter(c) && !is_header_record(line)) {
            on_record(line);
        }
    }
    return true;
}

void sort_by_letter(std::vector<SystemCount>& counts) {
    std::sort(counts.begin(), counts.end(), [](const SystemCount& a, const SystemCount& b) {
        return static_cast<unsigned char>(a.letter) < static_cast<unsigned char>(b.letter);
    });
}

}  // namespace

std::vector<SystemCount> read_obs_systems(const std::filesystem::path& path, std::size_t epochs) {
    std::vector<SystemCount> counts;
    walk_obs_records(path, epochs, [&](std::string_view line) {
        const char c = line[0];
        add_one(counts, c, [c](const SystemCount& s) { return s.letter == c; });
    });
    sort_by_letter(counts);
    return counts;
}

std::vector<SystemCount> read_obs_satellites(const std::filesystem::path& path,
                                             std::size_t epochs) {
    std::vector<SystemCount> counts;
    std::vector<std::string_view> satellites;
    walk_obs_records(path, epochs, [&](std::string_view line) {
        const std::string_view id = line.substr(0, 3);
        if (std::find(satellites.begin(), satellites.end(), id) == satellites.end()) {
            satellites.push_back(id);
            const char c = line[0];
            add_one(counts, c, [c](const SystemCount& s) { return s.letter == c; });
        }
    });
    sort_by_letter(counts);
    return counts;
}

std::optional<NavCoverage> read_nav_coverage(const std::filesystem::path& path) {
    auto text = read_text(path);
    if (!text) {
        return std::nullopt;
    }
    Lines lines(*text);
    char unlettered = 'G';
    {
        std::string_view line;
        bool ended = false;
        while (lines.next(line)) {
            if (contains(line, "RINEX VERSION / TYPE")) {
                unlettered = rinex2_letter(line);
            }
            if (contains(line, kEndOfHeader)) {
                ended = true;
                break;
            }
        }
        if (!ended) {
            return std::nullopt;
        }
    }

    NavCoverage cov;
    std::string_view line;
    while (lines.next(line)) {
        if (line.empty()) {
            continue;
        }
        std::optional<RinexEpoch> epoch;
        if (support::leading_space(line) > 0) {
            epoch = spaced_rinex2_record_epoch(line);
        } else {
            epoch = parse_nav_record_epoch(line);
        }
        if (!epoch || epoch->day < 1 || epoch->day > 31 || epoch->month < 1 || epoch->month > 12 ||
            epoch->year < 1980) {
            continue;
        }
        const Day day{epoch->year, epoch->month, epoch->day};
        add_one(cov.day_counts, day, [&day](const DayCount& e) { return e.day == day; });
        const char letter = is_ascii_letter(line[0]) ? line[0] : unlettered;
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
    if (cov.total_records == 0) {
        return std::nullopt;
    }
    return cov;
}

}  // namespace parsers::rinex
