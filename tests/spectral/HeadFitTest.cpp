// The first band samples of a decay, whose band filter reaches before its
// start: predicted from the modes and the cut filter.
#include "bands/HeadFit.h"
#include "ZoSpectral/Modal.h"
#include "bands/BandModes.h"
#include "bands/BandSplit.h"
#include "bands/OwnPeak.h"
#include <ZoUnits/Units.h>

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

namespace
{
using cd = std::complex<double>;
using namespace zospectral;
using namespace zospectral::detail;
using zounits::kPi;

const double kRate = 48000;
// Three modes in bands of their own, the first broad: it has 70 % of its
// energy in the first 10 ms, which its band's exact samples do not see.
const std::vector<Mode> kModes = {
    {700.0, 20.0, 1.0, 0.3}, {1500.0, 5.0, 0.5, 1.0}, {2600.0, 12.0, 0.7, -2.0}};

// The modes over a second with white noise 30 dB under their mean power.
std::vector<double> noisy_decay(std::uint64_t seed)
{
    std::vector<double> x;
    for (const cd& v : modes_signal(kModes, kRate, 48000))
    {
        x.push_back(v.real());
    }
    double energy = 0;
    for (double v : x)
    {
        energy += v * v;
    }
    std::mt19937_64 gen(seed);
    std::normal_distribution<double> noise(0.0, std::sqrt(energy / double(x.size()) * 1e-3));
    for (double& v : x)
    {
        v += noise(gen);
    }
    return x;
}

// One band's own mode and one far outside it: the band's head holds the
// first through the cut filter's partial gain and the second through the
// cut filter's leak, both as the band's transform computes them.
TEST(HeadFit, HeadSamplesAreTheCutFilterOfTheModes)
{
    const std::vector<Mode> modes = {{1010.0, 18.0, 0.5, 0.3}, {3400.0, 6.0, 0.8, -1.1}};
    const std::size_t n = 24000;
    const std::vector<cd> x = modes_signal(modes, kRate, n);
    std::vector<float> segment;
    for (const cd& v : x)
    {
        segment.push_back(float(v.real()));
    }
    const BandPlan plan = make_band_plan(kRate, n);
    const SubbandSplitter split(plan, segment.data(), n);
    const long centre = long(std::lround(1000.0 / split.bin_hz()));
    const std::vector<cd> z = split.band(centre);
    const std::size_t count = split.first_valid();
    ASSERT_GT(count, 4u);

    const std::vector<cd> head = head_of_signal(plan, centre, x, count);
    double worst = 0, scale = 0;
    for (std::size_t m = 0; m < count + 5; ++m)
    {
        scale = std::max(scale, std::abs(z[m]));
    }
    for (std::size_t m = 0; m < count; ++m)
    {
        worst = std::max(worst, std::abs(head[m] - z[m]));
    }
    EXPECT_LT(worst, 1e-5 * scale);
    // The far mode leaks into the head (the cut filter passes it) but not
    // into the samples after it.
    const std::vector<cd> far =
        head_of_signal(plan, centre, modes_signal({modes[1]}, kRate, n), count);
    EXPECT_GT(std::abs(far[0]), 1e-3 * scale);

    // The band's own mode: c exp(l (m - first)) rho_m(l), with c its value
    // at the first exact sample.
    const double centre_hz = double(centre) * split.bin_hz();
    const cd l =
        cd(-kPi * modes[0].bw_hz, 2.0 * kPi * (modes[0].freq_hz - centre_hz)) / plan.band_rate;
    const cd c = 0.5 * std::polar(modes[0].amplitude, modes[0].phase) *
                 split.gain(std::exp(l / double(plan.decimation))) * std::exp(l * double(count));
    std::vector<cd> rho(count), drho(count);
    head_response(plan, count, l, rho.data(), drho.data());
    const std::vector<cd> own =
        head_of_signal(plan, centre, modes_signal({modes[0]}, kRate, n), count);
    const std::vector<cd> mirror =
        head_of_signal(plan, centre, modes_signal({modes[0]}, kRate, n, true), count);
    for (std::size_t m = 0; m < count; ++m)
    {
        const cd predicted = c * std::exp(l * (double(m) - double(count))) * rho[m] + mirror[m];
        EXPECT_LT(std::abs(predicted - own[m]), 1e-9 * scale) << m;
    }
    // rho's derivative by l, against a difference.
    const cd step(1e-6, 1e-6);
    std::vector<cd> up(count), down(count), unused(count);
    head_response(plan, count, l + step, up.data(), unused.data());
    head_response(plan, count, l - step, down.data(), unused.data());
    for (std::size_t m = 0; m < count; ++m)
    {
        EXPECT_LT(std::abs((up[m] - down[m]) / (2.0 * step) - drho[m]),
                  1e-6 * std::abs(drho[m]) + 1e-9)
            << m;
    }
}

// The bands of a segment fitted as the estimator fits them.
struct FittedBands
{
    std::vector<float> segment;
    BandPlan plan;
    SubbandSplitter split;
    PowerProfile profile;
    std::vector<BandOutcome> bands;

