// The engine builds and links as the processing needs it: demo5 b34L with
// every system and SBAS (204 satellite numbers), three frequencies, and GPS-time
// conversions that round-trip.
#include <gtest/gtest.h>

#include <string_view>

extern "C" {
#include "rtklib.h"
}

namespace {

TEST(EngineLink, Demo5B34lWithEverySystemAndThreeFrequencies) {
    EXPECT_EQ(std::string_view(VER_RTKLIB), "demo5");
    EXPECT_EQ(std::string_view(PATCH_LEVEL), "b34L");
    EXPECT_EQ(MAXSAT, 204);
    EXPECT_EQ(NFREQ, 3);
    EXPECT_EQ(satno(SYS_IRN, 14), MAXSAT - NSATSBS - NSATLEO);
    EXPECT_NE(satno(SYS_SBS, 158), 0);
}

TEST(EngineLink, GpsTimeRoundTrip) {
    struct Case {
        int week;
        double tow;
    } cases[] = {{1331, 345600.0}, {2179, 23400.5}, {2413, 61569.517}, {0, 0.0}};
    for (const auto& c : cases) {
        gtime_t t = gpst2time(c.week, c.tow);
        int week = -1;
        double tow = time2gpst(t, &week);
        EXPECT_EQ(week, c.week);
        EXPECT_NEAR(tow, c.tow, 1e-9);
    }
    // 2005-04-02 00:00:00 GPST is week 1316, day 6.
    double ep[6] = {2005, 4, 2, 0, 0, 0};
    int week = 0;
    double tow = time2gpst(epoch2time(ep), &week);
    EXPECT_EQ(week, 1316);
    EXPECT_DOUBLE_EQ(tow, 6 * 86400.0);
}

}  // namespace
