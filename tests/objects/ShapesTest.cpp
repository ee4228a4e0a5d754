// The shapes' mode frequencies against textbook values, and the scaling
// laws of their sizes.
#include "ZoObjects/Object.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace
{
using zoobjects::ObjectMode;
using zoobjects::ObjectParams;
using zoobjects::Shape;

const double kPi = 3.14159265358979323846;

// object_modes orders modes by ring time, not by pitch. Sorting makes f[0] the fundamental, which
// the ratio checks divide by.
std::vector<double> sorted_freqs(const ObjectParams& params)
{
    std::vector<double> f;
    for (const ObjectMode& m : zoobjects::object_modes(params))
    {
        f.push_back(m.freq_hz);
    }
    std::sort(f.begin(), f.end());
    return f;
}

// Ratio of each expected value to the first, against the modes' ratios.
void expect_ratios(const std::vector<double>& freqs, const std::vector<double>& expected)
{
    // More modes than expected values are fine, fewer are not. A failed ASSERT leaves only this
    // helper, so the calling test carries on after it.
    ASSERT_GE(freqs.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
    {
        // Dividing both sides by their first entry removes the absolute pitch, so only the pattern
        // of the modes is compared. Entry 0 is therefore 1 by construction and says nothing about
        // the fundamental.
        const double want = expected[i] / expected[0], got = freqs[i] / freqs[0];
        EXPECT_NEAR(got / want, 1.0, 1e-4) << "mode " << i;
    }
}

TEST(Shapes, BarRatiosAreTheBeamRootsSquared)
{
    // beta L of the free-free and the clamped-free beam, then (2n+1) pi / 2
    // and (2n-1) pi / 2.
    struct Case
    {
        bool clamped;
        std::vector<double> roots;
    };
    // The last root of each row is the asymptotic form for n = 6: 13 pi / 2 = 20.42 for the free
    // bar, 11 pi / 2 = 17.28 for the clamped one.
    const Case cases[] = {
        {false, {4.730040745, 7.853204624, 10.995607838, 14.137165491, 17.278759657, 13 * kPi / 2}},
        {true, {1.875104069, 4.694091133, 7.854757438, 10.995540735, 14.137168391, 11 * kPi / 2}},
    };
    for (const Case& c : cases)
    {
        ObjectParams params = zoobjects::default_params(Shape::bar);
        params.clamped = c.clamped;
        // Tuning moves all modes together and keeps their ratios: the free bar's second mode falls
        // at 50 * (7.8532 / 4.7300)^2 = 137.8 Hz. The sixth clamped mode, the highest needed, is
        // near 4246 Hz and has to stay below fmax_hz, or expect_ratios finds too few modes.
        params.f1_hz = 50;
        std::vector<double> squares;
        for (double r : c.roots)
        {
            squares.push_back(r * r);
        }
        SCOPED_TRACE(c.clamped ? "clamped" : "free");
        const std::vector<double> f = sorted_freqs(params);
        expect_ratios(f, squares);
        EXPECT_NEAR(f[0], 50.0, 1e-9);
    }
}

TEST(Shapes, BarFundamentalFromTheMaterial)
{
    // The free bar's textbook form: f1 = pi kappa c 3.0112^2 / (8 L^2), with
    // kappa = h / sqrt(12) and c = sqrt(E / rho).
    const ObjectParams params = zoobjects::default_params(Shape::bar);
    const double kappa = params.thickness_m / std::sqrt(12.0);
    const double c = std::sqrt(params.material.youngs_modulus_pa / params.material.density_kg_m3);
    // The rounded 3.0112 gives a factor of 3.56073, the exact root 4.730040745^2 / (2 pi) gives
    // 3.56082. They differ by about 2.5e-5, which the tolerance of 1e-4 has to cover.
    const double want =
        kPi * kappa * c * 3.0112 * 3.0112 / (8.0 * params.length_m * params.length_m);
    EXPECT_NEAR(zoobjects::physical_f1_hz(params) / want, 1.0, 1e-4);
}

TEST(Shapes, MembraneRatiosAreBesselZerosWithDegeneratePairs)
{
    ObjectParams params = zoobjects::default_params(Shape::membrane);
    params.f1_hz = 100;
    // j_mn in ascending order: (0,1) (1,1) (2,1) (0,2) (3,1) (1,2) (4,1) (2,2) (0,3).
    const double zeros[] = {2.404825558, 3.831705970, 5.135622302, 5.520078110, 6.380161896,
                            7.015586670, 7.588342435, 8.417244140, 8.653727913};
    const int orders[] = {0, 1, 2, 0, 3, 1, 4, 2, 0};
    std::vector<double> expected;
    // A mode with nodal diameters exists in two orientations at one frequency, so orders above 0
    // count twice. Three zeros of order 0 and six of higher order make 15 expected modes, and a
    // model that dropped the twins would fail from the third one on.
    for (int i = 0; i < 9; ++i)
    {
        expected.insert(expected.end(), orders[i] > 0 ? 2 : 1, zeros[i]);
    }
    expect_ratios(sorted_freqs(params), expected);
}

TEST(Shapes, PlateRatiosFollowTheSquaredWaveNumbers)
{
    ObjectParams params = zoobjects::default_params(Shape::plate);
    params.length_m = 0.5;
    params.width_m = 0.3;
    std::vector<double> expected;
    // The grid must hold every mode that can be among the lowest 20. The lowest one outside it is
    // m = 13, n = 1 at 676 + 11.1 = 687.1, well above the twentieth value kept.
    for (int m = 1; m <= 12; ++m)
    {
        for (int n = 1; n <= 12; ++n)
        {
            expected.push_back(std::pow(m / 0.5, 2) + std::pow(n / 0.3, 2));
        }
    }
    std::sort(expected.begin(), expected.end());
    expected.resize(20); // all lie below m, n = 12
    expect_ratios(sorted_freqs(params), expected);
}

TEST(Shapes, StringPartialsAreStretchedByItsStiffness)
{
    ObjectParams params = zoobjects::default_params(Shape::string);
    // B = pi^3 E d^4 / (64 T L^2).
    const double d = 2 * params.radius_m;
    const double b = std::pow(kPi, 3) * params.material.youngs_modulus_pa * std::pow(d, 4) /
                     (64 * params.tension * params.length_m * params.length_m);
    ASSERT_GT(b, 1e-4); // enough to tell from a harmonic series
    std::vector<double> expected;
    for (int n = 1; n <= 30; ++n)
    {
        // The first partial is stretched too, by sqrt(1 + b). expect_ratios divides that out on
        // both sides.
        expected.push_back(n * std::sqrt(1 + b * n * n));
    }
    const std::vector<double> f = sorted_freqs(params);
    expect_ratios(f, expected);
    // Tuned, the wire keeps its stiffness: the same stretch from another f1.
    params.f1_hz = 2 * f[0];
    const std::vector<double> tuned = sorted_freqs(params);
    EXPECT_NEAR(tuned[0], params.f1_hz, 1e-9);
    // A harmonic series would give exactly 10. With b above 1e-4 the ratio is at least 10 *
    // sqrt(1.01 / 1.0001), about 10.05, so a tuned string that lost its stiffness fails here.
    EXPECT_GT(tuned[9] / tuned[0], 10.0);
}

TEST(Shapes, ScalingLaws)
{
    // Each size scaled by 2 moves every mode by the factor its law says.
    struct Case
    {
        Shape shape;
        // A pointer to a member lets each row of the table name the field that is doubled below.
        double ObjectParams::*size;
        double factor; // of every frequency
    };
    // A bar's frequencies go with thickness / length^2, so twice the length gives a quarter. A
    // membrane's go with sqrt(tension) / radius.
    const Case cases[] = {
        {Shape::bar, &ObjectParams::length_m, 0.25},   // two octaves lower
        {Shape::bar, &ObjectParams::thickness_m, 2.0}, // one octave higher
        {Shape::plate, &ObjectParams::thickness_m, 2.0},
        {Shape::membrane, &ObjectParams::radius_m, 0.5},
        {Shape::membrane, &ObjectParams::tension, std::sqrt(2.0)},
    };
    for (const Case& c : cases)
    {
        ObjectParams params = zoobjects::default_params(c.shape);
        params.fmax_hz = 1e9; // nothing cut at either size
        params.max_modes = 12;
        const std::vector<double> before = sorted_freqs(params);
        // f1_hz must stay unset in this test: a tuned object keeps its first mode where it was
        // told to, whatever its size, and the law would not show.
        params.*(c.size) *= 2;
        const std::vector<double> after = sorted_freqs(params);
        ASSERT_EQ(before.size(), after.size());
        for (std::size_t i = 0; i < before.size(); ++i)
        {
            EXPECT_NEAR(after[i] / before[i], c.factor, 1e-12 * c.factor)
                << int(c.shape) << " mode " << i;
        }
    }
}

TEST(Shapes, KeepsTheMostImportantModesUpToTheLimits)
{
    for (Shape shape : {Shape::bar, Shape::string, Shape::membrane, Shape::plate})
    {
        SCOPED_TRACE(int(shape));
        ObjectParams params = zoobjects::default_params(shape);
        params.max_modes = 2000;
        const std::vector<ObjectMode> all = zoobjects::object_modes(params);
        // Seven modes are compared with this list further down, so a shorter one would be read
        // past its end.
        ASSERT_GE(all.size(), 7u);
        for (std::size_t i = 0; i < all.size(); ++i)
        {
            EXPECT_LE(all[i].freq_hz, params.fmax_hz);
            if (i > 0)
            {
                // Ring time first, then frequency.
                EXPECT_TRUE(
                    all[i - 1].bw_hz < all[i].bw_hz ||
                    (all[i - 1].bw_hz == all[i].bw_hz && all[i - 1].freq_hz <= all[i].freq_hz));
            }
        }
        // A smaller limit keeps the same first modes, even where the shape
        // has far more below fmax than it looks at.
        params.max_modes = 7;
        params.fmax_hz = 1e7;
        // Raising fmax_hz only adds higher modes, and under Rayleigh damping a higher mode never
        // has a smaller bandwidth. The first seven must therefore stay the same, to the last bit.
        const std::vector<ObjectMode> few = zoobjects::object_modes(params);
        ASSERT_EQ(few.size(), 7u);
        for (std::size_t i = 0; i < few.size(); ++i)
        {
            EXPECT_EQ(few[i].freq_hz, all[i].freq_hz);
        }
    }
}

TEST(Shapes, ALongThinPlateStillFindsItsLowestModes)
{
    // At 40:1 the lowest modes climb along one side only, far past the
    // count a round region would hold.
    ObjectParams params = zoobjects::default_params(Shape::plate);
    params.length_m = 4.0;
    params.width_m = 0.1;
    params.max_modes = 5;
    params.fmax_hz = 1e7;
    // A mode's frequency follows (m / 4)^2 + (n / 0.1)^2. The first mode with n = 2 stands at
    // 400.06, and n = 1 stays below that up to m = 69, so the five lowest are m = 1 to 5 with n =
    // 1.
    const std::vector<ObjectMode> modes = zoobjects::object_modes(params);
    ASSERT_EQ(modes.size(), 5u);
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ(modes[i].m, i + 1);
        EXPECT_EQ(modes[i].n, 1);
    }
}

TEST(Shapes, RefusesWhatCannotRing)
{
    struct Case
    {
        const char* what;
        Shape shape;
        void (*change)(ObjectParams&);
    };
    // Each row spoils valid defaults in the one way it names, so a throw can be put down to that
    // change. The 100 m bar is 250 times the default length, which lowers its modes 62500 times.
    const Case cases[] = {
        {"no length", Shape::bar, [](ObjectParams& s) { s.length_m = 0; }},
        {"NaN thickness", Shape::plate, [](ObjectParams& s) { s.thickness_m = std::nan(""); }},
        {"no tension", Shape::membrane, [](ObjectParams& s) { s.tension = 0; }},
        {"negative f1", Shape::bar, [](ObjectParams& s) { s.f1_hz = -5; }},
        {"f1 below 1 Hz", Shape::plate, [](ObjectParams& s) { s.f1_hz = 0.5; }},
        {"lowest mode below 1 Hz", Shape::bar, [](ObjectParams& s) { s.length_m = 100; }},
        {"no damping", Shape::bar,
         [](ObjectParams& s) {
             // With both terms at zero every bandwidth is zero and a mode would ring forever. One
             // of them alone may be zero.
             s.damping = {0, 0};
         }},
        {"negative damping", Shape::bar, [](ObjectParams& s) { s.damping.alpha = -1; }},
        {"Poisson's ratio 0.5", Shape::plate,
         [](ObjectParams& s) { s.material.poisson_ratio = 0.5; }},
        {"no modes allowed", Shape::bar, [](ObjectParams& s) { s.max_modes = 0; }},
        {"string too stiff for f1", Shape::string,
         [](ObjectParams& s)
         {
             // Both changes push the same way: bending stiffness grows with the fourth power of
             // the diameter, while a low f1 leaves less room for tension.
             s.radius_m = 0.005;
             s.f1_hz = 20;
         }},
    };
    for (const Case& c : cases)
    {
        ObjectParams params = zoobjects::default_params(c.shape);
        c.change(params);
        EXPECT_THROW(zoobjects::object_modes(params), std::invalid_argument) << c.what;
    }
}

TEST(Shapes, DescriptionNamesShapeSizeAndMaterial)
{
    ObjectParams params = zoobjects::default_params(Shape::bar);
    EXPECT_EQ(zoobjects::describe(params), "a free-free steel bar, 0.4 m long, 10 mm thick");
    params = zoobjects::default_params(Shape::membrane);
    // The lookup returns a null pointer for an unknown name, so this dereference relies on the
    // material being in the table. Capitals are accepted here, yet the description prints the name
    // in lower case.
    params.material = *zoobjects::find_material("Hard wood");
    params.f1_hz = 220;
    EXPECT_EQ(zoobjects::describe(params),
              "a circular hard wood membrane of 0.15 m radius, 0.25 mm thick, tuned to 220 Hz");
}

} // namespace