    explicit FittedBands(const std::vector<double>& x)
        : segment(x.begin(), x.end()), plan(make_band_plan(kRate, x.size())),
          split(plan, segment.data(), segment.size()), profile(split)
    {
        const BandLimits limits{
            1e-9, zounits::bandwidth_from_t60(0.05), 0.0, 0.499 * kRate, &profile, 0.05};
        for (double lo = 0; lo < 3000; lo += plan.core_hz)
        {
            const long centre = long(std::lround((lo + plan.core_hz / 2.0) / split.bin_hz()));
            bands.push_back(analyse_band(split, bands.size(), centre, limits));
        }
    }
    std::vector<Mode> modes() const
    {
        std::vector<Mode> out;
        for (const BandOutcome& band : bands)
        {
            for (const BandMode& m : band.modes)
            {
                out.push_back(m.mode);
            }
        }
        return out;
    }
};

bool same(const std::vector<Mode>& a, const std::vector<Mode>& b)
{
    bool equal = a.size() == b.size();
    for (std::size_t i = 0; equal && i < a.size(); ++i)
    {
        equal = a[i].freq_hz == b[i].freq_hz && a[i].bw_hz == b[i].bw_hz &&
                a[i].amplitude == b[i].amplitude && a[i].phase == b[i].phase;
    }
    return equal;
}

// A decay that is its modes from the first sample takes its heads; one
// whose first milliseconds hold something else (the end of an attack)
// keeps every band's fit as it was, to the bit.
TEST(HeadFit, HeadsAreTakenOnlyWhereTheyAreTheModes)
{
    std::vector<double> x = noisy_decay(3);
    FittedBands exact(x);
    const std::vector<Mode> before = exact.modes();
    EXPECT_TRUE(refit_heads(exact.split, exact.bands, nullptr));
    EXPECT_FALSE(same(before, exact.modes()));

    std::mt19937_64 gen(4);
    std::normal_distribution<double> burst(0.0, 0.3);
    for (std::size_t n = 0; n < 96; ++n)
    {
        x[n] += burst(gen) * (1.0 - double(n) / 96.0);
    }
    FittedBands attacked(x);
    const std::vector<Mode> kept = attacked.modes();
    EXPECT_FALSE(refit_heads(attacked.split, attacked.bands, nullptr));
    EXPECT_TRUE(same(kept, attacked.modes()));
}

// Something no band holds in one band's first milliseconds (a tone burst
// 100 Hz over its mode): that band keeps its fit, the others take their
// heads.
TEST(HeadFit, ABandWhoseHeadStraysKeepsItsFit)
{
    std::vector<double> x = noisy_decay(5);
    for (std::size_t n = 0; n < 144; ++n)
    {
        x[n] += 0.01 * std::sin(2.0 * kPi * 2700.0 * double(n) / kRate) * (1.0 - double(n) / 144.0);
    }
    FittedBands fitted(x);
    const std::vector<BandOutcome> before = fitted.bands;
    EXPECT_TRUE(refit_heads(fitted.split, fitted.bands, nullptr));
    // Whether the band's mode nearest f moved.
    const auto moved = [&](double f)
    {
        for (std::size_t b = 0; b < before.size(); ++b)
        {
            for (std::size_t i = 0; i < before[b].modes.size(); ++i)
            {
                if (std::abs(before[b].modes[i].mode.freq_hz - f) < 5.0)
                {
                    return before[b].modes[i].mode.freq_hz != fitted.bands[b].modes[i].mode.freq_hz;
                }
            }
        }
        ADD_FAILURE() << "no mode near " << f << " Hz";
        return false;
    };
    EXPECT_TRUE(moved(700.0));
    EXPECT_TRUE(moved(1500.0));
    EXPECT_FALSE(moved(2600.0));
}

// What the heads are for: over seeds of noise at 30 dB, the estimator's
// errors come down, most for the broad mode, whose first 10 ms after the
// fit start hold most of what tells it (without the heads: its frequency
// 1.3e-5 RMS, the bandwidths 7.4e-4 over all three modes; with them 7.8e-6
// and 5.7e-4).
TEST(HeadFit, BroadModesComeCloserWithTheirHeads)
{
    const std::size_t pre_roll = 2400;
    double freq_square = 0, bw_square = 0;
    const int seeds = 40;
    for (int seed = 1; seed <= seeds; ++seed)
    {
        const std::vector<double> decay = noisy_decay(std::uint64_t(seed));
        std::vector<float> x(pre_roll + decay.size());
        for (std::size_t n = 0; n < x.size(); ++n)
        {
            x[n] = float(n < pre_roll ? 0.0 : decay[n - pre_roll]);
        }
        ModalSettings settings;
        settings.sample_rate = kRate;
        const ModalResult result = estimate_modes(x.data(), x.size(), settings);
        for (std::size_t i = 0; i < kModes.size(); ++i)
        {
            const Mode* best = nullptr;
            for (const Mode& m : result.modes)
            {
                if (!best || std::abs(m.freq_hz - kModes[i].freq_hz) <
                                 std::abs(best->freq_hz - kModes[i].freq_hz))
                {
                    best = &m;
                }
            }
            ASSERT_NE(best, nullptr);
            if (i == 0)
            {
                freq_square += std::pow((best->freq_hz - kModes[i].freq_hz) / kModes[i].freq_hz, 2);
            }
            bw_square += std::pow((best->bw_hz - kModes[i].bw_hz) / kModes[i].bw_hz, 2);
        }
    }
    EXPECT_LT(std::sqrt(freq_square / seeds), 1.05e-5);
    EXPECT_LT(std::sqrt(bw_square / (3.0 * seeds)), 6.5e-4);
}
} // namespace
