/*
 * Exercises the RTKLIB solution reader: parse_pos_content turns in-memory text into an ordered
 * vector of points or a SolutionParseError, parse_pos_file does the same from disk,
 * parse_calendar_time turns a date and time into a GPS week and seconds, and display_text renders
 * errors. The line helper builds one well-formed data line, so each case changes only the column
 * it tests. The SolutionFile fixture gives file tests a per-process temporary path. The last test
 * compares real engine output written in both time forms.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "processing/coordinate.hpp"
#include "rtklib/solution_parser.hpp"

namespace {

namespace sp = rtklib::solution_parser;
using models::result::FixQuality;
using Kind = sp::SolutionParseError::Kind;

// A data line in RTKLIB's week/seconds form with the columns the reader uses.
std::string line(const std::string& week, const std::string& tow, const std::string& q = "1",
                 const std::string& ns = "12", const std::string& sdu = "0.0300",
                 const std::string& lat = "35.342000000", const std::string& lon = "139.521000000",
                 const std::string& h = "72.5000") {
    // Joins fifteen columns with uneven runs of spaces, as padded output has them. The parameter
    // order (q, ns, sdu, then the coordinates) differs from the column order, where the
    // coordinates come third to fifth.
    return week + " " + tow + "   " + lat + "  " + lon + "  " + h + "   " + q + "  " + ns +
           "   0.0100   0.0200   " + sdu + "   0.0000   0.0000   0.0000   0.00    0.0\n";
}

TEST(SolutionParser, ReadsRtklibFileWithHeader) {
    std::string text =
        "% program   : RTKLIB ver.demo5 b34L\n"
        "% inp file  : rover.obs\n"
        "%\n"
        "%  GPST          latitude(deg) longitude(deg)  height(m)   Q  ns   sdn(m)   sde(m)   "
        "sdu(m)  sdne(m)  sdeu(m)  sdun(m) age(s)  ratio\n"
        "2176 356418.000   35.342068741  139.521291567    72.6543   1  14   0.0041   0.0033   "
        "0.0098  -0.0011   0.0006  -0.0021   0.00  999.9\r\n"
        "2176 356418.200   35.342068802  139.521291601    72.6551   2  13   0.0150   0.0120   "
        "0.0301   0.0000   0.0000   0.0000   0.20    2.1";
    // The '%' header lines produce no points. The first data line ends in CR LF and must still be
    // accepted as a data line.
    auto r = sp::parse_pos_content(text);
    ASSERT_TRUE(r.has_value());
    ASSERT_EQ(r->size(), 2u);
    const auto& p = (*r)[0];
    EXPECT_EQ(p.week, 2176u);
    EXPECT_DOUBLE_EQ(p.tow, 356418.0);
    EXPECT_DOUBLE_EQ(p.latitude, 35.342068741);
    EXPECT_DOUBLE_EQ(p.longitude, 139.521291567);
    EXPECT_DOUBLE_EQ(p.height, 72.6543);
    EXPECT_EQ(p.quality, FixQuality::Fix);
    EXPECT_EQ(p.ns, 14);
    EXPECT_DOUBLE_EQ(p.sdn, 0.0041);
    EXPECT_DOUBLE_EQ(p.sde, 0.0033);
    EXPECT_DOUBLE_EQ(p.sdu, 0.0098);
    // The ECEF position is compared exactly, with no tolerance, so the reader must derive it with
    // this same conversion from the same parsed latitude, longitude and height.
    auto xyz = processing::coordinate::wgs84_to_ecef({p.latitude, p.longitude, p.height});
    EXPECT_EQ(p.ecef.x, xyz.x);
    EXPECT_EQ(p.ecef.y, xyz.y);
    EXPECT_EQ(p.ecef.z, xyz.z);
    EXPECT_EQ((*r)[1].quality, FixQuality::Float);
    EXPECT_DOUBLE_EQ((*r)[1].tow, 356418.2);  // last line without LF still read
}

TEST(SolutionParser, OnlyCommentsAndBlanksGiveEmptyTrajectory) {
    // Blank lines, whitespace-only lines ending in CR, and '%' after indentation all count as
    // non-data. Neither they nor fully empty input is an error.
    auto r = sp::parse_pos_content("% header\n\n   \r\n%\n  % indented comment\n");
    ASSERT_TRUE(r.has_value());
    EXPECT_TRUE(r->empty());
    auto empty = sp::parse_pos_content("");
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->empty());
}

TEST(SolutionParser, QualityFlags) {
    // Only 1, 2, 4 and 5 map to a named quality; "+1" reads as 1. Other values, 257 included, and
    // any non-integer text give None instead of dropping the line.
    struct Case {
        const char* q;
        FixQuality want;
    } cases[] = {{"1", FixQuality::Fix},  {"2", FixQuality::Float},  {"3", FixQuality::None},
                 {"4", FixQuality::DGPS}, {"5", FixQuality::Single}, {"6", FixQuality::None},
                 {"0", FixQuality::None}, {"+1", FixQuality::Fix},   {"257", FixQuality::None},
                 {"x", FixQuality::None}, {"-1", FixQuality::None},  {"1.0", FixQuality::None}};
    for (const auto& c : cases) {
        // Each value sits in an otherwise valid line, so the point is always kept and only its
        // quality varies.
        auto r = sp::parse_pos_content(line("2176", "1.0", c.q));
        ASSERT_TRUE(r.has_value()) << c.q;
        ASSERT_EQ(r->size(), 1u) << c.q;
        EXPECT_EQ((*r)[0].quality, c.want) << c.q;
    }
}

TEST(SolutionParser, UnreadableOptionalColumnsKeepThePoint) {
    // "300", "-3" and "n/a" read as 0 while 255 and "+7" are kept. The sdu column takes exponent
    // and negative forms but reads "abc" or a decimal comma as 0.0. No case drops the line.
    struct Case {
        const char* ns;
        const char* sdu;
        unsigned want_ns;
        double want_sdu;
    } cases[] = {{"300", "0.03", 0, 0.03},
                 {"255", "abc", 255, 0.0},
                 {"+7", "1e-2", 7, 0.01},
                 {"-3", "-0.5", 0, -0.5},
                 {"n/a", "0,03", 0, 0.0}};
    for (const auto& c : cases) {
        auto r = sp::parse_pos_content(line("2176", "1.0", "1", c.ns, c.sdu));
        ASSERT_TRUE(r.has_value()) << c.ns;
        ASSERT_EQ(r->size(), 1u) << c.ns;
        EXPECT_EQ((*r)[0].ns, c.want_ns) << c.ns;
        // The comparison is exact, so "1e-2" must parse to the same double as the literal 0.01.
        EXPECT_EQ((*r)[0].sdu, c.want_sdu) << c.sdu;
    }
}

TEST(SolutionParser, LinesThatAreNotDataAreSkipped) {
    // These lines fail on field count or on the time columns. They are dropped silently instead of
    // reported, unlike a bad coordinate in the next test.
    const char* skipped[] = {
        "2176 1.0 35.3 139.5 72.5 1 12 0.01 0.02\n",                    // nine fields
        "-2176 1.0 35.3 139.5 72.5 1 12 0.01 0.02 0.03\n",              // signed week
        "4294967296 1.0 35.3 139.5 72.5 1 12 0.01 0.02 0.03\n",         // week beyond 32 bits
        "2176 1,0 35.3 139.5 72.5 1 12 0.01 0.02 0.03\n",               // decimal comma in time
        "1980/01/05 23:59:59 35.3 139.5 72.5 1 12 0.01 0.02 0.03\n",    // before GPS epoch
        "2024/01 12:00:00 35.3 139.5 72.5 1 12 0.01 0.02 0.03\n",       // two date parts
        "2024/01/15 12:00 35.3 139.5 72.5 1 12 0.01 0.02 0.03\n",       // two time parts
        "2024/01/15/3 12:00:00 35.3 139.5 72.5 1 12 0.01 0.02 0.03\n",  // four date parts
    };
    for (const char* s : skipped) {
        auto r = sp::parse_pos_content(s);
        ASSERT_TRUE(r.has_value()) << s;
        EXPECT_TRUE(r->empty()) << s;
    }
}

TEST(SolutionParser, CoordinateErrorCarriesPhysicalLineNumber) {
    // Once the time columns read, an unreadable latitude, longitude or height aborts the whole
    // parse with InvalidFormat. The valid line after the bad one does not rescue it.
    struct Case {
        std::string bad_line;
        const char* message;
    } cases[] = {
        {line("2176", "3.0", "1", "12", "0.03", "35.3x"), "invalid latitude"},
        {line("2176", "3.0", "1", "12", "0.03", "35.3", "E139"), "invalid longitude"},
        {line("2176", "3.0", "1", "12", "0.03", "35.3", "139.5", "1,5"), "invalid height"},
    };
    for (const auto& c : cases) {
        // Line 7: the nine-field line 5 and the comments count as lines too.
        std::string text = "% a\n% b\n" + line("2176", "1.0") + line("2176", "2.0") +
                           "2176 2.5 35.3 139.5 72.5 1 12 0.01 0.02\n\n" + c.bad_line +
                           line("2176", "4.0");
        auto r = sp::parse_pos_content(text);
        ASSERT_FALSE(r.has_value()) << c.message;
        EXPECT_EQ(r.error().kind, Kind::InvalidFormat);
        EXPECT_EQ(r.error().line, 7u);
        EXPECT_EQ(r.error().message, c.message);
        EXPECT_EQ(sp::display_text(r.error()),
                  std::string("Invalid solution format at line 7: ") + c.message);
    }
}

TEST(SolutionParser, CalendarTime) {
    // GPS week 0 starts on Sunday 1980/01/06, and Sunday 2024/01/14 starts week 2297. So Monday
    // 2024/01/15 12:00 is 86400 + 12 × 3600 = 129600 s in. 2000/02/29, a Tuesday, is 2 × 86400 s
    // into week 1051.
    struct Case {
        const char* date;
        const char* time;
        bool ok;
        std::uint32_t week;
        double sow;
    } cases[] = {
        {"2024/01/15", "12:00:00.000", true, 2297, 129600.0},
        {"1980/01/06", "00:00:00", true, 0, 0.0},
        {"1980/01/05", "23:59:59", false, 0, 0.0},
        {"2024/1/14", "0:0:0.5", true, 2297, 0.5},
        {"2024/01/13", "23:59:59.25", true, 2296, 6 * 86400.0 + 86399.25},
        {"2000/02/29", "00:00:00", true, 1051, 2 * 86400.0},
        // Parts that do not read are dropped before counting.
        {"2024/x/01/15", "12:00:00", true, 2297, 129600.0},
        {"2024/01/15", "12:00:00:", true, 2297, 129600.0},
        {"2024/01", "12:00:00", false, 0, 0.0},
        {"2024/01/15", "12:00", false, 0, 0.0},
        // Values are used unchecked: hour 25 runs into the next day.
        {"2024/01/15", "25:00:00", true, 2297, 86400.0 + 90000.0},
    };
    // For hour 25 on the Monday the result is 86400 + 25 × 3600 = 176400 s, still inside week
    // 2297.
    for (const auto& c : cases) {
        auto r = sp::parse_calendar_time(c.date, c.time);
        ASSERT_EQ(r.has_value(), c.ok) << c.date << " " << c.time;
        if (c.ok) {
            EXPECT_EQ(r->first, c.week) << c.date;
            EXPECT_DOUBLE_EQ(r->second, c.sow) << c.date << " " << c.time;
        }
    }
    // A calendar-form line reads the same as the week form.
    auto r = sp::parse_pos_content(
        "2024/01/15 12:00:00.000   35.3 139.5 72.5   2  9 0.01 0.02 0.03 0 0 0 0 0\n");
    // The calendar line must give the same week and seconds as the first calendar case above.
    ASSERT_TRUE(r.has_value());
    ASSERT_EQ(r->size(), 1u);
    EXPECT_EQ((*r)[0].week, 2297u);
    EXPECT_EQ((*r)[0].tow, 129600.0);
}

TEST(SolutionParser, KeepsFileOrderAndDuplicates) {
    // Points are neither sorted by time nor deduplicated: 5.0 comes before 3.0, and the repeated
    // 3.0 returns twice.
    auto r = sp::parse_pos_content(line("2176", "5.0") + line("2176", "3.0") + line("2176", "3.0"));
    ASSERT_TRUE(r.has_value());
    ASSERT_EQ(r->size(), 3u);
    EXPECT_EQ((*r)[0].tow, 5.0);
    EXPECT_EQ((*r)[1].tow, 3.0);
    EXPECT_EQ((*r)[2].tow, 3.0);
}

TEST(SolutionParser, UnicodeWhiteSpaceSeparatesFields) {
    // No-break space and ideographic space between fields, a tab in front.
    auto r = sp::parse_pos_content(
        "\t2176\xC2\xA0"
        "1.0\xE3\x80\x80"
        "35.3 139.5 72.5 1 12 0.01 0.02 0.03\n");
    // One point with tow 1.0 and latitude 35.3 shows that the multibyte separators split fields
    // instead of sticking to the numbers. Its ten fields are accepted where nine were skipped
    // above.
    ASSERT_TRUE(r.has_value());
    ASSERT_EQ(r->size(), 1u);
    EXPECT_EQ((*r)[0].tow, 1.0);
    EXPECT_EQ((*r)[0].latitude, 35.3);
}

class SolutionFile : public ::testing::Test {
  protected:
    // The process id keeps concurrently running test binaries apart. TearDown removes the file
    // after each test, and removing a path that was never written does not throw.
    std::filesystem::path path = std::filesystem::temp_directory_path() /
                                 ("solution_parser_test_" + std::to_string(::getpid()) + ".pos");
    void TearDown() override { std::filesystem::remove(path); }
    // Binary mode passes the bytes unchanged, so the invalid byte and the line endings reach the
    // reader as given. The temporary stream is flushed and closed at the end of the statement.
    void write(const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }
};

TEST_F(SolutionFile, ReadsFile) {
    write("% x\n" + line("2176", "1.0") + line("2176", "2.0"));
    auto r = sp::parse_pos_file(path);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->size(), 2u);
}

TEST_F(SolutionFile, MissingFileAndInvalidUtf8AreIoErrors) {
    // Nothing has been written to the fixture's path yet, so the read fails with the system's
    // not-found text.
    auto missing = sp::parse_pos_file(path);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().kind, Kind::Io);
    EXPECT_EQ(sp::display_text(missing.error()),
              "Failed to read solution file: No such file or directory (os error 2)");

    // The only bad byte sits in a comment after a valid point, yet the whole read fails. The
    // encoding check covers every byte, comments included, and reports Io rather than a format
    // error.
    write(line("2176", "1.0") + "% \xFF\n");
    auto bad = sp::parse_pos_file(path);
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().kind, Kind::Io);
    EXPECT_EQ(sp::display_text(bad.error()),
              "Failed to read solution file: stream did not contain valid UTF-8");
}

}  // namespace

namespace {

// The engine writes the same solution with week and seconds, or with the
// calendar date (-t); both must read to the same trajectory.
TEST(SolutionParserReal, EngineOutputInBothTimeForms) {
    const std::filesystem::path data = std::filesystem::path(RTKLIB_TEST_DATA) / "rinex";
    const auto dir = std::filesystem::temp_directory_path() /
                     ("solution_parser_real_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // Runs the engine on the same hour of observation and navigation files into a per-process
    // folder. Paths are single-quoted for the shell and all output is discarded, so only the exit
    // status is checked.
    auto run = [&](const std::string& extra, const std::string& name) {
        std::string cmd = std::string(RNX2RTKP_PATH) + " -p 0 " + extra +
                          " -ts 2005/04/02 00:00:00 -te 2005/04/02 01:00:00 -o '" +
                          (dir / name).string() + "' '" + (data / "07590920.05o").string() + "' '" +
                          (data / "07590920.05n").string() + "' > /dev/null 2>&1";
        return std::system(cmd.c_str());
    };
    ASSERT_EQ(run("", "week.pos"), 0);
    ASSERT_EQ(run("-t", "calendar.pos"), 0);
    auto week = sp::parse_pos_file(dir / "week.pos");
    auto calendar = sp::parse_pos_file(dir / "calendar.pos");
    // The folder is removed right after both reads, before any assertion can end the test early.
    std::filesystem::remove_all(dir);
    ASSERT_TRUE(week.has_value());
    ASSERT_TRUE(calendar.has_value());
    ASSERT_GT(week->size(), 100u);
    // The two trajectories are compared index by index, so both must hold the same points in the
    // same order.
    ASSERT_EQ(week->size(), calendar->size());
    for (std::size_t k = 0; k < week->size(); ++k) {
        const auto& a = (*week)[k];
        const auto& b = (*calendar)[k];
        EXPECT_EQ(a.week, 1316u);
        EXPECT_EQ(a.week, b.week) << k;
        EXPECT_DOUBLE_EQ(a.tow, b.tow) << k;
        // The comparison is exact, so identical coordinate text in the two forms must give
        // identical doubles.
        EXPECT_EQ(a.latitude, b.latitude) << k;
        EXPECT_EQ(a.ecef.x, b.ecef.x) << k;
        EXPECT_EQ(a.quality, FixQuality::Single) << k;  // single-point run: Q 5
        EXPECT_GE(a.ns, 4) << k;
        EXPECT_GT(a.sdu, 0.0) << k;
    }
    // 518400 = 6 × 86400, the start of the seventh day of week 1316.
    EXPECT_DOUBLE_EQ((*week)[0].tow, 518400.0);  // 2005-04-02 00:00:00 GPST, a Saturday
}

}  // namespace
