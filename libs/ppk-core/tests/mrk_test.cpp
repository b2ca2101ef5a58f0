#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "models/event_mark.hpp"
#include "parsers/mrk.hpp"
#include "support/files.hpp"
#include "support/numbers.hpp"

namespace {

using models::event_mark::DjiModel;
using models::event_mark::EventMark;
using models::event_mark::MrkError;
using models::event_mark::MrkMetadata;
using models::frame::Ecef;
using models::frame::Enu;
using Kind = MrkError::Kind;
namespace mrk = parsers::mrk;

const std::filesystem::path kData = std::filesystem::path(TRELVANIS_SHARED_DATA) / "mrk";

std::string join(std::initializer_list<std::string_view> fields, char sep = '\t') {
    std::string out;
    bool first = true;
    for (std::string_view f : fields) {
        if (!first) {
            out += sep;
        }
        first = false;
        out += f;
    }
    return out;
}

std::string opt(const std::optional<double>& v) {
    return v ? support::shortest(*v) : "-";
}

// An offset as the file writes it: north, east, vertical (up = -vertical).
Enu nev(double north, double east, double vertical) {
    return Enu{.east = east, .north = north, .up = -vertical};
}

// Every field in a round-trip form, so one string comparison checks a whole
// mark exactly and a failure shows which field differs.
std::string describe(const EventMark& m) {
    std::string offset = "-";
    if (m.camera_offset) {
        offset = fmt::format("{},{},{}", support::shortest(m.camera_offset->north),
                             support::shortest(m.camera_offset->east),
                             support::shortest(-m.camera_offset->up));
    }
    std::string ecef = "-,-,-";
    if (m.ecef) {
        ecef = fmt::format("{},{},{}", support::shortest(m.ecef->x), support::shortest(m.ecef->y),
                           support::shortest(m.ecef->z));
    }
    return fmt::format(
        "index={} week={} tow={} pos={},{},{} std={},{},{} offset={} ecef={} file={} "
        "sats={} extra={}",
        m.index, m.gps_week, support::shortest(m.gps_tow), support::shortest(m.latitude),
        support::shortest(m.longitude), support::shortest(m.height), support::shortest(m.std_n),
        support::shortest(m.std_e), support::shortest(m.std_d), offset, ecef,
        m.filename ? *m.filename : "-", m.satellites ? std::to_string(*m.satellites) : "-",
        opt(m.legacy_extra));
}

EventMark timestamp_mark(std::uint32_t index, std::uint32_t week, double tow, double lat,
                         double lon, double h) {
    EventMark m;
    m.index = index;
    m.gps_week = week;
    m.gps_tow = tow;
    m.latitude = lat;
    m.longitude = lon;
    m.height = h;
    return m;
}

// A timestamp-layout line as the Phantom 4 RTK writes it.
const std::string kTsLine =
    join({"1", "271041.743178", "[2097]", "    -4,N", "   -15,E", "   194,V", "35.60322283,Lat",
          "140.08393996,Lon", "100.339,Ellh", "1.112569, 1.211863, 2.918694", "16,Q"});

EventMark ts_line_mark() {
    EventMark m = timestamp_mark(1, 2097, 271041.743178, 35.60322283, 140.08393996, 100.339);
    m.camera_offset = nev(-0.004, -0.015, 0.194);
    m.std_n = 1.112569;
    m.std_e = 1.211863;
    m.std_d = 2.918694;
    m.satellites = 16;
    return m;
}

const std::string kLegacyLine =
    "7 2097 271041.5 35.6 140.08 100.3 -3959400.6 3385704.5 3667523.1 0.01 0.02 0.03 "
    "DJI_0007.JPG 18 1.5";

EventMark legacy_line_mark() {
    EventMark m = timestamp_mark(7, 2097, 271041.5, 35.6, 140.08, 100.3);
    m.ecef = Ecef{-3959400.6, 3385704.5, 3667523.1};
    m.std_n = 0.01;
    m.std_e = 0.02;
    m.std_d = 0.03;
    m.filename = "DJI_0007.JPG";
    m.satellites = 18;
    m.legacy_extra = 1.5;
    return m;
}

// ---------------------------------------------------------------------------
// Whole texts that fail: the error kind, its display text with the line number
// counted over every line of the file.

struct ErrorCase {
    const char* name;
    std::string text;
    Kind kind;
    const char* display;
};

TEST(MrkFile, ErrorsAndTheirLineNumbers) {
    const std::string ts2 = join({"2", "271047.621069", "[2097]", "32,N", "34,E", "189,V",
                                  "35.60328401,Lat", "140.08404846,Lon", "94.992,Ellh"});
    const ErrorCase cases[] = {
        {"empty text", "", Kind::Empty, "Empty MRK file"},
        {"only blank lines", "\n  \n\t\r\n\u3000\n", Kind::Empty, "Empty MRK file"},
        {"only headers and titles",
         "# Camera Model Name: FC6310\n## File Version: 1.0\nIndex\tToW\tWeek\n\nINDEX N E\n",
         Kind::Empty, "Empty MRK file"},
        {"bad first line after two headers and a title",
         "# Camera Model Name: FC6310\n# Firmware Version: 01.00\nindex\tTow\n"
         "1\tx\t[2097]\t0,N\t0,E\t0,V\t1,Lat\t2,Lon\t3,Ellh\n",
         Kind::Parse, "Failed to parse line 4: invalid ToW: 'x'"},
        {"empty and header lines between data lines count",
         kTsLine + "\n\n# comment\n\n" + ts2 + "\n" + join({"3", "1", "[2097]"}) + "\n",
         Kind::Parse, "Failed to parse line 6: expected at least 8 tab-separated fields, got 3"},
        {"CR LF ends count the same",
         "# h: v\r\n\r\n" + kTsLine + "\r\n" + join({"x", "1", "[1]", "", "", "", "", "0"}) +
             "\r\n",
         Kind::Parse, "Failed to parse line 4: invalid index: 'x'"},
        {"week with a sign",
         join({"1", "-259199.997312", "[-522]", "0,N", "0,E", "0,V", "40.2,Lat", "-111.6,Lon",
               "1456.8,Ellh"}),
         Kind::Parse, "Failed to parse line 1: invalid GPS week: '[-522]'"},
        // Decided by the first line: a later whitespace line is read as a
        // timestamp line and fails the field count.
        {"later legacy line in a timestamp file", kTsLine + "\n" + kLegacyLine, Kind::Parse,
         "Failed to parse line 2: expected at least 8 tab-separated fields, got 1"},
        // ... and a later timestamp line in a legacy file is cut at whitespace:
        // 13 tokens, the second of which is the time of week, not a week.
        {"later timestamp line in a legacy file", kLegacyLine + "\n" + kTsLine, Kind::Parse,
         "Failed to parse line 2: invalid gps_week at field 1"},
        {"legacy too short", "1 2 3 4 5 6 7 8 9 10 11 12", Kind::Parse,
         "Failed to parse line 1: expected at least 13 fields, got 12"},
    };
    for (const auto& c : cases) {
        auto r = mrk::parse_mrk_full(c.text);
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(r.error().kind, c.kind) << c.name;
        EXPECT_EQ(models::event_mark::display_text(r.error()), c.display) << c.name;
        auto content = mrk::parse_mrk_content(c.text);
        ASSERT_FALSE(content) << c.name;
        EXPECT_EQ(models::event_mark::display_text(content.error()), c.display) << c.name;
    }
}

TEST(MrkFile, ParseErrorCarriesLineAndMessage) {
    // No ",Lat" in the first data line: the legacy layout.
    auto r = mrk::parse_mrk_full("\n\n" + join({"1", "2", "3"}));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, Kind::Parse);
    EXPECT_EQ(r.error().line, 3u);
    EXPECT_EQ(r.error().message, "expected at least 13 fields, got 3");
    EXPECT_EQ(models::event_mark::display_text(MrkError::io("Permission denied (os error 13)")),
              "Failed to read MRK file: Permission denied (os error 13)");
}

