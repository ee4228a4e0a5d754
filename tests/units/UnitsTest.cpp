#include <ZoModalSynth.h>
#include <ZoUnits/Units.h>

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// The constants replaced spelled-out values and run-time calls across the
// analysis: they must be those values to the bit, or its results move.
TEST(Units, ConstantsAreTheLibraryValuesToTheBit)
{
    volatile double dMinusOne = -1.0, dTen = 10.0, dThousand = 1000.0;
    EXPECT_EQ(zounits::kPi, std::acos(dMinusOne));
    EXPECT_EQ(zounits::kLn10, std::log(dTen));
    EXPECT_EQ(zounits::kLn1000, std::log(dThousand));
    EXPECT_EQ(zounits::kDbPerSecondPerHz, 20.0 * std::acos(dMinusOne) / std::log(dTen));
}

// A mode of bandwidth bw decays as exp(-pi bw t); its T60 is where that is
// 1/1000, and its level has fallen 60 dB at the rate the dB constant says.
TEST(Units, DecayTimeAndBandwidthAgree)
{
    for (double dBw : {0.01, 1.0, 27.5, 4000.0})
    {
        const double dT60 = zounits::t60_from_bandwidth(dBw);
        EXPECT_NEAR(std::exp(-zounits::kPi * dBw * dT60), 1e-3, 1e-15) << dBw;
        EXPECT_NEAR(zounits::kDbPerSecondPerHz * dBw * dT60, 60.0, 1e-12) << dBw;
        EXPECT_NEAR(zounits::bandwidth_from_t60(dT60), dBw, 1e-12 * dBw) << dBw;
    }
    EXPECT_NEAR(zounits::kDbPerSecondPerHz, 27.29, 0.005);
}

TEST(Units, LevelsInDecibels)
{
    EXPECT_NEAR(zounits::db_from_gain(0.5), -6.0206, 1e-4);
    EXPECT_NEAR(zounits::db_from_power(0.5), -3.0103, 1e-4);
    EXPECT_DOUBLE_EQ(zounits::gain_from_db(-40.0), 0.01);
    EXPECT_DOUBLE_EQ(zounits::power_from_db(-40.0), 1e-4);
    EXPECT_DOUBLE_EQ(zounits::gain_from_db(zounits::db_from_gain(0.3)), 0.3);
    EXPECT_EQ(zounits::db_from_gain(0.0), -INFINITY);
}

// Hosts end a tail where the effect does: -72 dB of mean power.
TEST(Units, TheEffectsTailThresholdIsMinus72Db)
{
    EXPECT_EQ(ZOTAMBREL_TAIL_THRESHOLD, static_cast<float>(zounits::power_from_db(-72.0)));
}
} // namespace
