#pragma once
// Text rules shared by the readers: UTF-8, Unicode White_Space, case mapping.

#include <string>
#include <string_view>
#include <vector>

namespace support {

// True when the bytes are well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);

// The bytes as UTF-8 text for display: every maximal invalid subpart becomes
// one U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// Unicode White_Space: tab, LF, VT, FF, CR, space, U+0085, U+00A0, U+1680,
// U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
bool is_white_space(char32_t c);

// Length in bytes of the whitespace character at the start (or end) of the
// text, 0 when there is none. The text must be valid UTF-8.
std::size_t leading_space(std::string_view text);
std::size_t trailing_space(std::string_view text);

std::string_view trim(std::string_view text);
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);

// Tokens separated by runs of whitespace, none empty.
std::vector<std::string_view> split_whitespace(std::string_view text);

// Every piece between separators, empty pieces included.
std::vector<std::string_view> split(std::string_view text, char separator);

// Lines at LF; a CR right before the LF belongs to the line end; no empty line
// after a final LF; a text without LF is one line.
std::vector<std::string_view> lines(std::string_view text);

// Unicode full case mappings (locale-independent).
std::string to_lower(std::string_view text);
std::string to_upper(std::string_view text);

}  // namespace support