// ---------------------------------------------------------------------------
// Line classification and line ends.

TEST(MrkFile, TitlesAndHeadersAreSkippedWherever) {
    std::string legacy_with_index_name = kLegacyLine;
    legacy_with_index_name.replace(legacy_with_index_name.find("DJI_0007"), 8, "reINDEXed");
    const std::string text = "#Camera Model Name: FC6310\n  Index\tToW\n" + kTsLine +
                             "\n   # Firmware Version: 2.0\n" + legacy_with_index_name +
                             "\nsome InDeX title\n" + kTsLine + "\n";
    auto r = mrk::parse_mrk_full(text);
    ASSERT_TRUE(r) << models::event_mark::display_text(r.error());
    ASSERT_EQ(r->marks.size(), 2u);
    EXPECT_EQ(describe(r->marks[0]), describe(ts_line_mark()));
    EXPECT_EQ(describe(r->marks[1]), describe(ts_line_mark()));
    EXPECT_EQ(r->metadata.firmware_version, "2.0");
    EXPECT_EQ(r->model, DjiModel::Phantom4Rtk);
}

TEST(MrkFile, LineEnds) {
    const std::string lf = "# Camera Model Name: FC6310R\n" + kTsLine + "\n" + kTsLine + "\n";
    std::string crlf;
    for (char c : lf) {
        crlf += c == '\n' ? "\r\n" : std::string(1, c);
    }
    auto a = mrk::parse_mrk_full(lf);
    auto b = mrk::parse_mrk_full(crlf);
    ASSERT_TRUE(a);
    ASSERT_TRUE(b) << models::event_mark::display_text(b.error());
    ASSERT_EQ(a->marks.size(), 2u);
    ASSERT_EQ(b->marks.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(describe(b->marks[i]), describe(a->marks[i]));
    }
    EXPECT_EQ(b->metadata.camera_model_name, "FC6310R");

    // A CR alone ends a line too: a CR-only file reads like the LF one.
    std::string cr = lf;
    for (char& c : cr) {
        c = c == '\n' ? '\r' : c;
    }
    auto c = mrk::parse_mrk_full(cr);
    ASSERT_TRUE(c) << models::event_mark::display_text(c.error());
    ASSERT_EQ(c->marks.size(), 2u);
    EXPECT_EQ(describe(c->marks[1]), describe(a->marks[1]));
    EXPECT_EQ(c->metadata.camera_model_name, "FC6310R");
    // Mixed ends count one line each, also CR CR LF (a CR LF file written
    // again in text mode), as in the LF file.
    auto d = mrk::parse_mrk_full("#h\r\n\r\n" + kTsLine + "\r\r\nbad\n");
    ASSERT_FALSE(d);
    EXPECT_EQ(d.error().line, 4u);

    // Text without a final line end, Unicode spaces around the line.
    auto e = mrk::parse_mrk_full("\u00A0\u3000" + kTsLine + "\u2003");
    ASSERT_TRUE(e);
    EXPECT_EQ(describe(e->marks[0]), describe(ts_line_mark()));
}

