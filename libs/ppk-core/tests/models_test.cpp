#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "models/base_station.hpp"
#include "models/config.hpp"
#include "models/result.hpp"
#include "processing/coordinate.hpp"

namespace {

using models::base_station::BaseStation;
using models::base_station::BaseStationError;
using models::base_station::Ecef;
using models::base_station::Geodetic;
using models::result::FixQuality;
using Kind = BaseStationError::Kind;

TEST(FixQuality, TextsAndWorseOf) {
    EXPECT_EQ(models::result::display_text(FixQuality::DGPS), "DGPS");
    EXPECT_EQ(models::result::display_text(FixQuality::None), "None");
    // DGPS is better than Single although it comes later in the enumeration.
    EXPECT_EQ(models::result::worse_of(FixQuality::Single, FixQuality::DGPS), FixQuality::Single);
    EXPECT_EQ(models::result::worse_of(FixQuality::DGPS, FixQuality::Single), FixQuality::Single);
    EXPECT_EQ(models::result::worse_of(FixQuality::Fix, FixQuality::Float), FixQuality::Float);
    EXPECT_EQ(models::result::worse_of(FixQuality::None, FixQuality::Fix), FixQuality::None);
    EXPECT_EQ(models::result::worse_of(FixQuality::Fix, FixQuality::Fix), FixQuality::Fix);
}

TEST(PpkConfig, Defaults) {
    models::config::PpkConfig c;
    EXPECT_FALSE(c.base_position);
    EXPECT_EQ(c.systems.size(), 4u);
    EXPECT_EQ(c.elevation_mask, 15.0);
    EXPECT_EQ(c.frequency_mode, models::config::FrequencyMode::L1L2);
    EXPECT_EQ(c.filter_type, models::config::FilterType::Combined);
    EXPECT_EQ(c.glonass_ar, models::config::GlonassAr::FixAndHold);
}

struct ValidationCase {
    const char* name;
    BaseStation base;
    std::optional<Kind> error;
    const char* text;
};

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

TEST(BaseStationValidation, OrderAndInclusiveBounds) {
    const ValidationCase cases[] = {
        {"all bounds inclusive", {Geodetic{90.0, -180.0, 9000.0}, 10.0}, {}, ""},
        {"lower bounds inclusive", {Geodetic{-90.0, 180.0, -500.0}, 0.0}, {}, ""},
        {"latitude just over",
         {Geodetic{90.000001, 0.0, 0.0}, 1.0},
         Kind::LatitudeOutOfRange,
         "широта 90.000001 вне диапазона: должна быть от -90 до 90 градусов"},
        {"antenna first",
         {Geodetic{95.0, 200.0, 0.0}, -0.5},
         Kind::AntennaHeightOutOfRange,
         "высота антенны -0.5 м вне разумного: ожидается от 0 до 10 м"},
        {"antenna NaN",
         {Geodetic{0.0, 0.0, 0.0}, kNaN},
         Kind::NotANumber,
         "в координатах базы записано не число"},
        {"latitude before longitude",
         {Geodetic{95.0, 200.0, 0.0}, 1.0},
         Kind::LatitudeOutOfRange,
         "широта 95 вне диапазона: должна быть от -90 до 90 градусов"},
        {"longitude",
         {Geodetic{10.0, -180.5, 0.0}, 1.0},
         Kind::LongitudeOutOfRange,
         "долгота -180.5 вне диапазона: должна быть от -180 до 180 градусов"},
        {"height",
         {Geodetic{10.0, 10.0, 9000.25}, 1.0},
         Kind::HeightOutOfRange,
         "высота 9000.25 м вне разумного: ожидается от -500 до 9000 м над эллипсоидом. "
         "Проверьте, что введена эллипсоидальная высота, а не что-то другое"},
        {"coordinate infinite",
         {Geodetic{kInf, 0.0, 0.0}, 1.0},
         Kind::NotANumber,
         "в координатах базы записано не число"},
        {"ecef origin",
         {Ecef{0.0, 0.0, 0.0}, 1.0},
         Kind::EcefOutOfRange,
         "координаты X/Y/Z не похожи на точку у поверхности Земли: расстояние от центра 0 м "
         "вместо примерно 6 371 000 м. Проверьте, не перепутаны ли поля"},
        {"ecef lower bound", {Ecef{6355000.0, 0.0, 0.0}, 1.0}, {}, ""},
        {"ecef upper bound", {Ecef{0.0, 0.0, 6388000.0}, 1.0}, {}, ""},
        {"ecef just over",
         {Ecef{0.0, 6388000.5, 0.0}, 1.0},
         Kind::EcefOutOfRange,
         "координаты X/Y/Z не похожи на точку у поверхности Земли: расстояние от центра "
         "6388000.5 м вместо примерно 6 371 000 м. Проверьте, не перепутаны ли поля"},
        {"ecef far out, shortest digits",
         {Ecef{1e23, 0.0, 0.0}, 1.0},
         Kind::EcefOutOfRange,
         "координаты X/Y/Z не похожи на точку у поверхности Земли: расстояние от центра "
         "100000000000000000000000 м вместо примерно 6 371 000 м. Проверьте, не перепутаны ли "
         "поля"},
        {"ecef NaN",
         {Ecef{kNaN, 0.0, 0.0}, 1.0},
         Kind::NotANumber,
         "в координатах базы записано не число"},
    };
    for (const auto& c : cases) {
        auto r = c.base.to_ecef();
        if (!c.error) {
            EXPECT_TRUE(r) << c.name;
            continue;
        }
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(r.error().kind, *c.error) << c.name;
        EXPECT_EQ(models::base_station::display_text(r.error()), c.text) << c.name;
    }
}

TEST(BaseStationValidation, EcefReturnedUnchanged) {
    BaseStation b{Ecef{-3959400.631, 3385704.533, 3667523.111}, 1.5};
    auto r = b.to_ecef();
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)[0], -3959400.631);
    EXPECT_EQ((*r)[1], 3385704.533);
    EXPECT_EQ((*r)[2], 3667523.111);
}

