// What the engine's build swaps in: time texts with the engine's own bytes
// (its time2str, still in the library under its own name, is the oracle) and
// a trace without per-line flushes that still holds exactly the levels up to
// the open one once it is closed.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "rtklib/safe.hpp"
#include "rtklib_test_support.hpp"

#include "fast_text.h"
#undef lock
#undef unlock

namespace {

std::string engine_text(gtime_t t, int n) {
    char buffer[40];
    time2str(t, buffer, n);
    return buffer;
}

std::string fast_text(gtime_t t, int n) {
    char buffer[40];
    EXPECT_EQ(rtklib_fast_time2str(t, buffer, n), buffer);
    return buffer;
}

gtime_t at(std::int64_t seconds, double fraction) {
    gtime_t t{};
    t.time = static_cast<time_t>(seconds);
    t.sec = fraction;
    return t;
}

TEST(EngineTimeText, SameBytesAsTheEngine) {
    const std::int64_t flight = 1632292200;  // 2021/09/22 06:30:00
    struct Case {
        const char* what;
        gtime_t t;
        int n;
    } cases[] = {
        {"whole second, 3 decimals", at(flight, 0.0), 3},
        {"the solution's own rounding", at(flight, 0.5), 3},
        {"carry into the next second", at(flight + 59, 0.9996), 3},
        {"just below the carry", at(flight + 59, 0.99949), 3},
        {"carry into the next day", at(flight - 6 * 3600 - 1800 + 86399, 0.9999), 2},
        {"exact tie rounds to even, down", at(flight, 0.125), 2},
        {"exact tie rounds to even, up", at(flight, 0.375), 2},
        {"no decimals, tie to even", at(flight + 30, 0.5), 0},
        {"no decimals, odd second tie", at(flight + 31, 0.5), 0},
        {"negative decimals clamp to none", at(flight, 0.25), -1},
        {"more than twelve decimals clamp", at(flight, 0.123456789012345), 13},
        {"twelve decimals", at(flight, 0.1), 12},
        {"the zero time", at(0, 0.0), 3},
        {"week rollover 2005", at(1112400000, 0.75), 1},
        {"far future", at(4102444799, 0.999), 3},
        {"before 1970 goes the slow way", at(-86400 * 400 - 1, 0.25), 3},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fast_text(c.t, c.n), engine_text(c.t, c.n)) << c.what;
    }
}

TEST(EngineTimeText, RandomTimesAndPrecisionsMatch) {
    std::mt19937_64 rng(20211922);
    std::uniform_int_distribution<std::int64_t> seconds(0, 4102444800);
    std::uniform_real_distribution<double> fraction(0.0, 1.0);
    std::uniform_int_distribution<int> decimals(-2, 14);
    int mismatches = 0;
    for (int i = 0; i < 200000 && mismatches < 5; ++i) {
        gtime_t t = at(seconds(rng), fraction(rng));
        // Fractions on a millisecond grid are what observation times hold.
        if (i % 2 == 0)
            t.sec = static_cast<double>(static_cast<int>(t.sec * 1000.0)) / 1000.0;
        int n = decimals(rng);
        if (fast_text(t, n) != engine_text(t, n)) {
            ++mismatches;
            ADD_FAILURE() << t.time << " + " << t.sec << " at " << n << ": " << fast_text(t, n)
                          << " vs " << engine_text(t, n);
        }
    }
}

// eph2pos traces at level 4 with a time text among its arguments: written at
// level 4 and above, skipped below, whatever level the trace had before.
TEST(EngineTrace, CallsAboveTheOpenLevelAreSkippedAndTheRestWritten) {
    auto guard = rtklib::safe::RTKLIB_LOCK.acquire();
    ASSERT_TRUE(guard.has_value());
    rtklib_test::ScratchDir dir;
    struct Case {
        int level;
        bool written;
    } cases[] = {{4, true}, {2, false}, {5, true}, {3, false}, {0, false}};
    for (const auto& c : cases) {
        std::string path = (dir / fmt::format("level{}.trace", c.level)).string();
        tracelevel(c.level);
        traceopen(path.c_str());
        eph_t eph{};
        eph.sat = 5;
        double rs[6], dts = 0.0, var = 0.0;
        eph2pos(at(1632292200, 0.25), &eph, rs, &dts, &var);
        traceclose();
        std::string text = rtklib_test::read_text(path);
        const std::string line = "4 eph2pos : time=2021/09/22 06:30:00.250 sat= 5\n";
        EXPECT_EQ(text == line, c.written) << "level " << c.level << ": " << text;
    }
    tracelevel(0);
}

}  // namespace