// ---------------------------------------------------------------------------
// Timestamp layout.

struct TsCase {
    const char* name;
    std::string line;
    std::optional<EventMark> mark;  // absent: the line fails with `error`
    const char* error;
};

TEST(TimestampLine, FieldsAndFailures) {
    EventMark nine = timestamp_mark(2, 2201, 100.5, 12.5, -20.25, 30.0);
    nine.camera_offset = nev(-0.031, 0.005, 0.0);
    EventMark ten = nine;
    ten.std_n = 0.01;
    ten.std_e = 0.02;
    ten.std_d = 0.03;
    EventMark eleven = ten;
    eleven.satellites = 7;
    EventMark no_offset = nine;
    no_offset.camera_offset.reset();

    const std::string n = "-31,N", e = "5,E", v = "0,V";
    const TsCase cases[] = {
        {"nine fields: no std, no satellites",
         join({"2", "100.5", "[2201]", n, e, v, "12.5,Lat", "-20.25,Lon", "30,Ellh"}), nine, ""},
        {"ten fields: std, no satellites",
         join({"2", "100.5", "[2201]", n, e, v, "12.5,Lat", "-20.25,Lon", "30,Ellh",
               "0.01, 0.02, 0.03"}),
         ten, ""},
        {"eleven fields",
         join({" 2 ", " 100.5 ", " [2201] ", n, e, v, "12.5,Lat", "-20.25,Lon", "30,Ellh",
               "0.01, 0.02, 0.03", "7,Q"}),
         eleven, ""},
        {"fields after the eleventh ignored",
         join({"2", "100.5", "[2201]", n, e, v, "12.5,Lat", "-20.25,Lon", "30,Ellh",
               "0.01,0.02,0.03", "7", "junk", "more"}),
         eleven, ""},
        {"unlabelled values and unbracketed week",
         join({"+2", "1.005e2", "2201", "-31", " 5 ", "0", "12.5", "-20.25", "30"}), nine, ""},
        {"many brackets",
         join({"2", "100.5", "[[2201]]", n, e, v, "12.5 , Lat", "-20.25,Lon", "30.0,Ellh"}), nine,
         ""},
        {"unreadable offset keeps the line",
         join({"2", "100.5", "[2201]", n, "x,E", v, "12.5,Lat", "-20.25,Lon", "30,Ellh"}),
         no_offset, ""},
        {"offset labels swapped keep the line",
         join({"2", "100.5", "[2201]", "5,E", "-31,N", v, "12.5,Lat", "-20.25,Lon", "30,Ellh"}),
         no_offset, ""},
        {"empty offset field keeps the line",
         join({"2", "100.5", "[2201]", n, e, "", "12.5,Lat", "-20.25,Lon", "30,Ellh"}), no_offset,
         ""},
        {"seven fields",
         join({"2", "100.5", "[2201]", n, e, v, "12.5,Lat"}),
         {},
         "expected at least 8 tab-separated fields, got 7"},
        {"eight fields miss the height",
         join({"2", "100.5", "[2201]", n, e, v, "12.5,Lat", "-20.25,Lon"}),
         {},
         "missing height"},
        {"negative index",
         join({"-2", "100.5", "[2201]", n, e, v, "1,Lat", "2,Lon", "3,Ellh"}),
         {},
         "invalid index: '-2'"},
        {"index too big",
         join({"4294967296", "100.5", "[2201]", n, e, v, "1,Lat", "2,Lon", "3,Ellh"}),
         {},
         "invalid index: '4294967296'"},
        {"empty field between tabs",
         join({"2", "", "[2201]", n, e, v, "1,Lat", "2,Lon", "3,Ellh"}),
         {},
         "invalid ToW: ''"},
        {"decimal comma",
         join({"2", " 100,5 ", "[2201]", n, e, v, "1,Lat", "2,Lon", "3,Ellh"}),
         {},
         "invalid ToW: '100,5'"},
        {"spaces inside brackets",
         join({"2", "100.5", " [ 2201 ] ", n, e, v, "1,Lat", "2,Lon", "3,Ellh"}),
         {},
         "invalid GPS week: '[ 2201 ]'"},
        {"fractional week",
         join({"2", "100.5", "[2201.0]", n, e, v, "1,Lat", "2,Lon", "3,Ellh"}),
         {},
         "invalid GPS week: '[2201.0]'"},
        {"latitude present but unreadable",
         join({"2", "100.5", "[2201]", n, e, v, "north,Lat", "2,Lon", "3,Ellh"}),
         {},
         "missing latitude"},
        {"latitude field labelled Lon",
         join({"2", "100.5", "[2201]", n, e, v, "1,Lon", "2,Lon", "3,Ellh"}),
         {},
         "missing latitude"},
        {"longitude",
         join({"2", "100.5", "[2201]", n, e, v, "1,Lat", "", "3,Ellh"}),
         {},
         "missing longitude"},
        {"height",
         join({"2", "100.5", "[2201]", n, e, v, "1,Lat", "2,Lon", "3,ellh"}),
         {},
         "missing height"},
    };
    for (const auto& c : cases) {
        auto r = mrk::parse_timestamp_line(c.line);
        if (c.mark) {
            ASSERT_TRUE(r) << c.name << ": " << r.error();
            EXPECT_EQ(describe(*r), describe(*c.mark)) << c.name;
        } else {
            ASSERT_FALSE(r) << c.name;
            EXPECT_EQ(r.error(), c.error) << c.name;
        }
    }
}

