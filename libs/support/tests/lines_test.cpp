#include "support/lines.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

using support::LineEnds;
using support::LineReader;

struct Case {
    std::string_view text;
    LineEnds ends;
    std::size_t bound;
    // Each line as its text and its end after a '|'.
    std::vector<std::string> lines;
    bool too_long;
    std::size_t number;  // after the last call
};

// The lines as "text|end", until the reader stops.
std::vector<std::string> read_all(LineReader& reader) {
    std::vector<std::string> out;
    while (auto line = reader.next()) {
        out.push_back(std::string(line->text) + "|" + std::string(line->end));
    }
    return out;
}

TEST(LineReader, EndsBoundAndLastLine) {
    constexpr auto any = support::kAnyLineLength;
    const Case cases[] = {
        {"", LineEnds::Lf, any, {}, false, 0},
        {"", LineEnds::LfCrLfOrCr, any, {}, false, 0},
        // LF only: a CR before the LF is the end's, any other CR the line's.
        {"a\nb\r\nc", LineEnds::Lf, any, {"a|\n", "b|\r\n", "c|"}, false, 3},
        {"a\rb\r", LineEnds::Lf, any, {"a\rb\r|"}, false, 1},
        {"\r\n\n", LineEnds::Lf, any, {"|\r\n", "|\n"}, false, 2},
        // Every end: LF, CR LF and a lone CR, also one after another; the
        // CRs right before an LF are one end with it (CR CR LF).
        {"a\nb\r\nc\rd", LineEnds::LfCrLfOrCr, any, {"a|\n", "b|\r\n", "c|\r", "d|"}, false, 4},
        {"a\r\r\nb\n\r", LineEnds::LfCrLfOrCr, any, {"a|\r\r\n", "b|\n", "|\r"}, false, 3},
        {"a\r\rb\r\r", LineEnds::LfCrLfOrCr, any, {"a|\r", "|\r", "b|\r", "|\r"}, false, 4},
        {"a\rb\rc\nd\re\n",
         LineEnds::LfCrLfOrCr,
         any,
         {"a|\r", "b|\r", "c|\n", "d|\r", "e|\n"},
         false,
         5},
        // The bound counts the text, not its end; the reader stops at the
        // first line beyond it and names that line.
        {"abc\r\nabcd\nx", LineEnds::Lf, 3, {"abc|\r\n"}, true, 2},
        {"abc\rabc\r\n", LineEnds::LfCrLfOrCr, 3, {"abc|\r", "abc|\r\n"}, false, 2},
        {"ab\rabcd", LineEnds::LfCrLfOrCr, 3, {"ab|\r"}, true, 2},
        {"abcd", LineEnds::Lf, 3, {}, true, 1},
        {"\n\nabc", LineEnds::LfCrLfOrCr, 0, {"|\n", "|\n"}, true, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        LineReader reader(c.text, c.ends, c.bound);
        EXPECT_EQ(read_all(reader), c.lines);
        EXPECT_EQ(reader.too_long(), c.too_long);
        EXPECT_EQ(reader.number(), c.number);
        EXPECT_FALSE(reader.next());  // stays stopped
    }
}

// Which texts an LF-only reader (the engine's fgets, which passes over the
// CRs before an LF) reads as their LF form, which need that form made, and
// which have none.
TEST(LineEndForm, EachFormOfLineEnd) {
    using Kind = support::LineEndForm::Kind;
    const struct {
        std::string_view text;
        Kind kind;
        std::string_view lf;  // the text made LF, for all but Ambiguous and NotText
    } cases[] = {
        {"", Kind::Lf, ""},
        {"a\nb\n", Kind::Lf, "a\nb\n"},
        {"a\r\nb\r\n", Kind::Lf, "a\nb\n"},
        {"a\r\r\nb\r\r\n", Kind::Lf, "a\nb\n"},
        {"a\n\nb\r\n\r\n", Kind::Lf, "a\n\nb\n\n"},  // empty lines of LF ends
        {"\r\na\n", Kind::Lf, "\na\n"},
        {"a\rb\r", Kind::NeedsLf, "a\nb\n"},
        {"a\rb", Kind::NeedsLf, "a\nb"},
        {"a\r\nb\rc\r\r\nd\n", Kind::NeedsLf, "a\nb\nc\nd\n"},  // a mix
        {"a\r\r\r\nb", Kind::NeedsLf, "a\nb"},
        {"a\n\rb\n\r", Kind::Ambiguous, ""},  // LF CR
        {"a\r\rb", Kind::Ambiguous, ""},      // CR CR: an empty line, or one end?
        {"a\rb\r\r", Kind::Ambiguous, ""},
        {"\ra", Kind::Ambiguous, ""},
        {"a\r\n\rb", Kind::Ambiguous, ""},
        {std::string_view("a\0\r\nb", 5), Kind::NotText, ""},
        {"a\x01\n\rb", Kind::NotText, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::string(c.text)));
        // Fed whole and byte by byte: a piece may end anywhere in a line end.
        for (std::size_t step : {c.text.size() + 1, std::size_t{1}}) {
            support::LineEndForm form;
            support::LfLineEnds lf;
            std::string made;
            for (std::size_t at = 0; at < c.text.size(); at += step) {
                form.feed(c.text.substr(at, step));
                lf.feed(c.text.substr(at, step), made);
            }
            lf.finish(made);
            EXPECT_EQ(form.finish(), c.kind);
            if (c.kind == Kind::Lf || c.kind == Kind::NeedsLf) {
                EXPECT_EQ(made, c.lf);
                // The readers' rule sees the same lines in both.
                EXPECT_EQ(support::lines(c.text, LineEnds::LfCrLfOrCr),
                          support::lines(made, LineEnds::Lf));
            }
        }
    }
}

TEST(LineReader, LinesFollowTheRule) {
    using V = std::vector<std::string_view>;
    EXPECT_EQ(support::lines("a\rb\nc", LineEnds::LfCrLfOrCr), (V{"a", "b", "c"}));
    EXPECT_EQ(support::lines("a\rb\nc"), (V{"a\rb", "c"}));
}

}  // namespace
