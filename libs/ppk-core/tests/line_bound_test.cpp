// The text readers' line bound and line ends: a file without line ends is
// no RINEX and no event file, and costs a block to find out; files of
// CR-ended lines read like their LF originals.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "parsers/mrk.hpp"
#include "parsers/rinex.hpp"
#include "rtklib_test_support.hpp"

namespace {

using namespace rtklib_test;
namespace rx = parsers::rinex;
namespace mrk = parsers::mrk;
using models::event_mark::MrkError;

// Every line end of the text made a CR alone.
std::string cr_only(std::string text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            continue;
        out += text[i] == '\n' ? '\r' : text[i];
    }
    return out;
}

rx::FileScan scan_all(const fs::path& path) {
    rx::ScanRequest request;
    request.period = true;
    request.epochs = 20;
    request.navigation = true;
    request.header_values = true;
    return rx::scan_file(path, request);
}

TEST(LineBound, AFileWithoutLineEndsIsNoRinexAndNoEventFile) {
    ScratchDir dir;
    const std::string mrk_line =
        "1\t282630.5\t[2176]\t0,N\t0,E\t0,V\t35.342058,Lat\t139.521986,Lon\t84.7,Ellh\n";
    const std::string rinex_head =
        "     3.04           OBSERVATION DATA    M                   RINEX VERSION / TYPE\n";
    struct Case {
        const char* what;
        std::string name;
        std::string text;       // written as it is; empty: a sparse file
        std::size_t long_line;  // the line parse_mrk refuses, 0: none
    } cases[] = {
        {"2 GiB of zero bytes, no line end (sparse)", "zeros.MRK", "", 1},
        {"a first line one byte beyond 64 KiB", "long.MRK", std::string(64 * 1024 + 1, 'x'), 1},
        {"a RINEX header, then a body line beyond 64 KiB", "long.obs",
         rinex_head + "G01" + std::string(64 * 1024, ' ') + "\n", 2},
        {"event lines, then a CR-only tail beyond 64 KiB", "tail.MRK",
         mrk_line + mrk_line + std::string(64 * 1024 + 1, '\t') + "\r", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path path = dir / c.name;
        if (c.text.empty()) {
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::ftruncate(fd, off_t{2} << 30), 0);
            ::close(fd);
        } else {
            ASSERT_TRUE(support::replace_file(path, c.text));
        }
        const rx::FileScan scan = scan_all(path);
        EXPECT_FALSE(scan.readable);
        EXPECT_TRUE(scan.first_line.empty());
        EXPECT_FALSE(scan.period);
        EXPECT_FALSE(scan.navigation);
        EXPECT_TRUE(scan.systems.empty());
        rx::ScanRequest by_type;
        by_type.by_file_type = true;
        EXPECT_FALSE(rx::scan_file(path, by_type).readable);

        auto marks = mrk::parse_mrk(path);
        ASSERT_FALSE(marks);
        EXPECT_EQ(marks.error().kind, MrkError::Kind::Parse);
        EXPECT_EQ(marks.error().line, c.long_line);
        EXPECT_EQ(marks.error().message, mrk::line_too_long_text);
        fs::remove(path);
    }
    // At the bound itself a line is still a line.
    const fs::path at = dir / "at.MRK";
    ASSERT_TRUE(
        support::replace_file(at, mrk_line + std::string(64 * 1024, ' ') + "\n" + mrk_line));
    auto marks = mrk::parse_mrk(at);
    ASSERT_TRUE(marks) << models::event_mark::display_text(marks.error());
    EXPECT_EQ(marks->marks.size(), 2u);
    auto text = mrk::parse_mrk_full(mrk_line + std::string(64 * 1024 + 1, ' ') + "\n");
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error().line, 2u);
}

// Real files with their line ends turned into CRs read as the originals.
TEST(LineBound, CrOnlyFilesReadLikeTheirOriginals) {
    ScratchDir dir;
    const fs::path flight = flights_data() / "nuig-doughiska-2018-10-09-m8p-kinematic";
    const fs::path chiba = fs::path(TRELVANIS_SHARED_DATA) / "mrk/p4rtk-chiba-2020-03-18";
    for (const fs::path& original :
         {flight / "rover-20181009-1221.obs", flight / "base-20181009-1220.nav",
          chiba / "02250780.20n", chiba / "02250780.20g"}) {
        SCOPED_TRACE(original.filename().string());
        const fs::path copy = dir / ("cr-" + original.filename().string());
        ASSERT_TRUE(support::replace_file(copy, cr_only(read_text(original))));
        const rx::FileScan want = scan_all(original);
        const rx::FileScan got = scan_all(copy);
        ASSERT_TRUE(want.readable);
        EXPECT_TRUE(got.readable);
        EXPECT_EQ(got.first_line, want.first_line);
        EXPECT_EQ(got.period, want.period);
        EXPECT_EQ(got.systems, want.systems);
        EXPECT_EQ(got.header_values.approx_position, want.header_values.approx_position);
        ASSERT_EQ(got.navigation.has_value(), want.navigation.has_value());
        if (want.navigation) {
            EXPECT_EQ(got.navigation->total_records, want.navigation->total_records);
            EXPECT_EQ(got.navigation->system_counts, want.navigation->system_counts);
        }
    }
    const fs::path event_file = chiba / "100_0067_Timestamp.MRK";
    const fs::path copy = dir / "cr.MRK";
    ASSERT_TRUE(support::replace_file(copy, cr_only(read_text(event_file))));
    auto want = mrk::parse_mrk(event_file);
    auto got = mrk::parse_mrk(copy);
    ASSERT_TRUE(want);
    ASSERT_TRUE(got) << models::event_mark::display_text(got.error());
    ASSERT_EQ(got->marks.size(), want->marks.size());
    EXPECT_EQ(got->marks.back().gps_tow, want->marks.back().gps_tow);
    EXPECT_EQ(got->marks.back().latitude, want->marks.back().latitude);
    EXPECT_EQ(got->metadata.camera_model_name, want->metadata.camera_model_name);
}

}  // namespace