TEST(TimestampLine, RealLineWithSignedOffsets) {
    auto r = mrk::parse_timestamp_line(kTsLine);
    ASSERT_TRUE(r);
    EXPECT_EQ(describe(*r), describe(ts_line_mark()));
    // -4,N is 4 mm south of the antenna, not north.
    EXPECT_LT(r->camera_offset->north, 0.0);
}

// ---------------------------------------------------------------------------
// Legacy layout.

TEST(LegacyLine, FieldsAndFailures) {
    EventMark no_extras = legacy_line_mark();
    no_extras.satellites.reset();
    no_extras.legacy_extra.reset();
    EventMark sats_only = legacy_line_mark();
    sats_only.legacy_extra.reset();

    const std::string base13 =
        "7 2097 271041.5 35.6 140.08 100.3 -3959400.6 3385704.5 3667523.1 0.01 0.02 0.03 "
        "DJI_0007.JPG";
    const TsCase cases[] = {
        {"fifteen tokens", kLegacyLine, legacy_line_mark(), ""},
        {"tabs and runs of spaces",
         "7\t2097  271041.5 \t35.6 140.08 100.3 -3959400.6 3385704.5 3667523.1 0.01\u30000.02 "
         "0.03\u00A0DJI_0007.JPG 18 1.5 ignored tail",
         legacy_line_mark(), ""},
        {"thirteen tokens", base13, no_extras, ""},
        {"unreadable token 13", base13 + " many 1.5",
         [&] {
             EventMark m = legacy_line_mark();
             m.satellites.reset();
             return m;
         }(),
         ""},
        {"unreadable token 14", base13 + " 18 n/a", sats_only, ""},
        {"twelve tokens",
         "7 2097 271041.5 35.6 140.08 100.3 1 2 3 0.01 0.02 0.03",
         {},
         "expected at least 13 fields, got 12"},
        {"negative index",
         "-7 2097 271041.5 35.6 140.08 100.3 1 2 3 0.01 0.02 0.03 a.jpg",
         {},
         "invalid index at field 0"},
        {"fractional week",
         "7 2097.5 271041.5 35.6 140.08 100.3 1 2 3 0.01 0.02 0.03 a.jpg",
         {},
         "invalid gps_week at field 1"},
        {"decimal comma latitude",
         "7 2097 271041.5 35,6 140.08 100.3 1 2 3 0.01 0.02 0.03 a.jpg",
         {},
         "invalid latitude at field 3"},
        {"first bad token wins",
         "7 2097 271041.5 35.6 140.08 100.3 x 2 3 0.01 0.02 y a.jpg",
         {},
         "invalid ecef_x at field 6"},
        {"last number",
         "7 2097 271041.5 35.6 140.08 100.3 1 2 3 0.01 0.02 3cm a.jpg",
         {},
         "invalid std_d at field 11"},
    };
    for (const auto& c : cases) {
        auto r = mrk::parse_legacy_line(c.line);
        if (c.mark) {
            ASSERT_TRUE(r) << c.name << ": " << r.error();
            EXPECT_EQ(describe(*r), describe(*c.mark)) << c.name;
        } else {
            ASSERT_FALSE(r) << c.name;
            EXPECT_EQ(r.error(), c.error) << c.name;
        }
    }
}

TEST(LegacyLine, FileOfLegacyLines) {
    const std::string second =
        "8 2097 271043.5 35.7 140.09 101.3 -3959401.6 3385705.5 3667524.1 0.04 0.05 0.06 "
        "DJI_0008.JPG";
    auto r = mrk::parse_mrk_full("Index Week ToW\n" + kLegacyLine + "\n" + second + "\n");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->marks.size(), 2u);
    EXPECT_EQ(describe(r->marks[0]), describe(legacy_line_mark()));
    EXPECT_EQ(r->marks[1].filename, "DJI_0008.JPG");
    ASSERT_TRUE(r->marks[1].ecef);
    EXPECT_EQ(r->marks[1].ecef->z, 3667524.1);
    EXPECT_FALSE(r->marks[1].camera_offset);
    EXPECT_EQ(r->model, DjiModel::Unknown);
}

// ---------------------------------------------------------------------------
// Labelled values and standard deviations.

