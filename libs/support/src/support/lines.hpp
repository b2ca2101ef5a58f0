#pragma once
// One line reader for the text readers: a named rule for what ends a line and
// a bound on a line's length.

#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace support {

// The longest line the text readers take (its end not counted): no line of
// a RINEX or event file comes near it, and a longer one makes the text none
// of them, so that a binary file never grows a reader's buffer.
inline constexpr std::size_t kMaxLineBytes = 64 * 1024;

// No bound on a line's length.
inline constexpr std::size_t kAnyLineLength = std::string_view::npos;

// What ends a line.
enum class LineEnds {
    // LF; a CR right before it belongs to the end, any other CR to the line.
    Lf,
    // LF, CRs right before an LF (CR LF, and CR CR LF: a CR LF file written
    // again in text mode on Windows), or a lone CR (old Mac files, some
    // camera exports).
    LfCrLfOrCr,
};

struct Line {
    std::string_view text;  // without its end
    std::string_view end;   // "\n", "\r\n", "\r\r\n" or "\r"; empty for a last line without one
};

// The lines of a text in order; no empty line after a final end. Stops at
// the first line longer than the bound, which `too_long()` then tells.
class LineReader {
  public:
    explicit LineReader(std::string_view text, LineEnds ends, std::size_t max_bytes = kMaxLineBytes)
        : text_(text), ends_(ends), max_(max_bytes) {}

    std::optional<Line> next() {
        if (pos_ >= text_.size() || too_long_) {
            return std::nullopt;
        }
        const std::size_t stop = ends_ == LineEnds::Lf ? lf_end() : any_end();
        std::size_t end = stop;
        std::size_t after = stop == text_.size() ? stop : stop + 1;
        if (ends_ == LineEnds::Lf) {
            if (stop < text_.size() && end > pos_ && text_[end - 1] == '\r') {
                --end;
            }
        } else if (stop < text_.size() && text_[stop] == '\r') {
            std::size_t k = after;
            while (k < text_.size() && text_[k] == '\r') {
                ++k;
            }
            if (k < text_.size() && text_[k] == '\n') {
                after = k + 1;
            }
        }
        ++number_;
        if (end - pos_ > max_) {
            too_long_ = true;
            return std::nullopt;
        }
        Line line{text_.substr(pos_, end - pos_), text_.substr(end, after - end)};
        pos_ = after;
        return line;
    }

    // The 1-based number of the line last given, or of the line beyond the
    // bound.
    std::size_t number() const { return number_; }
    bool too_long() const { return too_long_; }

  private:
    // The first LF from here, or the text's end.
    std::size_t find_lf(std::size_t from) const {
        const void* found = std::memchr(text_.data() + from, '\n', text_.size() - from);
        return found ? static_cast<std::size_t>(static_cast<const char*>(found) - text_.data())
                     : text_.size();
    }
    std::size_t lf_end() const { return find_lf(pos_); }
    // The next LF is kept, so that a text of CR-ended lines is not searched to
    // its end for every line.
    std::size_t any_end() {
        if (lf_ == std::string_view::npos || lf_ < pos_) {
            lf_ = find_lf(pos_);
        }
        const void* cr = std::memchr(text_.data() + pos_, '\r', lf_ - pos_);
        return cr ? static_cast<std::size_t>(static_cast<const char*>(cr) - text_.data()) : lf_;
    }

    std::string_view text_;
    LineEnds ends_;
    std::size_t max_;
    std::size_t pos_ = 0;
    std::size_t lf_ = std::string_view::npos;
    std::size_t number_ = 0;
    bool too_long_ = false;
};

// What the line ends of a text are to a reader that ends a line at LF alone
// and keeps the CRs before it (the engine's fgets, whose parsers pass over
// them): fed the text piece by piece.
class LineEndForm {
  public:
    enum class Kind {
        // LF, CR LF, CR CR LF: read as the LF text is.
        Lf,
        // Also lone CRs, or more CRs before an LF: the text with every line
        // end made an LF is the LF text.
        NeedsLf,
        // A lone CR that ends an empty line (LF CR, CR CR without an LF):
        // one line end or two, no LF text can be told from it.
        Ambiguous,
        // A control byte no text holds (a NUL, say): no lines at all.
        NotText,
    };

    void feed(std::string_view piece) {
        unsigned control = 0;
        for (char c : piece) {
            const auto u = static_cast<unsigned char>(c);
            control |= static_cast<unsigned>(u < 0x09 || (u > 0x0d && u < 0x20));
        }
        if (control != 0) {
            worse(Kind::NotText);
        }
        std::size_t i = 0;
        while (i < piece.size()) {
            if (crs_ == 0) {
                // Nearly every byte is no CR: on to the next one.
                const void* cr = std::memchr(piece.data() + i, '\r', piece.size() - i);
                const std::size_t at =
                    cr ? static_cast<std::size_t>(static_cast<const char*>(cr) - piece.data())
                       : piece.size();
                if (at > i) {
                    at_line_start_ = piece[at - 1] == '\n';
                }
                i = at;
                if (i == piece.size()) {
                    return;
                }
            }
            const char c = piece[i++];
            if (c == '\r') {
                ++crs_;
            } else if (c == '\n') {
                if (crs_ > 2) {
                    worse(Kind::NeedsLf);
                }
                crs_ = 0;
                at_line_start_ = true;
            } else {
                lone_cr_end();
                at_line_start_ = false;
            }
        }
    }
    Kind finish() {
        lone_cr_end();
        return kind_;
    }

  private:
    // CRs that no LF follows end the line before them.
    void lone_cr_end() {
        if (crs_ == 0) {
            return;
        }
        worse(crs_ > 1 || at_line_start_ ? Kind::Ambiguous : Kind::NeedsLf);
        crs_ = 0;
        at_line_start_ = true;
    }
    void worse(Kind k) {
        if (static_cast<int>(k) > static_cast<int>(kind_)) {
            kind_ = k;
        }
    }

    Kind kind_ = Kind::Lf;
    std::size_t crs_ = 0;
    bool at_line_start_ = true;
};

// The text with every line end of the LfCrLfOrCr rule made an LF; for a text
// whose LineEndForm is not Ambiguous, fed piece by piece.
class LfLineEnds {
  public:
    // The piece's bytes as they go out; a CR at its end waits for the next.
    void feed(std::string_view piece, std::string& out) {
        for (char c : piece) {
            if (c == '\r') {
                ++crs_;
                continue;
            }
            if (crs_ > 0 && c != '\n') {
                out.push_back('\n');
            }
            crs_ = 0;
            out.push_back(c);
        }
    }
    void finish(std::string& out) {
        if (crs_ > 0) {
            out.push_back('\n');
        }
        crs_ = 0;
    }

  private:
    std::size_t crs_ = 0;
};

// Every line's text, by the rule, without a bound.
std::vector<std::string_view> lines(std::string_view text, LineEnds ends = LineEnds::Lf);

}  // namespace support