TEST(Coordinates, RoundTripAndSpecialPoints) {
    using processing::coordinate::ecef_to_wgs84;
    using processing::coordinate::wgs84_to_ecef;
    auto ecef = wgs84_to_ecef(55.75, 37.62, 150.0);
    auto back = ecef_to_wgs84(ecef[0], ecef[1], ecef[2]);
    EXPECT_NEAR(back[0], 55.75, 1e-12);
    EXPECT_NEAR(back[1], 37.62, 1e-12);
    EXPECT_NEAR(back[2], 150.0, 1e-8);

    auto pole = ecef_to_wgs84(0.0, 0.0, 6356752.314245179);
    EXPECT_DOUBLE_EQ(pole[0], 90.0);
    EXPECT_DOUBLE_EQ(pole[1], 0.0);
    EXPECT_NEAR(pole[2], 0.0, 1e-9);

    auto equator = ecef_to_wgs84(6378137.0, 0.0, 0.0);
    EXPECT_DOUBLE_EQ(equator[0], 0.0);
    EXPECT_DOUBLE_EQ(equator[1], 0.0);
    EXPECT_NEAR(equator[2], 0.0, 1e-9);

    // A point the Fujisawa data's authors give for the GEONET base.
    auto fuji = ecef_to_wgs84(-3959400.631, 3385704.533, 3667523.111);
    auto again = wgs84_to_ecef(fuji[0], fuji[1], fuji[2]);
    EXPECT_NEAR(again[0], -3959400.631, 1e-6);
    EXPECT_NEAR(again[1], 3385704.533, 1e-6);
    EXPECT_NEAR(again[2], 3667523.111, 1e-6);
}

TEST(BaseStationValidation, GeodeticConvertsThroughWgs84) {
    BaseStation b{Geodetic{55.75, 37.62, 150.0}, 2.0};
    auto r = b.to_ecef();
    ASSERT_TRUE(r);
    auto expect = processing::coordinate::wgs84_to_ecef(55.75, 37.62, 150.0);
    EXPECT_EQ(*r, expect);
}

}  // namespace