TEST(LabeledValues, Rules) {
    struct Case {
        const char* field;
        const char* label;
        std::optional<double> value;
    };
    const Case cases[] = {
        {"12.5,Lat", "Lat", 12.5},
        {"12.5", "Lat", 12.5},
        {"12.5 , Lat", "Lat", 12.5},
        {"  -31,N ", "N", -31.0},
        {"\u00A012.5,\u3000Lat\u2003", "Lat", 12.5},
        {"12.5,Lon", "Lat", std::nullopt},
        {"12.5,lat", "Lat", std::nullopt},  // labels are case-sensitive
        {"12.5,", "Lat", std::nullopt},
        {",Lat", "Lat", std::nullopt},
        {"1,2,Lat", "Lat", std::nullopt},  // the number is before the last comma only
        {"1e3,Ellh", "Ellh", 1000.0},
        {".5,Lat", "Lat", 0.5},
        {"5.,Lat", "Lat", 5.0},
        {".,Lat", "Lat", std::nullopt},
        {"0x10,Lat", "Lat", std::nullopt},
        {"1 2,Lat", "Lat", std::nullopt},
        {"", "Lat", std::nullopt},
    };
    for (const auto& c : cases) {
        auto v = mrk::parse_labeled_value(c.field, c.label);
        ASSERT_EQ(v.has_value(), c.value.has_value()) << c.field;
        if (v) {
            EXPECT_EQ(*v, *c.value) << c.field;
        }
    }
    // The number words are numbers, but not finite ones: unreadable.
    for (const char* field : {"-Infinity,Lat", "inf,Lat", "NaN,Lat", "1e309,Lat"}) {
        EXPECT_FALSE(mrk::parse_labeled_value(field, "Lat")) << field;
    }
}

// A number that is not finite or lies outside its field's range is unreadable,
// and the reader's rule for an unreadable field applies: the offset drops, a
// deviation piece drops, a required field fails its line.
TEST(MrkNumbers, NonFiniteAndOutOfRangeAreUnreadable) {
    const std::string n = "-31,N", e = "5,E", v = "0,V";
    auto ts = [&](std::string_view tow, std::string_view off_n, std::string_view lat,
                  std::string_view lon, std::string_view h, std::string_view sd) {
        return join({"2", tow, "[2201]", off_n, e, v, lat, lon, h, sd});
    };
    struct Case {
        const char* name;
        std::string line;
        const char* error;  // empty: the line reads
        bool has_offset;
        std::array<double, 3> sd;
    };
    const std::array<double, 3> sd{0.01, 0.02, 0.03};
    const Case cases[] = {
        {"plain", ts("100.5", n, "12.5,Lat", "-20.25,Lon", "30,Ellh", "0.01,0.02,0.03"), "", true,
         sd},
        {"infinite offset",
         ts("100.5", "inf,N", "12.5,Lat", "-20.25,Lon", "30,Ellh", "0.01,0.02,0.03"), "", false,
         sd},
        {"NaN offset", ts("100.5", "nan,N", "12.5,Lat", "-20.25,Lon", "30,Ellh", "0.01,0.02,0.03"),
         "", false, sd},
        {"huge offset",
         ts("100.5", "1e308,N", "12.5,Lat", "-20.25,Lon", "30,Ellh", "0.01,0.02,0.03"), "", false,
         sd},
        {"deviation pieces",
         ts("100.5", n, "12.5,Lat", "-20.25,Lon", "30,Ellh", "nan, 0.01, inf, 1e308, 0.02"),
         "",
         true,
         {0.01, 0.02, 0.0}},
        {"ToW NaN",
         ts("nan", n, "12.5,Lat", "-20.25,Lon", "30,Ellh", ""),
         "invalid ToW: 'nan'",
         false,
         {}},
        {"ToW infinite",
         ts("-Infinity", n, "12.5,Lat", "-20.25,Lon", "30,Ellh", ""),
         "invalid ToW: '-Infinity'",
         false,
         {}},
        {"latitude infinite",
         ts("100.5", n, "inf,Lat", "-20.25,Lon", "30,Ellh", ""),
         "missing latitude",
         false,
         {}},
        {"latitude past the pole",
         ts("100.5", n, "90.5,Lat", "-20.25,Lon", "30,Ellh", ""),
         "missing latitude",
         false,
         {}},
        {"longitude NaN",
         ts("100.5", n, "12.5,Lat", "NaN,Lon", "30,Ellh", ""),
         "missing longitude",
         false,
         {}},
        {"longitude past the antimeridian",
         ts("100.5", n, "12.5,Lat", "-180.5,Lon", "30,Ellh", ""),
         "missing longitude",
         false,
         {}},
        {"height huge",
         ts("100.5", n, "12.5,Lat", "-20.25,Lon", "1e308,Ellh", ""),
         "missing height",
         false,
         {}},
        {"height -inf",
         ts("100.5", n, "12.5,Lat", "-20.25,Lon", "-inf,Ellh", ""),
         "missing height",
         false,
         {}},
        {"range ends read",
         ts("604799.999", n, "-90,Lat", "180,Lon", "-1e8,Ellh", ""),
         "",
         true,
         {0, 0, 0}},
    };
    for (const auto& c : cases) {
        auto r = mrk::parse_timestamp_line(c.line);
        if (*c.error) {
            ASSERT_FALSE(r) << c.name;
            EXPECT_EQ(r.error(), c.error) << c.name;
            continue;
        }
        ASSERT_TRUE(r) << c.name << ": " << r.error();
        EXPECT_EQ(r->camera_offset.has_value(), c.has_offset) << c.name;
        EXPECT_EQ((std::array<double, 3>{r->std_n, r->std_e, r->std_d}), c.sd) << c.name;
    }

    const std::string head = "7 2097 ";
    const std::string tail = " DJI_0007.JPG";
    struct Legacy {
        std::string line;
        const char* error;
    };
    const Legacy legacy[] = {
        {head + "inf 35.6 140.08 100.3 1 2 3 0.01 0.02 0.03" + tail, "invalid gps_tow at field 2"},
        {head + "271041.5 -91 140.08 100.3 1 2 3 0.01 0.02 0.03" + tail,
         "invalid latitude at field 3"},
        {head + "271041.5 35.6 nan 100.3 1 2 3 0.01 0.02 0.03" + tail,
         "invalid longitude at field 4"},
        {head + "271041.5 35.6 140.08 1e308 1 2 3 0.01 0.02 0.03" + tail,
         "invalid height at field 5"},
        {head + "271041.5 35.6 140.08 100.3 1 -inf 3 0.01 0.02 0.03" + tail,
         "invalid ecef_y at field 7"},
        {head + "271041.5 35.6 140.08 100.3 1 2 3 0.01 NaN 0.03" + tail,
         "invalid std_e at field 10"},
    };
    for (const auto& c : legacy) {
        auto r = mrk::parse_legacy_line(c.line);
        ASSERT_FALSE(r) << c.line;
        EXPECT_EQ(r.error(), c.error) << c.line;
    }
    // Optional tokens that do not read are left absent.
    auto extra = mrk::parse_legacy_line(head + "271041.5 35.6 140.08 100.3 1 2 3 0.01 0.02 0.03" +
                                        tail + " 18 inf");
    ASSERT_TRUE(extra);
    EXPECT_FALSE(extra->legacy_extra);

    // A lever arm with a component that is not finite is absent.
    auto arm =
        mrk::parse_mrk_full("# Lever Arm: X=1 Y=nan Z=3\n" +
                            join({"1", "1", "[1]", n, e, v, "1,Lat", "2,Lon", "3,Ellh"}) + "\n");
    ASSERT_TRUE(arm);
    EXPECT_FALSE(arm->metadata.lever_arm);
}

