#pragma once
// The number formats that users and files see, each in one place.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace support {

// Shortest text that reads back to the same double, plain notation (never an
// exponent), "-" for negatives, no fractional part for whole values: 95, 95.5.
std::string shortest(double value);

// Fixed decimals from the exact binary value, an exact half going to the even
// digit (12.25 with one decimal is 12.2). Point, no grouping.
std::string fixed(double value, int decimals);

// Decimal number syntax of the text readers: optional sign, digits with an
// optional point (digits on at least one side), optional exponent; the words
// inf, infinity and nan in any letter case. No whitespace, no decimal comma.
// Values beyond the double range read as infinities, tiny ones as zero.
std::optional<double> parse_decimal(std::string_view text);

// Optional "+", then one or more digits whose value fits in 32 bits.
std::optional<std::uint32_t> parse_u32(std::string_view text);

}  // namespace support
