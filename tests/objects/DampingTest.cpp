// Rayleigh damping: the bandwidths of a model's modes fit back to the alpha
// and beta they were made with.
#include "ZoObjects/Object.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using zoobjects::ObjectParams;
using zoobjects::Shape;

const double kPi = 3.14159265358979323846;

// Least squares of bw = a + b f^2 over the modes; alpha = 2 pi a, beta = b / (2 pi).
zoobjects::Damping fit(const std::vector<zoobjects::ObjectMode>& modes)
{
    double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (const zoobjects::ObjectMode& m : modes)
    {
        const double x = m.freq_hz * m.freq_hz;
        n += 1;
        sx += x;
        sy += m.bw_hz;
        sxx += x * x;
        sxy += x * m.bw_hz;
    }
    const double b = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    const double a = (sy - b * sx) / n;
    return {2 * kPi * a, b / (2 * kPi)};
}

TEST(Damping, AlphaAndBetaFitBackFromTheModes)
{
    std::vector<zoobjects::Damping> given;
    for (const zoobjects::Material& m : zoobjects::materials())
    {
        given.push_back(m.damping);
    }
    given.push_back({3.0, 0.0});  // --alpha alone
    given.push_back({0.0, 2e-7}); // --beta alone
    for (const zoobjects::Damping& d : given)
    {
        ObjectParams params = zoobjects::default_params(Shape::plate);
        params.damping = d;
        params.max_modes = 40;
        const zoobjects::Damping got = fit(zoobjects::object_modes(params));
        EXPECT_NEAR(got.alpha, d.alpha, 1e-6 * (d.alpha + 1e-3));
        EXPECT_NEAR(got.beta, d.beta, 1e-6 * (d.beta + 1e-12));
    }
}

TEST(Damping, MaterialsMatchTheirLossFactorAtBothEndsOfTheFit)
{
    ASSERT_GE(zoobjects::materials().size(), 9u);
    for (const zoobjects::Material& m : zoobjects::materials())
    {
        for (double f : {zoobjects::kDampingFitLowHz, zoobjects::kDampingFitHighHz})
        {
            EXPECT_NEAR(m.damping.bandwidth_hz(f) / (m.loss_factor * f), 1.0, 1e-12) << m.name;
        }
        // Between the ends Rayleigh's curve lies below eta * f.
        EXPECT_LT(m.damping.bandwidth_hz(1000), m.loss_factor * 1000) << m.name;
    }
    // Metal rings longest, rubber shortest.
    const double steel = zoobjects::find_material("steel")->damping.bandwidth_hz(1000);
    const double wood = zoobjects::find_material("hard-wood")->damping.bandwidth_hz(1000);
    const double rubber = zoobjects::find_material("rubber")->damping.bandwidth_hz(1000);
    EXPECT_LT(steel, wood);
    EXPECT_LT(wood, rubber);
    EXPECT_EQ(zoobjects::find_material("aluminum"), zoobjects::find_material("aluminium"));
    EXPECT_EQ(zoobjects::find_material("unobtainium"), nullptr);
}

} // namespace