TEST(LabeledValues, UnsignedQ) {
    struct Case {
        const char* field;
        std::optional<std::uint32_t> value;
    };
    const Case cases[] = {
        {"7,Q", 7u},
        {"7", 7u},
        {" 50 , Q ", 50u},
        {"+7,Q", 7u},
        {"4294967295,Q", 4294967295u},
        {"4294967296,Q", {}},
        {"-7,Q", {}},
        {"7.0,Q", {}},
        {"7,q", {}},
        {"7,N", {}},
        {",Q", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(mrk::parse_labeled_u32(c.field), c.value) << c.field;
    }
}

TEST(StdDev, KeptNumbersMoveForward) {
    struct Case {
        const char* field;
        std::array<double, 3> value;
    };
    const Case cases[] = {
        {"0.01, 0.02, 0.03", {0.01, 0.02, 0.03}},
        {"0.01, x, 0.03", {0.01, 0.03, 0.0}},
        {"1.112569, 1.211863, 2.918694", {1.112569, 1.211863, 2.918694}},
        {"", {0.0, 0.0, 0.0}},
        {"5", {5.0, 0.0, 0.0}},
        {", , 5", {5.0, 0.0, 0.0}},
        {"1,2,3,4", {1.0, 2.0, 3.0}},
        {"1;2;3", {0.0, 0.0, 0.0}},
        {" -1 ,2e-3,\t3 ", {-1.0, 0.002, 3.0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(mrk::parse_std_dev(c.field), c.value) << c.field;
    }
}

// ---------------------------------------------------------------------------
// Header lines.

TEST(Header, KeysAndValues) {
    const std::string text =
        "# Camera Model Name: zenmuse p1\n"
        "## FIRMWARE VERSION :  01.02.0300 \n"
        "#File Version:\n"
        "# GPS Datum: WGS84\n"
        "#   gps datum  : CGCS2000\n"          // replaces the earlier datum
        "# Camera Model Name Extra: FC6310\n"  // keys compare exactly
        "# camera model name FC6310\n"         // no colon: ignored
        "# Unknown: value\n" +
        kTsLine + "\n# Firmware Version: a:b\n";
    auto r = mrk::parse_mrk_full(text);
    ASSERT_TRUE(r);
    const MrkMetadata& m = r->metadata;
    EXPECT_EQ(m.camera_model_name, "zenmuse p1");
    EXPECT_EQ(m.firmware_version, "a:b");      // headers after data lines count too
    EXPECT_EQ(m.file_version, std::string());  // empty, not absent
    EXPECT_EQ(m.gps_datum, "CGCS2000");
    EXPECT_FALSE(m.lever_arm);
    EXPECT_EQ(r->model, DjiModel::Matrice300Rtk);
    EXPECT_EQ(models::event_mark::display_name(r->model), "Matrice 300 RTK");
}

TEST(Header, LeverArmReplaceAndClear) {
    using Arm = std::optional<std::array<double, 3>>;
    struct Step {
        const char* line;
        Arm after;
    };
    // Applied in order to the same metadata.
    const Step steps[] = {
        {"# Lever Arm: X=1 Y=2", std::nullopt},
        {"# lever arm (mm): X=0.1  Y=-0.2\tZ=3e1 W=9", Arm{{0.1, -0.2, 30.0}}},
        {"# Firmware Version: 1", Arm{{0.1, -0.2, 30.0}}},  // other keys leave it
        {"# Lever Arm:", std::nullopt},
        {"# LEVER ARM: Z=3 Y=2 X=1", Arm{{1.0, 2.0, 3.0}}},
        {"# Lever Arm: X=1 Y=2 Z=3 X=bad", std::nullopt},  // a later X= replaces, unreadable
        {"# Lever Arm: X=bad Y=2 Z=3 X=4", Arm{{4.0, 2.0, 3.0}}},
        {"# Lever Arm: x=1 y=2 z=3", std::nullopt},  // capital letters only
        {"# Lever Arm: X= Y=2 Z=3", std::nullopt},
        {"# Lever Arm: X=1,Y=2,Z=3", std::nullopt},
        {"# Lever Arm: X=+1 Y=.5 Z=-0", Arm{{1.0, 0.5, -0.0}}},
        {"# Lever Arm X=1 Y=2 Z=3", Arm{{1.0, 0.5, -0.0}}},  // no colon: not a header value
    };
    MrkMetadata m;
    for (const auto& s : steps) {
        mrk::apply_header_line(s.line, m);
        EXPECT_EQ(m.lever_arm, s.after) << s.line;
    }

    // The same through a whole file: the last lever-arm line decides.
    auto r = mrk::parse_mrk_full("# Lever Arm: X=1 Y=2 Z=3\n" + kTsLine + "\n# Lever Arm:\n");
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->metadata.lever_arm);
}

// ---------------------------------------------------------------------------
// Drone models.

TEST(DjiModels, DetectionOrderAndNames) {
    struct Case {
        std::optional<std::string> camera;
        DjiModel model;
        const char* name;
    };
    const Case cases[] = {
        {std::nullopt, DjiModel::Unknown, "Unknown DJI Model"},
        {"", DjiModel::Unknown, "Unknown DJI Model"},
        {"FC6310R", DjiModel::Phantom4Rtk, "Phantom 4 RTK"},
        {"fc6310", DjiModel::Phantom4Rtk, "Phantom 4 RTK"},
        {"zenmuse p1", DjiModel::Matrice300Rtk, "Matrice 300 RTK"},
        {"Zenmuse H20T", DjiModel::Matrice300Rtk, "Matrice 300 RTK"},
        {"ZENMUSE H30T", DjiModel::Matrice400, "Matrice 400"},
        {"FC9100", DjiModel::Matrice4, "Matrice 4"},
        {"M3E FC8382", DjiModel::Mavic3Enterprise, "Mavic 3 Enterprise"},
        {"FC8482", DjiModel::Mavic3Multispectral, "Mavic 3 Multispectral"},
        // Both texts present: FC8482 is tested before FC9100, wherever they stand.
        {"FC9100 FC8482", DjiModel::Mavic3Multispectral, "Mavic 3 Multispectral"},
        {"ZENMUSE P1 / FC6310", DjiModel::Phantom4Rtk, "Phantom 4 RTK"},
        {"ZENMUSE H30 ZENMUSE L2", DjiModel::ZenmuseL2, "Zenmuse L2"},
        {"Zenmuse L3", DjiModel::ZenmuseL3, "Zenmuse L3"},
        {"ZENMUSEP1", DjiModel::Unknown, "Unknown DJI Model"},
        {"Mavic 3", DjiModel::Unknown, "Unknown DJI Model"},
    };
    for (const auto& c : cases) {
        const std::string label = c.camera ? *c.camera : "(absent)";
        DjiModel m = models::event_mark::detect_model(c.camera);
        EXPECT_EQ(m, c.model) << label;
        EXPECT_EQ(models::event_mark::display_name(m), c.name) << label;
    }
    EXPECT_EQ(models::event_mark::display_name(DjiModel::Matrice350Rtk), "Matrice 350 RTK");
}

// ---------------------------------------------------------------------------
// Real files.

struct RealMark {
    std::uint32_t index;
    double tow;
    std::array<double, 3> offset_mm;
    double lat, lon, h;
    std::array<double, 3> sd;
};

struct RealFile {
    const char* path;
    std::size_t count;
    std::uint32_t week;
    std::uint32_t satellites;
    RealMark first, last;
};

EventMark expected(const RealFile& f, const RealMark& m) {
    EventMark e = timestamp_mark(m.index, f.week, m.tow, m.lat, m.lon, m.h);
    e.camera_offset =
        nev(m.offset_mm[0] / 1000.0, m.offset_mm[1] / 1000.0, m.offset_mm[2] / 1000.0);
    e.std_n = m.sd[0];
    e.std_e = m.sd[1];
    e.std_d = m.sd[2];
    e.satellites = f.satellites;
    return e;
}

TEST(RealMrkFiles, MarksAsWritten) {
    // First and last values copied from the files' text.
    const RealFile files[] = {
        {"p4rtk-chiba-2020-03-18/100_0067_Timestamp.MRK",
         56,
         2097,
         16,
         {1,
          271041.743178,
          {-4, -15, 194},
          35.60322283,
          140.08393996,
          100.339,
          {1.112569, 1.211863, 2.918694}},
         {56,
          271366.240477,
          {20, -17, 191},
          35.60308343,
          140.08476510,
          99.155,
          {1.033193, 1.131955, 2.661853}}},
        {"p4rtk-2021-06-30/100_0001_Timestamp.MRK",
         300,
         2164,
         16,
         {1,
          267313.996873,
          {17, -10, 193},
          35.93017039,
          139.97336529,
          84.704,
          {1.021122, 1.216043, 2.734893}},
         {300,
          268116.244961,
          {-33, -9, 191},
          35.92857534,
          139.97496605,
          84.794,
          {0.997823, 1.223101, 2.814050}}},
        {"mavic3-tocantins-2026-04-06/DJI_202604061403_002_B01_Timestamp.MRK",
         3,
         2413,
         50,
         {1,
          147970.517474,
          {-25, -11, 81},
          -11.41903570,
          -47.80695371,
          538.853,
          {0.010709, 0.010479, 0.024623}},
         {3,
          147981.160305,
          {-15, 5, 95},
          -11.41992732,
          -47.80677486,
          538.806,
          {0.010805, 0.010553, 0.024864}}},
    };
    for (const auto& f : files) {
        auto r = mrk::parse_mrk(kData / f.path);
        ASSERT_TRUE(r) << f.path << ": " << models::event_mark::display_text(r.error());
        ASSERT_EQ(r->marks.size(), f.count) << f.path;
        EXPECT_EQ(describe(r->marks.front()), describe(expected(f, f.first))) << f.path;
        EXPECT_EQ(describe(r->marks.back()), describe(expected(f, f.last))) << f.path;
        EXPECT_EQ(r->model, DjiModel::Unknown) << f.path;  // the files have no header
        EXPECT_FALSE(r->metadata.camera_model_name) << f.path;
        for (std::size_t i = 0; i < r->marks.size(); ++i) {
            const EventMark& m = r->marks[i];
            EXPECT_EQ(m.index, i + 1) << f.path;  // no line lost or read twice
            EXPECT_EQ(m.gps_week, f.week) << f.path;
            EXPECT_TRUE(m.camera_offset) << f.path << " mark " << m.index;
            EXPECT_FALSE(m.filename) << f.path;
            if (i > 0) {
                EXPECT_GT(m.gps_tow, r->marks[i - 1].gps_tow) << f.path << " mark " << m.index;
            }
        }

        // The job's path: the text read by the caller, and the same text with
        // CR LF line ends, give the same marks.
        auto text = support::read_utf8_file(kData / f.path);
        ASSERT_TRUE(text);
        std::string crlf;
        for (char c : *text) {
            crlf += c == '\n' ? "\r\n" : std::string(1, c);
        }
        for (const std::string* t : {&*text, &crlf}) {
            auto marks = mrk::parse_mrk_content(*t);
            ASSERT_TRUE(marks) << f.path;
            ASSERT_EQ(marks->size(), f.count) << f.path;
            for (std::size_t i = 0; i < f.count; ++i) {
                EXPECT_EQ(describe((*marks)[i]), describe(r->marks[i])) << f.path;
            }
        }
    }

    // Second event of the 2021 flight: -31,N is 31 mm south.
    auto r = mrk::parse_mrk(kData / "p4rtk-2021-06-30/100_0001_Timestamp.MRK");
    ASSERT_TRUE(r);
    // 191,V is 191 mm below: up is minus the vertical.
    EXPECT_EQ(*r->marks[1].camera_offset, (Enu{.east = -0.019, .north = -0.031, .up = -0.191}));
}

TEST(RealMrkFiles, NoGnssTimeIsRefused) {
    auto r = mrk::parse_mrk(kData /
                            "mavic3-provo-2026-02-28-no-gnss-time/"
                            "DJI_202602281053_016_ElmA60H90_Timestamp.MRK");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, Kind::Parse);
    EXPECT_EQ(r.error().line, 1u);
    EXPECT_EQ(r.error().message, "invalid GPS week: '[-522]'");
    EXPECT_EQ(models::event_mark::display_text(r.error()),
              "Failed to parse line 1: invalid GPS week: '[-522]'");
}

class MrkReadErrors : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               fmt::format("mrk_test_{}_{}", ::getpid(),
                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::filesystem::path write(const char* name, const std::string& bytes) {
        auto p = dir_ / name;
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }
    std::filesystem::path dir_;
};

TEST_F(MrkReadErrors, IoErrors) {
    struct Case {
        const char* name;
        std::filesystem::path path;
        const char* display;
    };
    std::string latin1 = kTsLine;
    latin1.replace(latin1.find("Lat"), 3, "L\xE4t");
    const Case cases[] = {
        {"missing file", dir_ / "nothing.MRK",
         "Failed to read MRK file: No such file or directory (os error 2)"},
        {"folder", dir_, "Failed to read MRK file: Is a directory (os error 21)"},
        {"not UTF-8", write("latin1.MRK", latin1 + "\n"),
         "Failed to read MRK file: stream did not contain valid UTF-8"},
    };
    for (const auto& c : cases) {
        auto r = mrk::parse_mrk(c.path);
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(r.error().kind, Kind::Io) << c.name;
        EXPECT_EQ(models::event_mark::display_text(r.error()), c.display) << c.name;
    }
    // An empty file reads fine and is empty, not a read failure.
    auto empty = mrk::parse_mrk(write("empty.MRK", ""));
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().kind, Kind::Empty);
}

}  // namespace
