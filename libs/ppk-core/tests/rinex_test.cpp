/*
 * Checks the RINEX parsers through their public functions: the epoch field and column readers, the
 * NavCoverage queries, and the file readers for the observation period, the observed systems and
 * the navigation coverage. Each input is hand-built text written to a per-process temporary file,
 * a fixture beside this source, or a file from the shared data folders. Most tests are tables of
 * cases, each pairing an input with its expected result, checked in a loop that streams the input
 * as the failure message. The scan tests also check that one scan_file call with a combined
 * ScanRequest matches each single reader, and that gzip packing, line-end forms and block edges
 * leave every result unchanged.
 */
#include <gtest/gtest.h>

#include <unistd.h>
#include <zlib.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "parsers/rinex.hpp"
#include "support/files.hpp"

namespace {

namespace rx = parsers::rinex;
using rx::Day;
using rx::RinexEpoch;
using rx::SystemCount;

// __FILE__ is the source path at build time, so these tests need the source tree present where
// they run.
const std::filesystem::path kFixtures = std::filesystem::path(__FILE__).parent_path() / "fixtures";
// Both data roots come from build-time macros, so the test binary fails to compile if either is
// left undefined.
const std::filesystem::path kRtklib = std::filesystem::path(RTKLIB_TEST_DATA) / "rinex";
const std::filesystem::path kShared = TRELVANIS_SHARED_DATA;

// RINEX header labels start at column 61, so the text is padded with blanks, or cut, to exactly 60
// bytes. For example, header_line("", "END OF HEADER") gives 60 blanks, the label and an LF.
std::string header_line(const std::string& text, const std::string& label) {
    std::string line = text;
    line.resize(60, ' ');
    return line + label + "\n";
}

// The process id in the name keeps test binaries run in parallel from sharing one file. TearDown's
// remove returns false, without throwing, when a test has already deleted the file.
class TempFile : public ::testing::Test {
  protected:
    std::filesystem::path path = std::filesystem::temp_directory_path() /
                                 ("rinex_test_" + std::to_string(::getpid()) + ".rnx");
    void TearDown() override { std::filesystem::remove(path); }
    // Each call truncates the file and overwrites it. The temporary stream closes at the end of
    // the statement, so the bytes are flushed before any reader opens the path.
    void write(const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }
};

// The cases show these rules. Two-digit years 80 to 99 map to 19xx and 00 to 79 map to 20xx, while
// a three-digit year is kept as is. Seconds are cut toward zero; negative and nan seconds become
// 0, and 1e10 clamps to the 32-bit maximum. Tokens past the sixth are ignored. The result is
// nullopt for fewer than six tokens, a negative or fractional integer field, a comma decimal, or a
// year past 32 bits.
TEST(RinexEpochFields, HeaderForm) {
    struct Case {
        std::vector<std::string_view> tokens;
        std::optional<RinexEpoch> want;
    } cases[] = {
        {{"2024", "1", "15", "8", "30", "12.0000000", "GPS", "TIME", "OF", "FIRST", "OBS"},
         RinexEpoch{2024, 1, 15, 8, 30, 12}},
        {{"24", "01", "15", "08", "30", "59.9999999"}, RinexEpoch{2024, 1, 15, 8, 30, 59}},
        {{"95", "1", "15", "8", "30", "0"}, RinexEpoch{1995, 1, 15, 8, 30, 0}},
        {{"79", "1", "15", "8", "30", "0"}, RinexEpoch{2079, 1, 15, 8, 30, 0}},
        {{"80", "1", "15", "8", "30", "0"}, RinexEpoch{1980, 1, 15, 8, 30, 0}},
        {{"100", "13", "0", "25", "61", "7.5"},
         RinexEpoch{100, 13, 0, 25, 61, 7}},  // no range test
        {{"+2024", "1", "15", "8", "30", "-3.5"}, RinexEpoch{2024, 1, 15, 8, 30, 0}},
        {{"2024", "1", "15", "8", "30", "nan"}, RinexEpoch{2024, 1, 15, 8, 30, 0}},
        {{"2024", "1", "15", "8", "30", "1e10"}, RinexEpoch{2024, 1, 15, 8, 30, 4294967295u}},
        {{"2024", "1", "15", "8", "30"}, std::nullopt},
        {{"2024", "-1", "15", "8", "30", "0"}, std::nullopt},
        {{"2024", "1", "15", "8", "30.5", "0"}, std::nullopt},
        {{"2024", "1", "15", "8", "30", "12,5"}, std::nullopt},
        {{"4294967296", "1", "15", "8", "30", "0"}, std::nullopt},
    };
    for (const auto& c : cases) {
        // Printing the first token and the token count is enough to tell the failing case apart.
        EXPECT_EQ(rx::parse_epoch_fields(c.tokens), c.want)
            << c.tokens[0] << " " << c.tokens.size();
    }
}

// Fields are zero-padded to two digits but never cut, as the wide epoch shows: year 12345, month
// 123 and hour 100 print at full width.
TEST(RinexEpochFields, TextForms) {
    RinexEpoch e{2024, 1, 5, 8, 3, 9};
    EXPECT_EQ(e.format_date(), "2024-01-05");
    EXPECT_EQ(e.format_datetime(), "2024-01-05 08:03:09");
    RinexEpoch wide{12345, 123, 7, 100, 0, 4294967295u};
    EXPECT_EQ(wide.format_datetime(), "12345-123-07 100:00:4294967295");
    EXPECT_EQ(rx::NavCoverage::format_day(Day{2021, 9, 22}), "2021-09-22");
}

// The reader works on fixed columns: a system letter with a four-digit year, or a satellite number
// with a two-digit year, both windowed as in parse_epoch_fields. The 23-byte G14 line reads, while
// the 22-byte G05 line is too short. A leading blank, a negative number, a non-digit date field
// and negative seconds are each rejected here, although parse_epoch_fields accepts negative
// seconds.
TEST(RinexNavRecord, Columns) {
    struct Case {
        std::string_view line;
        std::optional<RinexEpoch> want;
    } cases[] = {
        {"G05 2024 01 15 02 00 00 .742286443710E-03 .136424205266E-11",
         RinexEpoch{2024, 1, 15, 2, 0, 0}},
        {"G14 2026  4  6 18  0  0", RinexEpoch{2026, 4, 6, 18, 0, 0}},
        {"12 24  1 15  2  0  0.0 0.206762924790E-04", RinexEpoch{2024, 1, 15, 2, 0, 0}},
        {"12 95 12 31 23 59 59.9 0.2", RinexEpoch{1995, 12, 31, 23, 59, 59}},
        {"G05 2024 01 15 02 00 0", std::nullopt},         // 22 bytes
        {" 2 09  4  1  0 15  0.0 0.2067", std::nullopt},  // starts with a space
        {"-2 09  4  1  0 15  0.0 0.2067", std::nullopt},
        {"G05 2024 x1 15 02 00 00 .7", std::nullopt},
        {"G05 2024 01 15 02 00 -0 .7", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rx::parse_nav_record_epoch(c.line), c.want) << c.line;
    }
}

// column reads the half-open byte range [begin, end), trims white space and parses an unsigned
// number. For example, 4 to 8 of "G05 2024" is "2024". A blank slice, an end past the text and a
// begin after the end all give nullopt.
TEST(RinexNavRecord, ColumnSlices) {
    EXPECT_EQ(rx::column("G05 2024", 4, 8), 2024u);
    EXPECT_EQ(rx::column("  7  ", 0, 5), 7u);
    EXPECT_EQ(rx::column("G05  ", 3, 5), std::nullopt);  // blank
    EXPECT_EQ(rx::column("G05", 1, 4), std::nullopt);    // past the end
    EXPECT_EQ(rx::column("G05", 2, 1), std::nullopt);
    // A slice that cuts a two-byte character does not read, even next to digits.
    EXPECT_EQ(rx::column("1\xC2\xA0"
                         "2",
                         0, 2),
              std::nullopt);
    // A whole no-break space is trimmed like any white space.
    EXPECT_EQ(rx::column("1\xC2\xA0", 0, 3), 1u);
}

// day_counts is deliberately out of date order, to show that the queries do not rely on sorting.
TEST(RinexCoverage, Queries) {
    rx::NavCoverage c;
    c.day_counts = {{Day{2024, 1, 15}, 10}, {Day{2024, 1, 14}, 3}, {Day{2024, 1, 16}, 10}};
    c.system_counts = {{'R', 4}, {'G', 10}, {'E', 9}};
    c.total_records = 23;
    // Jan 15 and Jan 16 both have 10 records, so the result is the one listed later.
    EXPECT_EQ(c.dominant_day(), (Day{2024, 1, 16}));  // tie: the one met later
    EXPECT_EQ(c.count_on(Day{2024, 1, 14}), 3u);
    EXPECT_EQ(c.count_on(Day{2024, 1, 17}), 0u);
    EXPECT_EQ(c.count_system('E'), 9u);
    // Letters are matched case-sensitively, so 'g' finds nothing even though 'G' is present.
    EXPECT_EQ(c.count_system('g'), 0u);
    // systems() returns the letters sorted, whatever order system_counts is in.
    EXPECT_EQ(c.systems(), (std::vector<char>{'E', 'G', 'R'}));
    EXPECT_EQ(rx::NavCoverage{}.dominant_day(), std::nullopt);
}

// Only the upper-case letters listed have names. Lower case, other letters and a blank all share
// one fallback name.
TEST(RinexCoverage, SystemNames) {
    struct Case {
        char letter;
        std::string_view name;
    } cases[] = {{'C', "BeiDou"},
                 {'E', "Galileo"},
                 {'G', "GPS"},
                 {'I', "NavIC"},
                 {'J', "QZSS"},
                 {'R', "ГЛОНАСС"},
                 {'S', "SBAS"},
                 {'g', "неизвестная система"},
                 {'M', "неизвестная система"},
                 {' ', "неизвестная система"}};
    for (const auto& c : cases) {
        EXPECT_EQ(rx::system_name(c.letter), c.name) << c.letter;
    }
}

using RinexTimeRange = TempFile;

TEST_F(RinexTimeRange, HeaderVariants) {
    // The first label uses a four-digit year and the last a two-digit one, so both year forms are
    // read from header labels.
    const std::string first =
        header_line("  2024     1    15     8    30   12.0000000     GPS", "TIME OF FIRST OBS");
    const std::string last =
        header_line("    24     1    15     9    45   59.9999999     GPS", "TIME OF LAST OBS");
    // Hours are followed by no minutes or seconds, so fewer than six fields parse and this label
    // is unreadable.
    const std::string bad_first =
        header_line("  2024     1    15     8          GPS", "TIME OF FIRST OBS");
    const std::string end = header_line("", "END OF HEADER");
    const RinexEpoch f{2024, 1, 15, 8, 30, 12};
    const RinexEpoch l{2024, 1, 15, 9, 45, 59};
    using Range = std::optional<std::pair<RinexEpoch, RinexEpoch>>;
    struct Case {
        const char* what;
        std::string text;
        Range want;
    } cases[] = {
        {"both", first + last + end + "> body\n", Range{{f, l}}},
        {"no last", first + end, Range{{f, f}}},
        {"no first", last + end, std::nullopt},
        {"unreadable first", bad_first + last + end, std::nullopt},
        {"later unreadable first replaces", first + bad_first + last + end, std::nullopt},
        {"later first replaces", bad_first + first + end, Range{{f, f}}},
        {"labels after the header", end + first + last, std::nullopt},
        {"no header end", first + last, Range{{f, l}}},
        {"CR LF line ends",
         header_line("  2024     1    15     8    30   12.0000000     GPS", "TIME OF FIRST OBS\r"),
         Range{{f, f}}},
        {"invalid UTF-8 deep in the body",
         first + last + end + "G01 1.0\n" + std::string(5000, ' ') + "\xC3\x28\n", std::nullopt},
    };
    for (const auto& c : cases) {
        write(c.text);
        EXPECT_EQ(rx::read_obs_time_range(path), c.want) << c.what;
    }
    // A missing path and a directory both give nullopt instead of throwing.
    std::filesystem::remove(path);
    EXPECT_EQ(rx::read_obs_time_range(path), std::nullopt) << "missing file";
    EXPECT_EQ(rx::read_obs_time_range(kFixtures), std::nullopt) << "a folder";
}

TEST(RinexTimeRangeReal, Files) {
    using Range = std::pair<RinexEpoch, RinexEpoch>;
    struct Case {
        std::filesystem::path path;
        Range want;
    } cases[] = {
        // RINEX 2 without TIME OF LAST OBS.
        {kRtklib / "07590920.05o", {{2005, 4, 2, 0, 0, 0}, {2005, 4, 2, 0, 0, 0}}},
        {kRtklib / "30400920.05o", {{2005, 4, 2, 0, 0, 0}, {2005, 4, 2, 0, 0, 0}}},
        {kShared / "flights/cssrlib-fujisawa-2021-09-22-kinematic/SEPT265G.21O",
         {{2021, 9, 22, 6, 30, 0}, {2021, 9, 22, 6, 35, 59}}},
        // The GEONET base's header claims 08:35:59; its body ends at 06:35:59.
        // The header is what is read.
        {kShared / "flights/cssrlib-fujisawa-2021-09-22-kinematic/3034265G.21O",
         {{2021, 9, 22, 6, 30, 0}, {2021, 9, 22, 8, 35, 59}}},
        // Fractional seconds are cut, not rounded.
        {kShared / "flights/nuig-doughiska-2018-10-09-m8p-kinematic/rover-20181009-1221.obs",
         {{2018, 10, 9, 12, 22, 10}, {2018, 10, 9, 12, 56, 41}}},
        {kShared / "flights/nuig-doughiska-2018-10-09-m8p-kinematic/base-20181009-1220.obs",
         {{2018, 10, 9, 12, 20, 49}, {2018, 10, 9, 13, 4, 58}}},
        {kShared / "dji-rover-only/mavic3-tocantins-2026-04-06/"
                   "DJI_202604061403_002_B01_PPKRAW-convbin.obs",
         {{2026, 4, 6, 17, 6, 9}, {2026, 4, 6, 17, 9, 16}}},
    };
    for (const auto& c : cases) {
        auto r = rx::read_obs_time_range(c.path);
        // ASSERT_TRUE returns from the test, so one unreadable file skips the checks on the files
        // after it.
        ASSERT_TRUE(r) << c.path;
        EXPECT_EQ(r->first, c.want.first) << c.path;
        EXPECT_EQ(r->second, c.want.second) << c.path;
    }
    // A navigation file has no recording period.
    EXPECT_EQ(rx::read_obs_time_range(kRtklib / "07590920.05n"), std::nullopt);
}

// The second argument limits how many epochs are read, and each call reads the file again from its
// start. Results are sorted by byte value, so lower-case letters come after the capitals.
TEST(RinexObsSystems, HandWrittenRinex3) {
    const auto file = kFixtures / "rinex3_mixed.obs";
    using List = std::vector<SystemCount>;
    struct Case {
        std::size_t epochs;
        List want;
    } cases[] = {
        // The G05 line before the first epoch counts; the COMMENT record of
        // the event epoch does not, though it starts with a letter.
        {0, {{'G', 1}}},
        {2, {{'E', 1}, {'G', 2}, {'R', 1}}},
        // Lower case is a letter of its own, sorted after the capitals.
        {3, {{'C', 1}, {'E', 1}, {'G', 3}, {'R', 1}, {'g', 1}}},
        {20, {{'C', 1}, {'E', 1}, {'G', 5}, {'J', 1}, {'R', 2}, {'g', 1}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rx::read_obs_systems(file, c.epochs), c.want) << c.epochs;
    }
}

// Counts are summed over every epoch read, not distinct satellites: with at most 20 epochs, 'G'
// reaches 241 in the rover file. The RINEX 2 files give empty lists.
TEST(RinexObsSystems, RealFiles) {
    using List = std::vector<SystemCount>;
    struct Case {
        std::filesystem::path path;
        List want;
    } cases[] = {
        // RINEX 2 bodies: nothing, also where splice comments stand in the body.
        {kRtklib / "07590920.05o", {}},
        {kRtklib / "30400920.05o", {}},
        {kShared / "flights/cssrlib-fujisawa-2021-09-22-kinematic/SEPT265G.21O",
         {{'E', 160}, {'G', 140}, {'J', 80}}},
        {kShared / "flights/cssrlib-fujisawa-2021-09-22-kinematic/3034265G.21O",
         {{'E', 120}, {'G', 160}, {'J', 80}}},
        {kShared / "flights/nuig-doughiska-2018-10-09-m8p-kinematic/rover-20181009-1221.obs",
         {{'G', 241}, {'R', 160}}},
        {kShared / "flights/nuig-doughiska-2018-10-09-m8p-kinematic/base-20181009-1220.obs",
         {{'G', 254}, {'R', 160}}},
        {kShared / "dji-rover-only/mavic3-tocantins-2026-04-06/"
                   "DJI_202604061403_002_B01_PPKRAW-convbin.obs",
         {{'C', 200}, {'E', 209}, {'G', 209}, {'R', 114}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rx::read_obs_systems(c.path, 20), c.want) << c.path;
    }
}

using RinexObsSystemsText = TempFile;

// A version line without END OF HEADER, an invalid byte in the body and a missing file all give an
// empty list rather than an error.
TEST_F(RinexObsSystemsText, NoHeaderEndOrUnreadable) {
    write("     3.04           OBSERVATION DATA    M\n> 2024 01 15\nG01 1.0\n");
    EXPECT_TRUE(rx::read_obs_systems(path, 20).empty());
    write(header_line("", "END OF HEADER") + "> 2024\nG01 \xFF\n");
    EXPECT_TRUE(rx::read_obs_systems(path, 20).empty());
    std::filesystem::remove(path);
    EXPECT_TRUE(rx::read_obs_systems(path, 20).empty());
}

// day_counts and system_counts keep the order in which each entry is first met in the file: Jan 14
// is listed third, and 'G' comes before 'R'. first_epoch is the earliest record (Jan 14) and
// last_epoch the latest, not the first and last lines.
TEST(RinexNavCoverage, HandWrittenMixedRinex3) {
    auto c = rx::read_nav_coverage(kFixtures / "rinex3_mixed.nav");
    ASSERT_TRUE(c);
    // 1979, month 0 and day 32 are passed over; continuation lines count for nothing.
    EXPECT_EQ(c->total_records, 6u);
    ASSERT_EQ(c->day_counts.size(), 3u);
    EXPECT_EQ(c->day_counts[0].day, (Day{2024, 1, 15}));
    EXPECT_EQ(c->day_counts[0].count, 2u);
    EXPECT_EQ(c->day_counts[1].day, (Day{2024, 1, 16}));
    EXPECT_EQ(c->day_counts[1].count, 3u);
    EXPECT_EQ(c->day_counts[2].day, (Day{2024, 1, 14}));
    EXPECT_EQ(c->day_counts[2].count, 1u);
    EXPECT_EQ(c->system_counts, (std::vector<SystemCount>{{'G', 2}, {'R', 1}, {'E', 2}, {'J', 1}}));
    EXPECT_EQ(c->systems(), (std::vector<char>{'E', 'G', 'J', 'R'}));
    EXPECT_EQ(c->first_epoch, (RinexEpoch{2024, 1, 14, 23, 59, 44}));
    EXPECT_EQ(c->last_epoch, (RinexEpoch{2024, 1, 16, 4, 0, 0}));
    EXPECT_EQ(c->dominant_day(), (Day{2024, 1, 16}));
}

using RinexNavText = TempFile;

// A file with no accepted record gives nullopt, not an empty coverage. So do records placed before
// END OF HEADER and an incomplete multi-byte sequence anywhere in the file.
TEST_F(RinexNavText, EmptyResults) {
    const std::string end = header_line("", "END OF HEADER");
    struct Case {
        const char* what;
        std::string text;
    } cases[] = {
        {"no header end", "G05 2024 01 15 02 00 00 .742286443710E-03\n"},
        {"all records rejected", end + "G05 1979 01 15 02 00 00 .7\nG05 2024 13 15 02 00 00 .7\n"},
        {"records in the header", "G05 2024 01 15 02 00 00 .742286443710E-03\n" + end},
        {"invalid UTF-8", end + "G05 2024 01 15 02 00 00 .7\n\xE2\x82\n"},
    };
    for (const auto& c : cases) {
        write(c.text);
        EXPECT_EQ(rx::read_nav_coverage(path), std::nullopt) << c.what;
    }
    std::filesystem::remove(path);
    EXPECT_EQ(rx::read_nav_coverage(path), std::nullopt) << "missing";
}

// read_nav_coverage accepts a leading blank before a one-digit satellite number, which
// parse_nav_record_epoch rejects on its own. The tab-led record on Jan 16 is not counted: the
// total is 2 and both records fall on Jan 15. The system letter comes from the header's file type,
// since RINEX 2 record lines carry no letter.
TEST_F(RinexNavText, Rinex2RecordsOfSatellitesOneToNine) {
    // The record of satellite 2 starts with a blank, like its continuation lines.
    write(header_line("     2.10           N: GPS NAV DATA", "RINEX VERSION / TYPE") +
          header_line("", "END OF HEADER") +
          " 2 24  1 15  2  0  0.0 3.966595977540D-04 1.705302565820D-12 0.000000000000D+00\n"
          "    1.400000000000D+02-5.218750000000D+01 4.026596389650D-09 2.871534990340D+00\n"
          "   -2.676621079440D-06 5.957618006510D-03 4.174187779430D-06 5.153636478420D+03\n"
          "12 24  1 15  2  0  0.0 3.966595977540D-04 1.705302565820D-12 0.000000000000D+00\n"
          "    5.195760000000D+05\n"
          "\t2 24  1 16  2  0  0.0 3.966595977540D-04 1.705302565820D-12 0.000000000000D+00\n");
    auto c = rx::read_nav_coverage(path);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->total_records, 2u);
    EXPECT_EQ(c->count_on(Day{2024, 1, 15}), 2u);
    EXPECT_EQ(c->count_system('G'), 2u);
}

using RinexScan = TempFile;

// The file is read in blocks of 256 KiB: what stands across a block's end
// reads as it does in a file of one block. A line may be 64 KiB long; a
// longer one makes the file no RINEX text.
TEST_F(RinexScan, BlockEdgesAndLongLines) {
    // These sizes are the reader's block size and its longest allowed line, as stated above the
    // test.
    constexpr std::size_t kBlock = 256 * 1024;
    constexpr std::size_t kMaxLine = 64 * 1024;
    const std::string first =
        header_line("  2024     1    15     8    30   12.0000000     GPS", "TIME OF FIRST OBS");
    const std::string end = header_line("", "END OF HEADER");
    // head is a minimal readable observation file: a first-time label, the header end, and one
    // epoch with one satellite line.
    const std::string head = first + end + "> 2024 01 15 08 30 12.0000000  0  1\nG01 1.0\n";
    // Short lines up to the given length, the last one cut there.
    auto fill = [](std::string text, std::size_t length) {
        while (text.size() + 80 < length)
            text += std::string(79, ' ') + "\n";
        text.resize(length, ' ');
        return text;
    };
    // A comment body line whose two-byte character starts at the block's last byte.
    auto across = [&](const std::string& character) {
        // The filled text is kBlock - 1 bytes long, so the character's first byte is the last byte
        // of the first block and its second byte opens the next block.
        return fill(head, kBlock - 1) + character + "\n";
    };
    const RinexEpoch f{2024, 1, 15, 8, 30, 12};
    using Range = std::optional<std::pair<RinexEpoch, RinexEpoch>>;
    struct Case {
        const char* what;
        std::string text;
        Range want;
    } cases[] = {
        {"a character across the block's end", across("\xC3\xA9"), Range{{f, f}}},
        {"a broken character across the block's end", across("\xC3("), std::nullopt},
        {"a broken byte in the last line without LF", across("x") + "G01 \xFF", std::nullopt},
        {"a header line of 64 KiB", std::string(kMaxLine - 7, ' ') + "COMMENT\n" + first + end,
         Range{{f, f}}},
        {"a header line of 64 KiB ended by CR LF",
         std::string(kMaxLine - 7, ' ') + "COMMENT\r\n" + first + end, Range{{f, f}}},
        {"a header line one byte longer",
         std::string(kMaxLine - 6, ' ') + "COMMENT\n" + first + end, std::nullopt},
        {"a header line longer than three blocks",
         std::string(3 * kBlock, ' ') + "COMMENT\n" + first + end, std::nullopt},
    };
    for (const auto& c : cases) {
        write(c.text);
        EXPECT_EQ(rx::read_obs_time_range(path), c.want) << c.what;
    }

    // Navigation records after a blank line of the longest length, the last
    // one without LF, and a continuation line across the block's end.
    std::string nav =
        header_line("     3.04           N: GNSS NAV DATA    M: Mixed", "RINEX VERSION / TYPE") +
        end + "G05 2024 01 15 02 00 00 .742286443710E-03\n";
    // Filling to kBlock - 10 makes the 20-byte continuation line that follows cross the block's
    // end. After it comes a blank line of exactly kMaxLine bytes, then the E11 record without a
    // final LF.
    nav = fill(nav, kBlock - 10);
    nav += " .1234567890123E-03\n" + std::string(kMaxLine, ' ') +
           "\nE11 2024 01 16 02 00 00 .742286443710E-03";
    write(nav);
    auto cov = rx::read_nav_coverage(path);
    ASSERT_TRUE(cov);
    EXPECT_EQ(cov->total_records, 2u);
    // Neither the blank line nor the continuation line counts, and 'G' is listed first because it
    // is met first. With one record a day, the tie for dominant day goes to the later day, Jan 16.
    EXPECT_EQ(cov->system_counts, (std::vector<SystemCount>{{'G', 1}, {'E', 1}}));
    EXPECT_EQ(cov->dominant_day(), (Day{2024, 1, 16}));
}

// All readers in one pass see what each sees alone, also where the header's
// end is a matter of rule: a line with both a time label and END OF HEADER
// ends the header for the body and the header values, not for the period.
TEST_F(RinexScan, OnePassServesEveryReader) {
    // The second line carries both a first-time label and END OF HEADER in its label field. The
    // period reader keeps reading labels past it and takes the later last-time label, while the
    // body and the header values start after that line.
    const std::string text =
        header_line("  3774703.1925  -596650.4634  5089493.2542", "APPROX POSITION XYZ") +
        header_line("  2024     1    15     8    30   12.0000000     GPS",
                    "TIME OF FIRST OBS END OF HEADER") +
        "> 2024 01 15 08 30 12.0000000  0  2\nG01 1.0\nE05 2.0\n" +
        header_line("    24     1    15     9    45   59.9999999     GPS", "TIME OF LAST OBS") +
        header_line("", "END OF HEADER") + "> 2024 01 15 08 30 13.0000000  0  1\nG01 1.0\n";
    write(text);
    rx::ScanRequest all;
    all.period = true;
    // epochs = 1 limits the systems and satellites to the first epoch: G01 and E05. The second
    // epoch's G01 would raise 'G' to 2.
    all.epochs = 1;
    all.header_values = true;
    const rx::FileScan scan = rx::scan_file(path, all);
    const RinexEpoch f{2024, 1, 15, 8, 30, 12};
    const RinexEpoch l{2024, 1, 15, 9, 45, 59};
    EXPECT_TRUE(scan.readable);
    EXPECT_EQ(scan.period, (std::optional<std::pair<RinexEpoch, RinexEpoch>>{{f, l}}));
    EXPECT_EQ(scan.systems, (std::vector<SystemCount>{{'E', 1}, {'G', 1}}));
    EXPECT_EQ(scan.satellites, (std::vector<SystemCount>{{'E', 1}, {'G', 1}}));
    EXPECT_EQ(scan.header_values.approx_position,
              (models::frame::Ecef{3774703.1925, -596650.4634, 5089493.2542}));
    // The single readers must give the same results as the combined scan.
    EXPECT_EQ(scan.period, rx::read_obs_time_range(path));
    EXPECT_EQ(scan.systems, rx::read_obs_systems(path, 1));

    // Header values need no UTF-8 file; the UTF-8 readers then find nothing.
    write(text + "\xFF\n");
    const rx::FileScan broken = rx::scan_file(path, all);
    EXPECT_FALSE(broken.readable);
    EXPECT_EQ(broken.period, std::nullopt);
    EXPECT_TRUE(broken.systems.empty());
    EXPECT_EQ(broken.header_values.approx_position, scan.header_values.approx_position);
}

// What each scan finds in a file, for comparing two forms of one file.
struct AllScans {
    rx::FileScan obs;
    rx::FileScan nav;
    rx::FileScan by_type;
};
// The three requests run separately on the same path. by_file_type has scan_file decide what to
// read from the file itself; its first line, period and navigation presence are what
// expect_same_scans compares.
AllScans scan_all(const std::filesystem::path& path) {
    rx::ScanRequest obs;
    obs.period = true;
    obs.epochs = 20;
    obs.header_values = true;
    rx::ScanRequest nav;
    nav.navigation = true;
    rx::ScanRequest by_type;
    by_type.by_file_type = true;
    return {rx::scan_file(path, obs), rx::scan_file(path, nav), rx::scan_file(path, by_type)};
}

// Only whether the antenna delta is present is compared. Navigation details are compared only when
// both sides have a coverage; the presence check before that already fails when just one side has
// one.
void expect_same_scans(const AllScans& a, const AllScans& b) {
    EXPECT_EQ(a.obs.readable, b.obs.readable);
    EXPECT_EQ(a.obs.period, b.obs.period);
    EXPECT_EQ(a.obs.systems, b.obs.systems);
    EXPECT_EQ(a.obs.satellites, b.obs.satellites);
    EXPECT_EQ(a.obs.header_values.approx_position, b.obs.header_values.approx_position);
    EXPECT_EQ(a.obs.header_values.antenna_delta.has_value(),
              b.obs.header_values.antenna_delta.has_value());
    EXPECT_EQ(a.nav.navigation.has_value(), b.nav.navigation.has_value());
    if (a.nav.navigation && b.nav.navigation) {
        EXPECT_EQ(a.nav.navigation->total_records, b.nav.navigation->total_records);
        EXPECT_EQ(a.nav.navigation->system_counts, b.nav.navigation->system_counts);
        EXPECT_EQ(a.nav.navigation->dominant_day(), b.nav.navigation->dominant_day());
        EXPECT_EQ(a.nav.navigation->first_epoch, b.nav.navigation->first_epoch);
        EXPECT_EQ(a.nav.navigation->last_epoch, b.nav.navigation->last_epoch);
    }
    EXPECT_EQ(a.by_type.first_line, b.by_type.first_line);
    EXPECT_EQ(a.by_type.period, b.by_type.period);
    EXPECT_EQ(a.by_type.navigation.has_value(), b.by_type.navigation.has_value());
}

// Every line end of one form, the CR before an LF kept apart.
std::string with_line_ends(const std::string& lf_text, std::string_view end) {
    std::string out;
    for (char c : lf_text) {
        if (c == '\n')
            out += end;
        else if (c != '\r')
            out.push_back(c);
    }
    return out;
}

// A gzip-packed copy of a file, or of one form of its line ends, scans as the
// file does: the checks before the engine see what the engine reads.
TEST_F(RinexScan, PackedFilesAndEveryLineEndFormScanAsTheLfFile) {
    const std::filesystem::path fuji = kShared / "flights/cssrlib-fujisawa-2021-09-22-kinematic";
    const std::filesystem::path nuig = kShared / "flights/nuig-doughiska-2018-10-09-m8p-kinematic";
    // The sources cover an observation and a navigation file in RINEX 3, and an observation and a
    // navigation file in RINEX 2.
    for (const auto& source : {fuji / "SEPT265G.21O", fuji / "SEPT2650.21P",
                               nuig / "base-20181009-1220.obs", kRtklib / "07590920.05n"}) {
        SCOPED_TRACE(source.string());
        // value() throws if the file cannot be read, which fails the test instead of comparing
        // against empty text.
        const std::string lf = support::read_file(source).value();
        const AllScans want = scan_all(source);
        // The reference must be readable; otherwise equal results from two unreadable files would
        // show nothing.
        ASSERT_TRUE(want.obs.readable);
        for (std::string_view end : {"\r\n", "\r\r\n", "\r"}) {
            SCOPED_TRACE(::testing::PrintToString(std::string(end)));
            const std::string text = with_line_ends(lf, end);
            write(text);
            expect_same_scans(scan_all(path), want);

            // The packed copy replaces the plain text at the same path, so scan_file has to
            // recognise the gzip data and unpack it before scanning.
            gzFile gz = gzopen(path.c_str(), "wb");
            ASSERT_NE(gz, nullptr);
            // gzwrite returns the number of uncompressed bytes taken, so a short write shows up as
            // a count below the text's size.
            ASSERT_EQ(gzwrite(gz, text.data(), static_cast<unsigned>(text.size())),
                      static_cast<int>(text.size()));
            ASSERT_EQ(gzclose(gz), Z_OK);
            expect_same_scans(scan_all(path), want);
        }
    }
    // A cut packing is unreadable like a broken byte.
    const std::string packed = support::read_file(path).value();
    write(packed.substr(0, packed.size() / 2));
    EXPECT_FALSE(scan_all(path).obs.readable);
    EXPECT_EQ(rx::read_nav_coverage(path), std::nullopt);
}

TEST(RinexNavCoverageReal, Files) {
    struct Case {
        std::filesystem::path path;
        std::size_t total;
        std::vector<rx::DayCount> days;
        std::vector<SystemCount> systems;
        RinexEpoch first;
        RinexEpoch last;
    };
    const std::filesystem::path fuji = kShared / "flights/cssrlib-fujisawa-2021-09-22-kinematic";
    const std::filesystem::path nuig = kShared / "flights/nuig-doughiska-2018-10-09-m8p-kinematic";
    const std::filesystem::path dji = kShared / "dji-rover-only/mavic3-tocantins-2026-04-06";
    const std::filesystem::path chiba = kShared / "mrk/p4rtk-chiba-2020-03-18";
    const std::filesystem::path p4 = kShared / "mrk/p4rtk-2021-06-30";
    // Counts are records (8 lines per GPS record, 4 per GLONASS record in
    // RINEX 2), so they include the satellites 1 to 9 written with a blank first.
    const Case cases[] = {
        {kRtklib / "07590920.05n",
         162,
         {{{2005, 4, 2}, 151}, {{2005, 4, 1}, 2}, {{2005, 4, 3}, 9}},
         {{'G', 162}},
         {2005, 4, 1, 23, 59, 44},
         {2005, 4, 3, 0, 0, 0}},
        {kRtklib / "30400920.05n",
         164,
         {{{2005, 4, 2}, 153}, {{2005, 4, 1}, 2}, {{2005, 4, 3}, 9}},
         {{'G', 164}},
         {2005, 4, 1, 23, 59, 44},
         {2005, 4, 3, 0, 0, 0}},
        {kRtklib / "brdc1820.10n",
         421,
         {{{2010, 7, 1}, 421}},
         {{'G', 421}},
         {2010, 7, 1, 0, 0, 0},
         {2010, 7, 1, 23, 59, 44}},
        {kRtklib / "brdc1830.10n",
         422,
         {{{2010, 7, 2}, 422}},
         {{'G', 422}},
         {2010, 7, 2, 0, 0, 0},
         {2010, 7, 2, 23, 59, 44}},
        // RINEX 2 GLONASS: the header's file type names the system.
        {kRtklib / "brdc0910.09g",
         912,
         {{{2009, 4, 1}, 912}},
         {{'R', 912}},
         {2009, 4, 1, 0, 15, 0},
         {2009, 4, 1, 23, 45, 0}},
        {fuji / "SEPT2650.21P",
         321,
         {{{2021, 9, 22}, 321}},
         {{'G', 49}, {'E', 253}, {'J', 19}},
         {2021, 9, 22, 0, 40, 0},
         {2021, 9, 22, 10, 0, 0}},
        {nuig / "base-20181009-1220.nav",
         42,
         {{{2018, 10, 9}, 42}},
         {{'G', 15}, {'R', 27}},
         {2018, 10, 9, 12, 15, 0},
         {2018, 10, 9, 14, 0, 0}},
        {nuig / "rover-20181009-1221.nav",
         33,
         {{{2018, 10, 9}, 33}},
         {{'G', 15}, {'R', 18}},
         {2018, 10, 9, 12, 15, 0},
         {2018, 10, 9, 14, 0, 0}},
        // The aircraft's own file: a line of 3800 blanks after the header.
        {dji / "DJI_202604061403_002_B01_PPKNAV.nav",
         44,
         {{{2026, 4, 6}, 44}},
         {{'G', 11}, {'R', 9}, {'E', 12}, {'C', 12}},
         {2026, 4, 6, 16, 0, 0},
         {2026, 4, 6, 18, 0, 0}},
        {dji / "DJI_202604061403_002_B01_PPKRAW-convbin.nav",
         32,
         {{{2026, 4, 6}, 32}},
         {{'G', 11}, {'R', 9}, {'E', 12}},
         {2026, 4, 6, 16, 40, 0},
         {2026, 4, 6, 18, 0, 0}},
        {chiba / "02250780.20n",
         161,
         {{{2020, 3, 18}, 149}, {{2020, 3, 17}, 1}, {{2020, 3, 19}, 11}},
         {{'G', 161}},
         {2020, 3, 17, 23, 59, 44},
         {2020, 3, 19, 0, 0, 0}},
        {chiba / "02250780.20g",
         390,
         {{{2020, 3, 17}, 7}, {{2020, 3, 18}, 383}},
         {{'R', 390}},
         {2020, 3, 17, 23, 45, 0},
         {2020, 3, 18, 23, 45, 0}},
        {chiba / "02250780.20l",
         524,
         {{{2020, 3, 17}, 8}, {{2020, 3, 18}, 516}},
         {{'E', 524}},
         {2020, 3, 17, 22, 50, 0},
         {2020, 3, 18, 23, 40, 0}},
        {chiba / "02250780.20q",
         91,
         {{{2020, 3, 18}, 87}, {{2020, 3, 19}, 4}},
         {{'J', 91}},
         {2020, 3, 18, 0, 0, 0},
         {2020, 3, 19, 0, 0, 0}},
        {p4 / "30121810.21n",
         174,
         {{{2021, 6, 30}, 161}, {{2021, 6, 29}, 1}, {{2021, 7, 1}, 12}},
         {{'G', 174}},
         {2021, 6, 29, 23, 59, 44},
         {2021, 7, 1, 0, 0, 0}},
        {p4 / "30121810.21g",
         386,
         {{{2021, 6, 29}, 6}, {{2021, 6, 30}, 380}},
         {{'R', 386}},
         {2021, 6, 29, 23, 45, 0},
         {2021, 6, 30, 23, 45, 0}},
        {p4 / "30121810.21l",
         871,
         {{{2021, 6, 29}, 11}, {{2021, 6, 30}, 860}},
         {{'E', 871}},
         {2021, 6, 29, 22, 20, 0},
         {2021, 6, 30, 23, 40, 0}},
        {p4 / "30121810.21q",
         88,
         {{{2021, 6, 30}, 85}, {{2021, 7, 1}, 3}},
         {{'J', 88}},
         {2021, 6, 30, 0, 0, 0},
         {2021, 7, 1, 0, 0, 0}},
    };
    // Each file is checked as a whole: the total, every day count in order, the system counts in
    // order, and the earliest and latest epochs.
    for (const auto& c : cases) {
        auto cov = rx::read_nav_coverage(c.path);
        ASSERT_TRUE(cov) << c.path;
        EXPECT_EQ(cov->total_records, c.total) << c.path;
        // ASSERT_EQ on the sizes stops the test before the loop below could index past the end of
        // day_counts.
        ASSERT_EQ(cov->day_counts.size(), c.days.size()) << c.path;
        for (std::size_t k = 0; k < c.days.size(); ++k) {
            EXPECT_EQ(cov->day_counts[k].day, c.days[k].day) << c.path << " day " << k;
            EXPECT_EQ(cov->day_counts[k].count, c.days[k].count) << c.path << " day " << k;
        }
        EXPECT_EQ(cov->system_counts, c.systems) << c.path;
        EXPECT_EQ(cov->first_epoch, c.first) << c.path;
        EXPECT_EQ(cov->last_epoch, c.last) << c.path;
    }
    // The day of the flight is the dominant one, also with a few records of
    // the neighbouring days.
    EXPECT_EQ(rx::read_nav_coverage(kRtklib / "07590920.05n")->dominant_day(), (Day{2005, 4, 2}));
    // Observation files are no navigation files: their bodies give nothing
    // that reads as a record (RINEX 3 epoch lines start with ">").
    EXPECT_EQ(rx::read_nav_coverage(fuji / "SEPT265G.21O"), std::nullopt);
}

}  // namespace
