// The CSV export: bytes of the file against expected files, and its failures.

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "commands/export.hpp"
#include "support/files.hpp"

namespace {

namespace fs = std::filesystem;
using commands::exporting::export_csv;
using commands::exporting::ExportFailure;
using commands::exporting::ExportRequest;
using commands::exporting::to_cp1251;
using commands::ppk::CameraPosEntry;

const fs::path kFixtures = fs::path(__FILE__).parent_path() / "fixtures";

CameraPosEntry entry(std::string name, double lat, double lon, double h, double sn, double se,
                     double sd) {
    CameraPosEntry e;
    e.filename = std::move(name);
    e.latitude = lat;
    e.longitude = lon;
    e.height = h;
    e.std_n = sn;
    e.std_e = se;
    e.std_d = sd;
    e.fix_quality = models::result::FixQuality::Fix;
    return e;
}

class ExportCsv : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("export_test_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

TEST_F(ExportCsv, BytesMatchTheExpectedFiles) {
    CameraPosEntry pitched = entry("IMG_0002", 55.75, 37.6173, 150, 0.03, 0.04, 0.02);
    pitched.pitch = 2.5;
    CameraPosEntry angled = entry("IMG_0003", 1, 2, 3, 0, 0, 0);
    angled.yaw = 12.25;  // an exact half: the even digit
    angled.pitch = -0.05;
    angled.roll = 0.25;
    const struct {
        const char* fixture;
        std::vector<CameraPosEntry> positions;
    } cases[] = {
        {"export_no_angles.csv",
         {entry("IMG_0001", 55.75, 37.6173, 150, 0.03, 0.04, 0.02),
          entry("IMG_0002", 55.750001, -0.5, -12.34565, 0, 0, 0.0625),
          entry("IMG_0003", -33.86785, 151.20732, 0, 1, 1, 0.125)}},
        {"export_one_pitch.csv",
         {entry("IMG_0001", 55.75, 37.6173, 150, 0.03, 0.04, 0.02), pitched, angled}},
        {"export_names.csv",
         {entry("DJI_0001.JPG", 1, 2, 3, 0, 0, 0), entry("Съёмка_Ёлка", 1, 2, 3, 0, 0, 0),
          entry("café—№1", 1, 2, 3, 0, 0, 0)}},
    };
    for (const auto& c : cases) {
        const fs::path out = dir_ / c.fixture;
        // An existing, longer file is replaced completely.
        std::ofstream(out) << std::string(4096, 'x');
        auto answer = export_csv(ExportRequest{out.string(), c.positions});
        ASSERT_TRUE(answer) << display_text(answer.error());
        EXPECT_EQ(*answer, "Экспортировано 3 позиций в " + out.string());
        auto written = support::read_file(out);
        auto expected = support::read_file(kFixtures / c.fixture);
        ASSERT_TRUE(written && expected) << c.fixture;
        EXPECT_EQ(*written, *expected) << c.fixture;
    }
}

TEST_F(ExportCsv, Failures) {
    const fs::path untouched = dir_ / "untouched.csv";
    auto empty = export_csv(ExportRequest{untouched.string(), {}});
    ASSERT_FALSE(empty);
    EXPECT_EQ(display_text(empty.error()), "Нет позиций для экспорта.");
    EXPECT_FALSE(fs::exists(untouched));

    const std::vector<CameraPosEntry> one{entry("a", 1, 2, 3, 0, 0, 0)};
    auto missing_dir = export_csv(ExportRequest{(dir_ / "no/such/dir.csv").string(), one});
    ASSERT_FALSE(missing_dir);
    EXPECT_EQ(display_text(missing_dir.error()),
              "Не удалось создать файл: No such file or directory (os error 2)");
    auto is_dir = export_csv(ExportRequest{dir_.string(), one});
    ASSERT_FALSE(is_dir);
    EXPECT_EQ(display_text(is_dir.error()),
              "Не удалось создать файл: Is a directory (os error 21)");
    const std::string with_nul = (dir_ / "a.csv").string() + std::string(1, '\0') + "b";
    auto nul = export_csv(ExportRequest{with_nul, one});
    ASSERT_FALSE(nul);
    EXPECT_EQ(display_text(nul.error()),
              "Не удалось создать файл: file name contained an unexpected NUL byte");
    EXPECT_FALSE(fs::exists(dir_ / "a.csv"));
    // A device or FIFO is no file to replace; once it would have blocked or
    // thrown the table away.
    ASSERT_EQ(::mkfifo((dir_ / "pipe.csv").c_str(), 0600), 0);
    for (const fs::path& device : {fs::path("/dev/full"), dir_ / "pipe.csv"}) {
        auto refused = export_csv(ExportRequest{device.string(), one});
        ASSERT_FALSE(refused);
        EXPECT_EQ(display_text(refused.error()), "Не удалось создать файл: not a regular file");
    }
    EXPECT_TRUE(fs::is_fifo(dir_ / "pipe.csv"));
}

TEST_F(ExportCsv, FailedWriteKeepsTheEarlierFile) {
    // A user's earlier 13,000-byte table, and a new one of more than 16 KiB
    // under a 16 KiB file-size limit: the write fails part-way.
    const fs::path table = dir_ / "table.csv";
    const std::string earlier(13000, 'e');
    std::ofstream(table, std::ios::binary) << earlier;
    std::vector<CameraPosEntry> many;
    for (int i = 0; i < 400; ++i)
        many.push_back(entry("IMG_" + std::to_string(i), 55.75, 37.6, 150, 0.03, 0.04, 0.02));

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{16384, 16384};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        auto answer = export_csv(ExportRequest{table.string(), many});
        ::_exit(!answer && display_text(answer.error()) ==
                               "Ошибка записи: File too large (os error 27)"
                    ? 0
                    : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the failure is answered with the write text";
    EXPECT_EQ(support::read_file(table).value(), earlier);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), {}), 1) << "no temporary file is left";

    // Without the limit the same export goes through.
    auto answer = export_csv(ExportRequest{table.string(), many});
    ASSERT_TRUE(answer) << display_text(answer.error());
    EXPECT_GT(support::read_file(table).value().size(), 16384u);
}

TEST(ToCp1251, CharacterTable) {
    EXPECT_EQ(to_cp1251("AZaz09;_.\t"), "AZaz09;_.\t");
    EXPECT_EQ(to_cp1251("АЯая"), "\xC0\xDF\xE0\xFF");
    EXPECT_EQ(to_cp1251("Ёё"), "\xA8\xB8");
    // Other Cyrillic (Ukrainian Є), accented Latin, dashes, emoji: one "?" each.
    EXPECT_EQ(to_cp1251("Єé—€😀"), "?????");
}

}  // namespace

TEST(ExportFailureText, EachKind) {
    using K = ExportFailure::Kind;
    const struct {
        ExportFailure failure;
        std::string text;
    } cases[] = {
        {{K::NoPositions, {}}, "Нет позиций для экспорта."},
        {{K::WriteFailed, "No space left on device (os error 28)"},
         "Ошибка записи: No space left on device (os error 28)"},
        {{K::NotCreated, "Permission denied (os error 13)"},
         "Не удалось создать файл: Permission denied (os error 13)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(display_text(c.failure), c.text);
}
