/*
 * Tests acceptance of the end-user agreement. text_hash digests the agreement bytes, rfc3339_utc
 * stamps the time, and acceptance_text and parse_acceptance write and read the record. eula_state
 * compares the stored digest with the digest of the agreement file as it is now. Each fixture test
 * works in its own temporary folder, with a FakeApp that points resource_dir and data_dir there,
 * so eula_accept and eula_state touch only files the test wrote. Failure tests check that
 * display_text gives the system's own message and that a failed write keeps the earlier record.
 * The last tests send the same commands by name through the standard command table.
 */
#include "commands/legal.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "commands/standard_table.hpp"
#include "lib/command_table.hpp"
#include "support/files.hpp"

namespace {

namespace fs = std::filesystem;
using namespace commands::legal;

// Stands in for the application: emitted events are dropped, and the resource and data folders are
// whatever the fixture assigns, so a test decides whether a data folder is known at all.
class FakeApp final : public lib::AppContext {
  public:
    fs::path resources;
    std::optional<fs::path> data;
    void emit(std::string_view, const std::string&) override {}
    fs::path resource_dir() const override { return resources; }
    std::optional<fs::path> data_dir() const override { return data; }
    // The version comes from the build's TRELVANIS_VERSION macro, while the tests compare it with
    // a fixed literal, so the two must agree.
    std::string package_version() const override { return TRELVANIS_VERSION; }
};

// Writes the bytes unchanged (binary, truncating any old content), so CRLF line ends and invalid
// UTF-8 reach the code under test exactly as given.
void write(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Returns the file's bytes; the tests call it only where the file must exist.
std::string read(const fs::path& path) {
    return support::read_file(path).value();
}

class LegalTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The folder name joins the process id and the test name, so parallel test processes and
        // the tests of one run never share a folder; remove_all clears whatever an aborted earlier
        // run left there.
        root = fs::temp_directory_path() /
               ("legal_test_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root / "resources");
        app.resources = root / "resources";
        // The data folder is only named, not created, so the first eula_accept has to create it,
        // as AcceptCreatesTheFolderAndWritesTheRecord checks.
        app.data = root / "data" / "com.trelvanis.ppk";
        // The agreement holds a CRLF line end and non-ASCII text; the tests expect both back byte
        // for byte, and the digest covers these exact bytes.
        write(app.resources / "EULA-ru.txt", "Соглашение\r\nстрока 2\n");
        write(app.resources / "THIRD-PARTY.md", "# Компоненты\n");
        write(app.resources / "RTKLIB-LICENSE.txt", "BSD 2-Clause\n");
    }
    void TearDown() override { fs::remove_all(root); }
    // Dereferences app.data, so it may be used only while a data folder is set.
    fs::path record() const { return *app.data / "eula-accepted.json"; }
    // Creates the data folder first, so a test can plant any record bytes before eula_state reads
    // them.
    void write_record(std::string_view bytes) {
        fs::create_directories(*app.data);
        write(record(), bytes);
    }

    fs::path root;
    FakeApp app;
};

// Digests are lower-case hexadecimal SHA-256 with 64 characters, also for non-ASCII input; the
// first two values are the expected digests of the empty string and of "abc".
TEST(LegalDigest, IsSha256InLowerCaseHex) {
    EXPECT_EQ(text_hash(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(text_hash("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(text_hash("Соглашение").size(), 64u);
}

// The fraction is written in groups of three digits, using the shortest group that is exact:
// 1,250,000 ns is not a whole number of milliseconds, so it becomes .001250, while 500,000,000 ns
// becomes .500. A zero fraction is left out, and the offset is written as +00:00.
TEST(LegalTime, Rfc3339WithTheFewestExactFractionDigits) {
    using namespace std::chrono;
    const sys_days day = year{2024} / February / 29;
    const auto at = [&](nanoseconds since_midnight) {
        return sys_time<nanoseconds>(day) + since_midnight;
    };
    const struct {
        sys_time<nanoseconds> moment;
        const char* text;
    } cases[] = {
        {at(hours{23} + minutes{59} + seconds{59}), "2024-02-29T23:59:59+00:00"},
        {at(nanoseconds{500'000'000}), "2024-02-29T00:00:00.500+00:00"},
        {at(nanoseconds{1'250'000}), "2024-02-29T00:00:00.001250+00:00"},
        {at(nanoseconds{1'000}), "2024-02-29T00:00:00.000001+00:00"},
        {at(nanoseconds{1}), "2024-02-29T00:00:00.000000001+00:00"},
        {at(nanoseconds{123'456'789}), "2024-02-29T00:00:00.123456789+00:00"},
        {sys_time<nanoseconds>{}, "1970-01-01T00:00:00+00:00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rfc3339_utc(c.moment), c.text);
}

// The record is a JSON object of five lines with two-space indentation, the keys in this order,
// and no line break after the closing brace.
TEST(LegalRecord, IsFiveLinesWithoutFinalLineBreak) {
    EXPECT_EQ(acceptance_text({"ab", "2024-01-02T03:04:05.678+00:00", "0.3.0"}),
              "{\n  \"text_hash\": \"ab\",\n  \"accepted_at\": \"2024-01-02T03:04:05.678+00:00\",\n"
              "  \"app_version\": \"0.3.0\"\n}");
}

// Reading takes the three keys in any order, ignores other keys even when they repeat or nest a
// key of the same name, allows surrounding whitespace, and also takes an array of exactly three
// strings. It refuses a repeated known key, a leading UTF-8 byte order mark, a missing, null or
// non-string value, a wrong array length, a bare string, anything after the value, and empty
// input.
TEST(LegalRecord, ReadingRules) {
    const struct {
        const char* text;
        bool readable;
    } cases[] = {
        {R"({"text_hash":"h","accepted_at":"t","app_version":"v"})", true},
        {R"({"app_version":"v","text_hash":"h","accepted_at":"t"})", true},
        {R"({"text_hash":"h","accepted_at":"t","app_version":"v","note":{"text_hash":1}})", true},
        {" \r\n\t{\"text_hash\":\"h\",\"accepted_at\":\"t\",\"app_version\":\"v\"}\n", true},
        {R"(["h","t","v"])", true},
        {R"({"note":1,"text_hash":"h","note":2,"accepted_at":"t","app_version":"v"})", true},
        {R"({"text_hash":"h","text_hash":"h","accepted_at":"t","app_version":"v"})", false},
        {R"({"text_hash":"h","accepted_at":"t","app_version":"v","app_version":"v"})", false},
        {"\xEF\xBB\xBF{\"text_hash\":\"h\",\"accepted_at\":\"t\",\"app_version\":\"v\"}", false},
        {R"({"text_hash":"h","accepted_at":"t"})", false},
        {R"({"text_hash":"h","accepted_at":7,"app_version":"v"})", false},
        {R"({"text_hash":null,"accepted_at":"t","app_version":"v"})", false},
        {R"(["h","t"])", false},
        {R"(["h","t","v","w"])", false},
        {R"(["h",1,"v"])", false},
        {R"("h")", false},
        {R"({"text_hash":"h","accepted_at":"t","app_version":"v"} x)", false},
        {R"({"text_hash":"h","accepted_at":"t","app_version":"v"}{})", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_acceptance(c.text).has_value(), c.readable) << c.text;
    // The array form maps by position: the first element to text_hash, the second to accepted_at,
    // the third to app_version.
    auto record = parse_acceptance(R"(["h","t","v"])");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->text_hash, "h");
    EXPECT_EQ(record->accepted_at, "t");
    EXPECT_EQ(record->app_version, "v");
}

// Without a record, the agreement text still comes back in full, with its CRLF kept.
TEST_F(LegalTest, NoRecordMeansNotAccepted) {
    EulaState state = eula_state(app);
    EXPECT_FALSE(state.accepted);
    EXPECT_EQ(state.text, "Соглашение\r\nстрока 2\n");
}

TEST_F(LegalTest, AcceptCreatesTheFolderAndWritesTheRecord) {
    ASSERT_FALSE(fs::exists(*app.data));
    ASSERT_TRUE(eula_accept(app));
    const std::string bytes = read(record());
    auto parsed = parse_acceptance(bytes);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->text_hash, text_hash("Соглашение\r\nстрока 2\n"));
    EXPECT_EQ(parsed->app_version, "0.3.0");
    // Serialising the parsed record reproduces the file exactly, so the file holds
    // acceptance_text's output and nothing more, not even a trailing newline.
    EXPECT_EQ(acceptance_text(*parsed), bytes);
    EXPECT_EQ(bytes.back(), '}');
    EXPECT_TRUE(parsed->accepted_at.ends_with("+00:00"));
    EXPECT_TRUE(eula_state(app).accepted);
    EXPECT_TRUE(eula_state(app).accepted);  // every later start too
}

// Changing one character of the agreement changes its digest, so the old record stops counting
// until eula_accept writes a new one over it.
TEST_F(LegalTest, ChangedAgreementAsksAgainAndAcceptingReplacesTheRecord) {
    ASSERT_TRUE(eula_accept(app));
    write(app.resources / "EULA-ru.txt", "Соглашение\r\nстрока 3\n");
    EXPECT_FALSE(eula_state(app).accepted);
    ASSERT_TRUE(eula_accept(app));
    EXPECT_TRUE(eula_state(app).accepted);
    EXPECT_EQ(parse_acceptance(read(record()))->text_hash, text_hash("Соглашение\r\nстрока 3\n"));
}

TEST_F(LegalTest, FailedWriteKeepsTheEarlierAcceptance) {
    ASSERT_TRUE(eula_accept(app));
    const std::string earlier = read(record());
    // A file-size limit far below the record's size makes the write fail.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Ignoring SIGXFSZ turns the exceeded limit into an EFBIG write error rather than a signal
        // that would end the child.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{40, 40};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // The child's exit status carries the verdict: 0 only if the accept failed and its text is
        // exactly the system's EFBIG message. _exit skips the test framework's cleanup in the
        // copied process.
        auto accepted = eula_accept(app);
        ::_exit(!accepted && display_text(accepted.error()) == support::os_error_text(EFBIG) ? 0
                                                                                             : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the failure is the system's text alone";
    // The earlier record is unchanged and the folder holds just that one file, so a failed write
    // leaves neither a half-written record nor a temporary file.
    EXPECT_EQ(read(record()), earlier);
    EXPECT_TRUE(eula_state(app).accepted);
    EXPECT_EQ(std::distance(fs::directory_iterator(*app.data), {}), 1)
        << "no temporary file is left";
}

// Acceptance depends on an exact match of the stored digest. Another key order, another
// app_version and a trailing newline still count. An upper-case copy of the same digest, a
// repeated key, a missing field, a wrong type or unreadable bytes do not. Each case overwrites the
// same record.
TEST_F(LegalTest, OnlyTheDigestDecides) {
    const std::string hash = text_hash("Соглашение\r\nстрока 2\n");
    std::string upper = hash;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const struct {
        std::string record;
        bool accepted;
    } cases[] = {
        {R"({"accepted_at":"x","app_version":"9.9.9","text_hash":")" + hash + "\"}\n", true},
        {R"({"text_hash":")" + upper + R"(","accepted_at":"x","app_version":"0.3.0"})", false},
        {R"({"text_hash":")" + hash + R"(","text_hash":")" + hash +
             R"(","accepted_at":"x","app_version":"v"})",
         false},
        {R"({"text_hash":")" + hash + R"(","accepted_at":"x"})", false},
        {R"({"text_hash":")" + hash + R"(","accepted_at":1,"app_version":"v"})", false},
        {"\xff\xfe", false},
    };
    for (const auto& c : cases) {
        write_record(c.record);
        EXPECT_EQ(eula_state(app).accepted, c.accepted) << c.record;
    }
}

// When the agreement file is missing, the not-found message takes its place and accepting records
// the digest of that message; that acceptance lasts only until a real agreement file appears.
TEST_F(LegalTest, MissingAgreementShowsTheNotFoundTextAndItsDigestIsKept) {
    fs::remove(app.resources / "EULA-ru.txt");
    EulaState state = eula_state(app);
    EXPECT_EQ(state.text,
              "Файл «EULA-ru.txt» не найден в поставке. Это ошибка сборки — сообщите в поддержку.");
    EXPECT_FALSE(state.accepted);
    ASSERT_TRUE(eula_accept(app));
    EXPECT_TRUE(eula_state(app).accepted);
    write(app.resources / "EULA-ru.txt", "Соглашение\n");
    EXPECT_FALSE(eula_state(app).accepted);
}

// A resource that is not valid UTF-8, a missing one, an empty name and a name that is a folder all
// yield not_found_text for that name, while the version and the intact agreement come through
// unchanged.
TEST_F(LegalTest, UnreadableResourceTextsAreReplaced) {
    write(app.resources / "RTKLIB-LICENSE.txt", "bad \xc3\x28 bytes");
    fs::remove(app.resources / "THIRD-PARTY.md");
    LegalNotices notices = legal_notices(app);
    EXPECT_EQ(notices.version, "0.3.0");
    EXPECT_EQ(notices.third_party, not_found_text("THIRD-PARTY.md"));
    EXPECT_EQ(notices.rtklib_license, not_found_text("RTKLIB-LICENSE.txt"));
    EXPECT_EQ(notices.eula, "Соглашение\r\nстрока 2\n");
    EXPECT_EQ(read_resource(app, ""), not_found_text(""));
    EXPECT_EQ(read_resource(app, "maps"), not_found_text("maps"));  // a folder
}

TEST_F(LegalTest, AcceptFailures) {
    app.data.reset();
    // acceptance_path gives nothing when no data folder is known; eula_accept then fails with its
    // own message rather than a system one.
    EXPECT_FALSE(acceptance_path(app));
    EXPECT_FALSE(eula_state(app).accepted);
    auto no_folder = eula_accept(app);
    ASSERT_FALSE(no_folder);
    EXPECT_EQ(display_text(no_folder.error()), "Не удалось определить каталог данных программы");

    // A file where the data folder's parent should be: the system's text alone.
    write(root / "blocker", "x");
    // Creating the data folder under a regular file fails with ENOTDIR; the next case puts a file
    // where the data folder itself should be, which gives EEXIST.
    app.data = root / "blocker" / "com.trelvanis.ppk";
    auto blocked = eula_accept(app);
    ASSERT_FALSE(blocked);
    EXPECT_EQ(display_text(blocked.error()), support::os_error_text(ENOTDIR));
    // A file in the data folder's own place.
    app.data = root / "blocker";
    auto taken = eula_accept(app);
    ASSERT_FALSE(taken);
    EXPECT_EQ(display_text(taken.error()), support::os_error_text(EEXIST));

    // The record's place is a folder: the write fails with the system's text,
    // and the earlier state is unchanged.
    app.data = root / "data2";
    // A folder with the record's name makes the write fail with EISDIR.
    fs::create_directories(*app.data / "eula-accepted.json");
    auto unwritable = eula_accept(app);
    ASSERT_FALSE(unwritable);
    EXPECT_EQ(display_text(unwritable.error()), support::os_error_text(EISDIR));
}

// Commands go through the standard table with the fake app injected and nullptr as the second
// injected member. Answers are JSON texts and eula_accept answers null. Names match only exactly,
// so a different case, a trailing space or a hyphen is not dispatched.
TEST_F(LegalTest, CommandsAnswerTheirRecordsThroughTheTable) {
    const lib::CommandTable& table = commands::standard_table();
    lib::Injected injected{&app, nullptr};
    auto call = [&](std::string_view name) {
        lib::Answer answer;
        bool handled =
            lib::dispatch_text(table, injected, name, "{}", [&](lib::Answer a) { answer = a; });
        EXPECT_TRUE(handled) << name;
        return answer;
    };
    lib::Answer state = call("eula_state");
    EXPECT_TRUE(state.ok);
    EXPECT_EQ(state.text, R"({"accepted":false,"text":"Соглашение\r\nстрока 2\n"})");
    lib::Answer accept = call("eula_accept");
    EXPECT_TRUE(accept.ok);
    EXPECT_EQ(accept.text, "null");
    EXPECT_EQ(call("eula_state").text, R"({"accepted":true,"text":"Соглашение\r\nстрока 2\n"})");
    EXPECT_EQ(
        call("legal_notices").text,
        R"({"version":"0.3.0","third_party":"# Компоненты\n","rtklib_license":"BSD 2-Clause\n",)"
        R"("eula":"Соглашение\r\nстрока 2\n"})");
    for (std::string_view near_miss : {"Eula_state", "eula_state ", "eula-state"})
        EXPECT_FALSE(lib::dispatch_text(table, injected, near_miss, "{}", [](lib::Answer) {}))
            << near_miss;
}

}  // namespace

// NoDataFolder has a fixed message; the other kinds show their detail, the system's text,
// unchanged.
TEST(AcceptFailureText, EachKind) {
    using K = AcceptFailure::Kind;
    const struct {
        AcceptFailure failure;
        std::string text;
    } cases[] = {
        {{K::NoDataFolder, {}}, "Не удалось определить каталог данных программы"},
        {{K::FolderNotCreated, "File exists (os error 17)"}, "File exists (os error 17)"},
        {{K::NotWritten, "Is a directory (os error 21)"}, "Is a directory (os error 21)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(display_text(c.failure), c.text);
}
