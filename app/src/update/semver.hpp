#pragma once
// Semantic versions (semver.org 2.0): MAJOR.MINOR.PATCH without leading zeros,
// an optional pre-release after "-" and optional build metadata after "+".
// Precedence follows the standard's rules; build metadata takes no part in it.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace update {

struct SemanticVersion {
    std::uint64_t major = 0, minor = 0, patch = 0;
    std::vector<std::string> pre_release;  // dot-separated identifiers, empty for a release
    std::string build;
};

// Nothing when the text is not a semantic version (numbers that do not fit 64
// bits are refused too).
std::optional<SemanticVersion> parse_semantic_version(std::string_view text);

// Precedence: numbers compared numerically, a pre-release below its release,
// pre-release identifiers one by one (numeric ones numerically and below
// alphanumeric ones, which compare in ASCII order), a longer set of equal
// leading identifiers above a shorter one.
std::strong_ordering compare_precedence(const SemanticVersion& a, const SemanticVersion& b);

}  // namespace update
