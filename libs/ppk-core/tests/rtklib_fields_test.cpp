// The option fields found when the build was configured agree with what the
// compiler sees in the engine's header, so a broken configure check cannot
// silently leave demo5 fields unset.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "rtklib/safe.hpp"

extern "C" {
#include "rtklib.h"
}

namespace {

// Each has_* variable template is true when an object of P has a member of that name. The check is
// a requires-expression, so a missing field gives false instead of a compile error. The test
// builds, from these checks and from the shapes of maxinno and err, the list of option fields the
// compiled header lacks. That list must equal the one the library worked out at configure time.
// The list is also recorded and printed.
template <class P>
constexpr bool has_gpsmodear = requires(P p) {
    p.gpsmodear;
};
template <class P>
constexpr bool has_arfilter = requires(P p) {
    p.arfilter;
};
template <class P>
constexpr bool has_minfixsats = requires(P p) {
    p.minfixsats;
};
template <class P>
constexpr bool has_minholdsats = requires(P p) {
    p.minholdsats;
};
template <class P>
constexpr bool has_mindropsats = requires(P p) {
    p.mindropsats;
};
template <class P>
constexpr bool has_thresdop = requires(P p) {
    p.thresdop;
};
template <class P>
constexpr bool has_varholdamb = requires(P p) {
    p.varholdamb;
};
template <class P>
constexpr bool has_gainholdamb = requires(P p) {
    p.gainholdamb;
};

TEST(EngineOptionFields, ConfigureTimeDetectionMatchesTheHeader) {
    std::vector<std::string_view> expected;
    // The push order must follow the order of unsupported_option_fields, because EXPECT_EQ
    // compares the vectors element by element.
    if (!has_gpsmodear<prcopt_t>)
        expected.push_back("gpsmodear");
    if (!has_arfilter<prcopt_t>)
        expected.push_back("arfilter");
    if (!has_minfixsats<prcopt_t>)
        expected.push_back("minfixsats");
    if (!has_minholdsats<prcopt_t>)
        expected.push_back("minholdsats");
    if (!has_mindropsats<prcopt_t>)
        expected.push_back("mindropsats");
    if (!has_thresdop<prcopt_t>)
        expected.push_back("thresdop");
    if (!has_varholdamb<prcopt_t>)
        expected.push_back("varholdamb");
    if (!has_gainholdamb<prcopt_t>)
        expected.push_back("gainholdamb");
    // A scalar maxinno has no second element, so it is reported as "maxinno[1]".
    if (!std::is_array_v<decltype(prcopt_t::maxinno)>)
        expected.push_back("maxinno[1]");
    // An err array of length 5 lacks entries 5 to 7 and gives "err[5..7]". Any other length below
    // 8, such as 6, gives "err (tail)".
    if (std::extent_v<decltype(prcopt_t::err)> < 8) {
        expected.push_back(std::extent_v<decltype(prcopt_t::err)> == 5 ? "err[5..7]"
                                                                       : "err (tail)");
    }
    auto found = rtklib::safe::testing::unsupported_option_fields();
    EXPECT_EQ(found, expected);
    std::string listed;
    for (auto f : found)
        listed += std::string(f) + " ";
    // The entries are joined with a trailing space after each one. The list goes into the test
    // report's properties and, through printf, into the console output.
    RecordProperty("unsupported_option_fields", listed);
    std::printf("engine %s %s cannot set: %s\n", VER_RTKLIB, PATCH_LEVEL, listed.c_str());
}

}  // namespace
