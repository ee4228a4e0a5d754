/*
 * Builds synthetic recordings from lists of resonant modes and scores how well a fitted list
 * recovers them. RenderKnown feeds the output of Strike to a bank of reference resonators, scales
 * the result and may add noise. ScoreModes takes the same model, works out the truth again through
 * PlayedMode and Strike, and pairs it with the fitted modes. Rendering and scoring must keep
 * sharing Strike and CalcCoefs, or the truth would no longer describe the rendered sound.
 */
#include "AnalyzeSupport.h"

#include <ZoReferenceModel.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <random>

namespace e2e
{
namespace
{
const double PRE_ROLL_SECONDS = 0.02;
const double PI = 3.14159265358979323846;

const double STRIKE_SECONDS = 0.005;
} // namespace

KnownModel FewModes()
{
    return {"few modes",
            48000,
            1.0,
            {{220, 1.5, 0}, {563, 4, -6}, {1280, 9, -12}, {3100, 25, -20}, {5210, 60, -30}}};
}

KnownModel Bell()
{
    KnownModel Model{"bell", 48000, 3.0, {}};
    // Partials of a church-bell-like profile over a 311 Hz hum, levels
    // spread over 40 dB, bandwidths from 0.3 to 20 Hz.
    const double aRatio[] = {0.5,  1.0,  1.19, 1.5,  2.0,  2.51, 2.66, 3.01, 4.16,
                             5.43, 6.79, 8.24, 9.78, 11.4, 13.1, 14.9, 16.8, 18.7};
    const size_t uCount = sizeof(aRatio) / sizeof(aRatio[0]);
    for (size_t i = 0; i < uCount; ++i)
    {
        // Runs from 0 to 1 over the 18 partials, and the width grows with its square, from 0.3 to
        // 20 Hz. The sine factor stays between 0.6 and 1, so the last partial lies between -24 and
        // -40 dB.
        const double dShare = static_cast<double>(i) / (uCount - 1);
        Model.Modes.push_back(
            {311.0 * aRatio[i], 0.3 + 19.7 * dShare * dShare,
             -40.0 * dShare * (0.6 + 0.4 * std::sin(3.0 * i) * std::sin(3.0 * i))});
    }
    // Beating pairs: a twin 1, 2 and 3 Hz above three of the partials.
    for (size_t i : {1u, 4u, 7u})
    {
        // A copy, since push_back may reallocate Modes. Twins are appended, so the indices still
        // mean the original partials: 311 Hz gets a twin at 312 Hz.
        TrueMode Twin = Model.Modes[i];
        Twin.dFreq += static_cast<double>(i == 1 ? 1 : i == 4 ? 2 : 3);
        Twin.dLevelDb -= 3;
        Model.Modes.push_back(Twin);
    }
    return Model;
}

KnownModel LongRing()
{
    // A 0.2 Hz wide mode decays as exp(-pi 0.2 t) and takes about 11 s to fall by 60 dB, longer
    // than the recording.
    return {"0.2 Hz mode in 10 s", 48000, 10.0, {{660, 0.2, 0}, {1710, 2.5, -10}, {2950, 8, -20}}};
}

KnownModel DenseModes()
{
    KnownModel Model{"100 dense modes", 48000, 2.0, {}};
    // The fixed seed makes runs repeatable. Each mode draws width, spacing and level in that
    // order; reordering the draws changes the whole model.
    std::mt19937 Random(11);
    std::uniform_real_distribution<double> Unit(0.0, 1.0);
    double dFreq = 300;
    for (int i = 0; i < 100; ++i)
    {
        // Spacing from two to six bandwidths: the peaks overlap.
        const double dBW = 2.0 + 8.0 * Unit(Random);
        dFreq += dBW * (2.0 + 4.0 * Unit(Random));
        Model.Modes.push_back({dFreq, dBW, -30.0 * Unit(Random)});
    }
    return Model;
}

TrueMode PlayedMode(const TrueMode& in_Mode, uint32_t in_uSampleRate)
{
    const ZoRef::RefCoefs Coefs =
        ZoRef::CalcCoefs(0.0f, static_cast<float>(in_Mode.dFreq), 0.0f,
                         static_cast<float>(in_Mode.dBW), static_cast<float>(in_uSampleRate));
    // The poles are a conjugate pair r exp(+-i angle) with fA2 = -r^2 and fA1 = 2 r cos(angle), so
    // both can be read back from the coefficients. Rounding these to float shifts the poles
    // slightly, which is why the nominal frequency and width are not used as the truth.
    const double dRadius = std::sqrt(-static_cast<double>(Coefs.fA2));
    const double dAngle = std::acos(static_cast<double>(Coefs.fA1) / (2.0 * dRadius));
    return {dAngle * in_uSampleRate / (2.0 * PI), -std::log(dRadius) * in_uSampleRate / PI,
            in_Mode.dLevelDb};
}

// A strike: a 5 ms Hann-windowed sum of cosines at the modes'
// frequencies, each at its mode's amplitude, so that the spectrum of the
// strike gives every mode its level, as a mallet's spectrum does.
std::vector<double> Strike(const KnownModel& in_Model)
{
    const size_t uLength = static_cast<size_t>(STRIKE_SECONDS * in_Model.uSampleRate);
    std::vector<double> Strike(uLength, 0.0);
    for (size_t n = 0; n < uLength; ++n)
    {
        // The half-sample offset makes the window symmetric and keeps its end samples above zero.
        const double dWindow = 0.5 - 0.5 * std::cos(2 * PI * (n + 0.5) / uLength);
        const double t = static_cast<double>(n) / in_Model.uSampleRate;
        for (const TrueMode& rMode : in_Model.Modes)
            Strike[n] +=
                dWindow * std::pow(10.0, rMode.dLevelDb / 20) * std::cos(2 * PI * rMode.dFreq * t);
    }
    return Strike;
}

std::vector<float> RenderKnown(const KnownModel& in_Model, double in_dSnrDb, uint32_t in_uSeed)
{
    const uint32_t uRate = in_Model.uSampleRate;
    std::vector<ZoRef::RefCoefs> Coefs;
    for (const TrueMode& rMode : in_Model.Modes)
        Coefs.push_back(ZoRef::CalcCoefs(0.0f, static_cast<float>(rMode.dFreq), 0.0f,
                                         static_cast<float>(rMode.dBW), static_cast<float>(uRate)));
    ZoRef::CRefEffect Effect(Coefs, 1, ZoRef::DCCoef(uRate), 0.0f, 1.0f);
    Effect.Reset();
    const size_t uFrames = static_cast<size_t>(in_Model.dSeconds * uRate);
    const size_t uStart = static_cast<size_t>(PRE_ROLL_SECONDS * uRate);
    const std::vector<double> Hit = Strike(in_Model);
    std::vector<float> Out(uFrames, 0.0f);
    const uint16_t uBlock = 4096;
    std::vector<float> Block(uBlock);
    // One Effect runs through all blocks, so the ringing carries on across their borders. The last
    // block is processed whole but copied only in part: of 48000 frames, the twelfth block
    // supplies 2944.
    for (size_t uDone = 0; uDone < uFrames; uDone += uBlock)
    {
        for (size_t n = 0; n < uBlock; ++n)
        {
            const size_t t = uDone + n;
            Block[n] =
                t >= uStart && t - uStart < Hit.size() ? static_cast<float>(Hit[t - uStart]) : 0.0f;
        }
        int32_t eState = 45; // input running: no tail stage
        uint16_t uValid = uBlock;
        Effect.Execute(Block.data(), 1, eState, uBlock, uValid, 0.0f, 1.0f);
        std::copy(Block.begin(),
                  Block.begin() +
                      static_cast<std::ptrdiff_t>(std::min<size_t>(uBlock, uFrames - uDone)),
                  Out.begin() + static_cast<std::ptrdiff_t>(uDone));
    }
    // Peak at -6 dBFS, whatever the sum of the modes.
    float fPeak = 0.0f;
    for (float x : Out)
        fPeak = std::max(fPeak, std::abs(x));
    for (float& x : Out)
        x *= 0.5f / fPeak;
    if (std::isfinite(in_dSnrDb))
    {
        double dPower = 0;
        for (float x : Out)
            dPower += static_cast<double>(x) * x;
        // The mean covers the whole recording, pre-roll and faded tail included. At 30 dB the
        // noise has a thousandth of this power. It is added after the scaling, so the final peak
        // can differ from 0.5.
        dPower /= static_cast<double>(uFrames);
        std::mt19937 Random(in_uSeed);
        std::normal_distribution<double> Noise(0.0,
                                               std::sqrt(dPower * std::pow(10.0, -in_dSnrDb / 10)));
        for (float& x : Out)
            x += static_cast<float>(Noise(Random));
    }
    return Out;
}

ModeScore ScoreModes(const KnownModel& in_Model, const std::vector<FittedMode>& in_Fitted,
                     double in_dRangeDb)
{
    // A mode's level is what the strike gives it: the strike's spectrum at
    // the mode, re the strongest.
    const std::vector<double> Hit = Strike(in_Model);
    std::vector<TrueMode> Played;
    double dTop = -INFINITY;
    for (const TrueMode& rMode : in_Model.Modes)
    {
        TrueMode Mode = PlayedMode(rMode, in_Model.uSampleRate);
        // One bin of a Fourier transform, taken at the frequency the resonator really has. It
        // replaces the level written in the model, because neighbouring cosines in so short a
        // strike leak into each other.
        std::complex<double> Sum = 0;
        for (size_t n = 0; n < Hit.size(); ++n)
            Sum += Hit[n] * std::polar(1.0, -2 * PI * Mode.dFreq * n / in_Model.uSampleRate);
        Mode.dLevelDb = 20 * std::log10(std::abs(Sum));
        dTop = std::max(dTop, Mode.dLevelDb);
        Played.push_back(Mode);
    }
    for (TrueMode& rMode : Played)
        rMode.dLevelDb -= dTop;
    struct Pair
    {
        double dDistance;
        size_t uTrue, uFitted;
    };
    std::vector<Pair> Pairs;
    for (size_t t = 0; t < Played.size(); ++t)
    {
        double dGap = INFINITY;
        for (size_t o = 0; o < Played.size(); ++o)
            if (o != t)
                dGap = std::min(dGap, std::abs(Played[o].dFreq - Played[t].dFreq));
        // A mode 8 Hz wide at 1000 Hz accepts 2.001 Hz, but only 1 Hz if its neighbour is 3 Hz
        // away. With a third of the gap as the limit, the ranges of two distinct true modes cannot
        // overlap. A lone mode has an infinite gap, so its width decides.
        const double dTolerance = std::min(0.25 * Played[t].dBW + 1e-6 * Played[t].dFreq, dGap / 3);
        for (size_t f = 0; f < in_Fitted.size(); ++f)
        {
            const double dDistance = std::abs(in_Fitted[f].dFreq - Played[t].dFreq);
            if (dDistance <= dTolerance)
                Pairs.push_back({dDistance, t, f});
        }
    }
    std::sort(Pairs.begin(), Pairs.end(),
              [](const Pair& a, const Pair& b) { return a.dDistance < b.dDistance; });
    std::vector<bool> TrueUsed(Played.size()), FittedUsed(in_Fitted.size());
    ModeScore Score;
    size_t uInRange = 0, uFound = 0, uMatched = 0;
    for (const TrueMode& rMode : Played)
        uInRange += rMode.dLevelDb >= -in_dRangeDb ? 1 : 0;
    // Pairs come nearest first, so when several fitted modes lie near one true mode the closest
    // takes it and the rest count against precision.
    for (const Pair& rPair : Pairs)
    {
        if (TrueUsed[rPair.uTrue] || FittedUsed[rPair.uFitted])
            continue;
        TrueUsed[rPair.uTrue] = FittedUsed[rPair.uFitted] = true;
        ++uMatched;
        const TrueMode& rTrue = Played[rPair.uTrue];
        // A match below the range has already counted towards precision, so finding a quiet but
        // real mode is not penalised. It stays out of recall and the error lists.
        if (rTrue.dLevelDb < -in_dRangeDb)
            continue;
        ++uFound;
        Score.FreqErrors.push_back(rPair.dDistance / rTrue.dFreq);
        Score.BWErrors.push_back(std::abs(in_Fitted[rPair.uFitted].dBW - rTrue.dBW) / rTrue.dBW);
    }
    // With 8 modes in range, 7 of them found, one quiet match and 10 fitted modes, recall is 7/8
    // and precision 8/10. No mode in range gives recall 1; an empty fit gives precision 0.
    Score.dRecall = uInRange ? static_cast<double>(uFound) / uInRange : 1.0;
    Score.dPrecision = in_Fitted.empty() ? 0.0 : static_cast<double>(uMatched) / in_Fitted.size();
    return Score;
}

double Quantile(std::vector<double> in_Values, double in_dShare)
{
    if (in_Values.empty())
        return NAN;
    std::sort(in_Values.begin(), in_Values.end());
    // Picks an element without interpolating: a share of 0.5 of four values gives index 2, the
    // upper middle one. The limit keeps a share of 1 on the last element.
    const size_t uIndex =
        std::min(in_Values.size() - 1,
                 static_cast<size_t>(in_dShare * static_cast<double>(in_Values.size())));
    return in_Values[uIndex];
}
} // namespace e2e
