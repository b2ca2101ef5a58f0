// Text made fit for display, diagnostics and JSON.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "support/text.hpp"

namespace {

using namespace std::string_literals;

const std::string kFffd = "\xEF\xBF\xBD";

TEST(LossyUtf8, ReplacesEachMaximalIllFormedSubsequence) {
    struct Case {
        const char* name;
        std::string in, out;
    } cases[] = {
        {"empty", "", ""},
        {"ascii with NUL and DEL", "a\0b\x7F"s, "a\0b\x7F"s},
        {"Cyrillic", "Полёт 1", "Полёт 1"},
        {"four-byte character", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {"highest code point", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
        {"lone continuation byte", "a\x80z", "a" + kFffd + "z"},
        {"byte that never starts a sequence", "\xFF\xFE", kFffd + kFffd},
        {"overlong two-byte form", "\xC0\xAF", kFffd + kFffd},
        {"overlong three-byte form", "\xE0\x80\xAF", kFffd + kFffd + kFffd},
        {"surrogate", "\xED\xA0\x80", kFffd + kFffd + kFffd},
        {"above U+10FFFF", "\xF4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd},
        {"truncated at the end", "x\xE2\x82", "x" + kFffd},
        {"truncated before ASCII", "\xE2\x82z", kFffd + "z"},
        {"truncated four-byte form", "\xF0\x9F\x98.", kFffd + "."},
        {"Cyrillic cut in half", "\xD0\x9F\xD0", "\xD0\x9F" + kFffd},
        // The example of the Unicode standard (U+FFFD substitution of
        // maximal subparts): three truncated sequences, then stray bytes.
        {"standard example",
         "a\xF1\x80\x80\xE1\x80\xC2"
         "b\x80"
         "c\x80\xBF"
         "d",
         "a" + kFffd + kFffd + kFffd + "b" + kFffd + "c" + kFffd + kFffd + "d"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(support::lossy_utf8(c.in), c.out) << c.name;
        EXPECT_TRUE(support::is_valid_utf8(support::lossy_utf8(c.in))) << c.name;
    }
}

// The two quotings side by side: a value in a diagnostic or error text, and a
// string in JSON. They differ on purpose at NUL, DEL, the C1 controls and the
// characters JSON has short escapes for.
TEST(Quoting, DebugAndJsonEscapeTheirOwnSets) {
    struct Case {
        const char* name;
        std::string in, debug, json;
    } cases[] = {
        {"empty", "", R"("")", R"("")"},
        {"quote and backslash", R"(C:\a "b")", R"("C:\\a \"b\"")", R"("C:\\a \"b\"")"},
        {"single quote and slash", "it's a/b", R"("it's a/b")", R"("it's a/b")"},
        {"NUL", "a\0b"s, R"("a\0b")", R"("a\u0000b")"},
        {"DEL", "a\x7F", R"("a\u{7f}")", "\"a\x7F\""},
        {"tab, CR, LF", "\t\r\n", R"("\t\r\n")", R"("\t\r\n")"},
        {"backspace, form feed", "\b\f", R"("\u{8}\u{c}")", R"("\b\f")"},
        {"other C0 controls", "\x01\x0B\x1B\x1F", R"("\u{1}\u{b}\u{1b}\u{1f}")",
         R"("\u0001\u000b\u001b\u001f")"},
        {"C1 controls", "\xC2\x80\xC2\x85\xC2\x9F", R"("\u{80}\u{85}\u{9f}")",
         "\"\xC2\x80\xC2\x85\xC2\x9F\""},
        {"no-break space and Cyrillic", "\xC2\xA0Ёж", "\"\xC2\xA0Ёж\"", "\"\xC2\xA0Ёж\""},
        {"four-byte character", "\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\"", "\"\xF0\x9F\x98\x80\""},
        {"invalid UTF-8 stays as it is", "\xFF\x80\xC2", "\"\xFF\x80\xC2\"", "\"\xFF\x80\xC2\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(support::debug_quoted(c.in), c.debug) << c.name;
        std::string json = "[";
        support::append_json_string(json, c.in);
        EXPECT_EQ(json, "[" + c.json) << c.name;
    }
}

}  // namespace
