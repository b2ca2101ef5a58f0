/*
 * Parses semantic version text into a SemanticVersion and orders two versions by precedence.
 * Parsing first splits off build metadata after the first '+', then a pre-release after the first
 * '-' of what remains, and then requires exactly three dot-separated numbers. Comparison goes
 * through major, minor, patch and then the pre-release identifiers. Build metadata is kept but
 * never compared.
 */
#include "update/semver.hpp"

#include <charconv>

namespace update {

namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
bool is_identifier_char(char c) {
    return is_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
}
bool all_digits(std::string_view s) {
    for (char c : s)
        if (!is_digit(c))
            return false;
    return !s.empty();
}

std::optional<std::uint64_t> numeric(std::string_view s) {
    // "0" passes but "01" is refused, and from_chars fails on digit runs too large for 64 bits, so
    // these also give nothing.
    if (!all_digits(s) || (s.size() > 1 && s[0] == '0'))
        return std::nullopt;
    std::uint64_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size())
        return std::nullopt;
    return v;
}

// Dot-separated identifiers of [0-9A-Za-z-]; numeric ones without leading zeros
// when `pre_release` (build metadata allows them).
std::optional<std::vector<std::string>> identifiers(std::string_view s, bool pre_release) {
    std::vector<std::string> out;
    while (true) {
        std::size_t dot = s.find('.');
        std::string_view part = s.substr(0, dot);
        // Refuses empty identifiers, such as those in "1.0.0-", "1.0.0-a..b" or a trailing dot.
        if (part.empty())
            return std::nullopt;
        for (char c : part)
            if (!is_identifier_char(c))
                return std::nullopt;
        // Only pre-release numbers reject leading zeros: "1.0.0+001" parses while "1.0.0-001" does
        // not.
        if (pre_release && all_digits(part) && part.size() > 1 && part[0] == '0')
            return std::nullopt;
        out.emplace_back(part);
        if (dot == std::string_view::npos)
            return out;
        s.remove_prefix(dot + 1);
    }
}

}  // namespace

std::optional<SemanticVersion> parse_semantic_version(std::string_view text) {
    SemanticVersion v;
    std::string_view core = text;
    if (std::size_t plus = core.find('+'); plus != std::string_view::npos) {
        if (!identifiers(core.substr(plus + 1), false))
            return std::nullopt;
        v.build = std::string(core.substr(plus + 1));
        core = core.substr(0, plus);
    }
    if (std::size_t dash = core.find('-'); dash != std::string_view::npos) {
        auto pre = identifiers(core.substr(dash + 1), true);
        if (!pre)
            return std::nullopt;
        v.pre_release = std::move(*pre);
        core = core.substr(0, dash);
    }
    std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
    for (int i = 0; i < 3; ++i) {
        std::size_t dot = core.find('.');
        if ((i < 2) == (dot == std::string_view::npos))
            return std::nullopt;
        auto n = numeric(core.substr(0, dot));
        if (!n)
            return std::nullopt;
        *parts[i] = *n;
        core = i < 2 ? core.substr(dot + 1) : std::string_view();
    }
    return v;
}

std::strong_ordering compare_precedence(const SemanticVersion& a, const SemanticVersion& b) {
    if (auto c = a.major <=> b.major; c != 0)
        return c;
    if (auto c = a.minor <=> b.minor; c != 0)
        return c;
    if (auto c = a.patch <=> b.patch; c != 0)
        return c;
    // A release ranks above its own pre-releases, so 1.0.0 is greater than 1.0.0-rc.1.
    if (a.pre_release.empty() != b.pre_release.empty())
        return a.pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    for (std::size_t i = 0; i < a.pre_release.size() && i < b.pre_release.size(); ++i) {
        const std::string& x = a.pre_release[i];
        const std::string& y = b.pre_release[i];
        // A numeric identifier always ranks below an alphanumeric one in the same position.
        const bool xn = all_digits(x), yn = all_digits(y);
        std::strong_ordering c = std::strong_ordering::equal;
        if (xn && yn)
            // Without leading zeros a longer run of digits is the larger number,
            // whatever its size.
            c = x.size() != y.size() ? x.size() <=> y.size() : x.compare(y) <=> 0;
        else if (xn != yn)
            c = xn ? std::strong_ordering::less : std::strong_ordering::greater;
        else
            c = x.compare(y) <=> 0;
        if (c != 0)
            return c;
    }
    // When all shared identifiers are equal, the longer list is greater, so 1.0.0-alpha is less
    // than 1.0.0-alpha.1.
    return a.pre_release.size() <=> b.pre_release.size();
}

}  // namespace update
