// analyze end to end: recordings of known models through the built program,
// the fitted model against the truth, the round trip of the exciter through
// `render`, and every input the command refuses.
#include "E2eSupport.h"
#include <ZoModalCases.h>

#include <ZoHost/ZoModelFile.h>
#include <ZoSpectral/Decay.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <random>

namespace e2e
{
namespace
{
const std::string PLUGIN = ZOTAMBREL_PLUGIN;
const double CLEAN = INFINITY;

Audio Interleaved(unsigned in_uChannels, uint32_t in_uRate, const std::vector<float>& in_Samples)
{
    Audio Out;
    Out.uChannels = in_uChannels;
    Out.uSampleRate = in_uRate;
    Out.Samples = in_Samples;
    return Out;
}

class AnalyzeTest : public CE2eTest
{
protected:
    void WriteMono(const std::string& in_Name, const std::vector<float>& in_Samples,
                   uint32_t in_uRate = 48000)
    {
        WriteAudio(in_Name, Interleaved(1, in_uRate, in_Samples));
    }

    RunResult Analyze(const std::string& in_Input, std::vector<std::string> in_Extra = {})
    {
        std::vector<std::string> Args = {"analyze",          Path(in_Input), "-o",
                                         Path("model.json"), "--plugin",     PLUGIN};
        Args.insert(Args.end(), in_Extra.begin(), in_Extra.end());
        return Run(Args);
    }

    ZoHost::ModelFile LoadModel(const std::string& in_Name)
    {
        ZoHost::ModelFile File;
        std::string Error;
        EXPECT_TRUE(ZoHost::LoadModelFile(Path(in_Name), File, Error)) << Error;
        return File;
    }
};

std::vector<zospectral::Mode> Fitted(const ZoHost::ModelFile& in_File)
{
    std::vector<zospectral::Mode> Modes;
    for (const ZoHost::ZoModeTriple& rMode : in_File.Model.Modes)
    {
        zospectral::Mode Mode;
        Mode.freq_hz = rMode.fFreq;
        Mode.bw_hz = rMode.fBW;
        Modes.push_back(Mode);
    }
    return Modes;
}

zomodalcases::Rendering Known(const std::string& in_Name, double in_dSnrDb = CLEAN)
{
    return zomodalcases::render_case(zomodalcases::standard_case(in_Name), in_dSnrDb, 5, PLUGIN);
}

// Accuracy targets on recordings of known models, clean and noisy; at 30 dB
// only recall and precision are held to account.
TEST_F(AnalyzeTest, FindsTheModesOfKnownModels)
{
    struct Case
    {
        const char* pName;
        double dSnrDb, dRecall, dPrecision;
        bool bErrors;
    };
    const Case aCases[] = {
        {"few", CLEAN, 0.98, 0.98, true},     {"bell", CLEAN, 0.98, 0.98, true},
        {"bell", 60, 0.98, 0.98, true},       {"bell", 30, 0.85, 0.9, false},
        {"beating", CLEAN, 0.98, 0.98, true}, {"beating", 30, 0.85, 0.9, false},
        {"long", CLEAN, 0.98, 0.98, true},    {"dense", CLEAN, 0.95, 0.95, true},
    };
    for (const Case& rCase : aCases)
    {
        SCOPED_TRACE(std::string(rCase.pName) + " at SNR " + std::to_string(rCase.dSnrDb) + " dB");
        const zomodalcases::Rendering Known = e2e::Known(rCase.pName, rCase.dSnrDb);
        WriteMono("in.wav", Known.samples);
        const RunResult Result = Analyze("in.wav", {"-q"});
        ASSERT_EQ(Result.iExitCode, 0) << Result.Err;
        // The long case's 11 s T60 in 10 s is measured, not warned of.
        EXPECT_EQ(Result.Err.find("warning"), std::string::npos) << Result.Err;
        const ZoHost::ModelFile File = LoadModel("model.json");
        const zomodalcases::Score Score = zomodalcases::score(Known.truth, Fitted(File));
        EXPECT_GE(Score.recall, rCase.dRecall);
        EXPECT_GE(Score.precision, rCase.dPrecision) << Score.found << " modes";
        if (rCase.bErrors)
        {
            EXPECT_LE(Score.freq_median, 1e-6);
            EXPECT_LE(Score.freq_p90, 1e-5);
            EXPECT_LE(Score.bw_median, 0.01);
            EXPECT_LE(Score.bw_p90, 0.05);
        }
    }
}

// The sub-bands are fitted side by side on as many threads as asked; the
// model and the exciter are the same bytes however many there are.
TEST_F(AnalyzeTest, ThreadsDoNotChangeTheModel)
{
    WriteMono("in.wav", e2e::Known("dense", 30).samples);
    std::string Model, Exciter;
    for (const char* pThreads : {"1", "3", "0"})
    {
        SCOPED_TRACE(std::string("--threads ") + pThreads);
        const RunResult Result = Analyze(
            "in.wav", {"-q", "-f", "--threads", pThreads, "--exciter", Path("exciter.wav")});
        ASSERT_EQ(Result.iExitCode, 0) << Result.Err;
        if (Model.empty())
        {
            Model = ReadBytes("model.json");
            Exciter = ReadBytes("exciter.wav");
            continue;
        }
        EXPECT_EQ(ReadBytes("model.json"), Model);
        EXPECT_EQ(ReadBytes("exciter.wav"), Exciter);
    }
}

// Rendering the exciter through the model with `render` gives the recording
// back: each band that holds a mode within 1 dB of log-spectral distance and
// 5 % of T30.
TEST_F(AnalyzeTest, ExciterThroughTheModelGivesTheRecordingBack)
{
    // One gain for every mode: the exciter's spectrum alone sets their
    // levels, and neighbours 20 to 40 Hz apart at levels far apart, as in
    // the bell, take an exciter of 200 ms to part (at 50 ms three of its
    // bands come back 1.2 to 1.8 dB off).
    struct Case
    {
        const char* pName;
        double dExciterSeconds;
    };
    for (const Case& rCase : {Case{"few", 0.05}, Case{"bell", 0.2}})
    {
        SCOPED_TRACE(rCase.pName);
        const zomodalcases::Rendering Known = e2e::Known(rCase.pName);
        const std::vector<float>& Recording = Known.samples;
        WriteMono("in.wav", Recording);
        const RunResult Result =
            Analyze("in.wav", {"--exciter", Path("exciter.wav"), "--exciter-length",
                               std::to_string(rCase.dExciterSeconds)});
        ASSERT_EQ(Result.iExitCode, 0) << Result.Err;
        EXPECT_NE(Result.Err.find("freq Hz"), std::string::npos) << Result.Err;

        const ZoHost::ModelFile File = LoadModel("model.json");
        EXPECT_NE(File.Description.find(Path("in.wav")), std::string::npos) << File.Description;
        // Levels re the strongest, which need not be the most important.
        float fLoudest = -INFINITY;
        for (const ZoHost::ZoModeTriple& rMode : File.Model.Modes)
            fLoudest = std::max(fLoudest, rMode.LevelDb());
        EXPECT_EQ(fLoudest, 0.0f);
        const Audio Exciter = ReadAudio("exciter.wav");
        ASSERT_EQ(Exciter.uChannels, 1u);
        // Silence up to 2 ms before the attack, then the exciter proper.
        const size_t uLength = static_cast<size_t>(rCase.dExciterSeconds * 48000 + 0.5);
        ASSERT_GE(Exciter.Frames(), uLength);
        const size_t uLead = Exciter.Frames() - uLength;
        EXPECT_NEAR(static_cast<double>(uLead), static_cast<double>(Known.impulse) - 96, 48);
        float fPeak = 0;
        for (size_t n = 0; n < Exciter.Frames(); ++n)
        {
            fPeak = std::max(fPeak, std::abs(Exciter.Samples[n]));
            if (n < uLead)
            {
                ASSERT_EQ(Exciter.Samples[n], 0.0f) << n;
            }
        }
        EXPECT_NEAR(20 * std::log10(fPeak), -1.0, 0.1);

        ASSERT_EQ(Run({"render", "-q", "--plugin", PLUGIN, "--model", Path("model.json"),
                       Path("exciter.wav"), Path("back.wav")})
                      .iExitCode,
                  0);
        const std::vector<float> Back = ReadAudio("back.wav").Samples;
        // Played as written, the round trip lines up with the recording.
        double dError = 0, dEnergy = 0;
        for (size_t n = 0; n < std::min(Back.size(), Recording.size()); ++n)
        {
            dError += std::pow(static_cast<double>(Recording[n]) - Back[n], 2);
            dEnergy += std::pow(static_cast<double>(Recording[n]), 2);
        }
        EXPECT_LT(10 * std::log10(dError / dEnergy), -20.0);
        const std::vector<zospectral::BandDecay> Bands = zospectral::compare_band_decays(
            Recording.data(), Recording.size(), Back.data(), Back.size(), 48000);
        size_t uChecked = 0;
        for (const zospectral::BandDecay& rBand : Bands)
        {
            const bool bHoldsMode =
                std::any_of(Known.truth.begin(), Known.truth.end(),
                            [&rBand](const zomodalcases::PlayedMode& rMode) {
                                return std::abs(std::log10(rMode.freq_hz / rBand.centre_hz)) < 0.05;
                            });
            if (!bHoldsMode)
                continue;
            ++uChecked;
            EXPECT_LE(rBand.lsd_db, 1.0) << rBand.centre_hz << " Hz";
            if (std::isfinite(rBand.t30_a))
            {
                EXPECT_NEAR(rBand.t30_b / rBand.t30_a, 1.0, 0.05) << rBand.centre_hz << " Hz";
            }
        }
        EXPECT_GT(uChecked, 3u);
    }
}

float PeakOf(const std::vector<float>& in_Samples)
{
    float fPeak = 0;
    for (float x : in_Samples)
        fPeak = std::max(fPeak, std::abs(x));
    return fPeak;
}

// The exciter peaks at -1 dBFS as played, also where the model does not
// hold the whole sound and the design's refinement moves its peak: a bell
// cut while it rings.
TEST_F(AnalyzeTest, ExciterPeaksAtMinusOneDbfsAsPlayed)
{
    const zomodalcases::Rendering Bell = Known("bell");
    for (double dCut : {0.3, 0.6})
    {
        SCOPED_TRACE(dCut);
        const std::vector<float> Cut(Bell.samples.begin(),
                                     Bell.samples.begin() +
                                         static_cast<std::ptrdiff_t>(Bell.impulse + dCut * 48000));
        WriteMono("in.wav", Cut);
        const RunResult Result = Analyze("in.wav", {"-q", "-f", "--exciter", Path("exciter.wav")});
        ASSERT_EQ(Result.iExitCode, 0) << Result.Err;
        EXPECT_NEAR(20 * std::log10(PeakOf(ReadAudio("exciter.wav").Samples)), -1.0, 0.05);
    }
}

// A quiet recording's round trip ends where the effect's tail test ends
// it, long before the recording: told, and --normalize gives it back at
// -1 dBFS peak, all of it.
TEST_F(AnalyzeTest, QuietRecordingIsToldAndNormalizeGivesItBackAtMinusOneDbfs)
{
    std::vector<float> Quiet = Known("few").samples;
    const float fScale = std::pow(10.0f, -30.0f / 20.0f) / PeakOf(Quiet);
    for (float& x : Quiet)
        x *= fScale;
    WriteMono("in.wav", Quiet);
    const auto RoundTrip = [this]
    {
        EXPECT_EQ(Run({"render", "-q", "-f", "--plugin", PLUGIN, "--model", Path("model.json"),
                       Path("exciter.wav"), Path("back.wav")})
                      .iExitCode,
                  0);
        return ReadAudio("back.wav").Samples;
    };
    RunResult Result = Analyze("in.wav", {"-q", "--exciter", Path("exciter.wav")});
    ASSERT_EQ(Result.iExitCode, 0) << Result.Err;
    EXPECT_NE(Result.Err.find("warning: " + Path("in.wav") +
                              " peaks at -30.0 dBFS; the effect ends its tail once the output "
                              "falls under -72 dBFS, so the round trip stops at about "),
              std::string::npos)
        << Result.Err;
    EXPECT_NE(Result.Err.find("--normalize"), std::string::npos) << Result.Err;
    const size_t uQuietEnd = RoundTrip().size();

    Result = Analyze("in.wav", {"--normalize", "-f", "--exciter", Path("exciter.wav")});
    ASSERT_EQ(Result.iExitCode, 0) << Result.Err;
    EXPECT_EQ(Result.Err.find("warning"), std::string::npos) << Result.Err;
    EXPECT_NEAR(20 * std::log10(PeakOf(ReadAudio("exciter.wav").Samples)), -1.0, 0.05);
    const std::vector<float> Back = RoundTrip();
    EXPECT_NEAR(20 * std::log10(PeakOf(Back)), -1.0, 0.1);
    // 29 dB more of the tail, at the slowest mode's 2 Hz (55 dB a second).
    EXPECT_GE(Back.size(), uQuietEnd + 24000);
}

// A woodblock's tenth of a second is a genuine note: its few short modes
// are found and the round trip holds it.
TEST_F(AnalyzeTest, ShortStrikesAreAnalysed)
{
    const double dRate = 48000;
    const double aModes[][3] = {{780, 10, 0.5}, {1630, 15, 0.3}, {2870, 20, 0.2}};
    for (double dSeconds : {0.10, 0.09})
    {
        SCOPED_TRACE(dSeconds);
        std::vector<float> Strike(static_cast<size_t>(dSeconds * dRate), 0.0f);
        for (size_t n = 48; n < Strike.size(); ++n)
        {
            const double t = static_cast<double>(n - 48) / dRate;
            double v = 0;
            for (const auto& rMode : aModes)
                v += rMode[2] * std::exp(-M_PI * rMode[1] * t) * std::sin(2 * M_PI * rMode[0] * t);
            Strike[n] = static_cast<float>(v);
        }
        WriteMono("in.wav", Strike);
        const RunResult Result = Analyze("in.wav", {"-q", "-f"});
        ASSERT_EQ(Result.iExitCode, 0) << Result.Err;
        const ZoHost::ModelFile File = LoadModel("model.json");
        for (const auto& rMode : aModes)
            EXPECT_TRUE(std::any_of(File.Model.Modes.begin(), File.Model.Modes.end(),
                                    [&rMode](const ZoHost::ZoModeTriple& rFound)
                                    {
                                        return std::abs(rFound.fFreq / rMode[0] - 1) < 1e-3 &&
                                               std::abs(rFound.fBW / rMode[1] - 1) < 0.05;
                                    }))
                << rMode[0] << " Hz";
    }
}

// A drum head's pitch glide and a snare's noise are no sum of fixed modes:
// the model is written, and the user told what the sound is.
TEST_F(AnalyzeTest, GlidingAndNoisySoundsAreToldWhatTheyAre)
{
    const double dRate = 48000;
    const size_t uFrames = static_cast<size_t>(1.5 * dRate);
    std::vector<float> Glide(uFrames, 0.0f), Noisy(uFrames, 0.0f);
    std::mt19937 Random(7);
    std::normal_distribution<double> Noise(0.0, 1.0);
    double dPhase = 0;
    for (size_t n = 480; n < uFrames; ++n)
    {
        const double t = static_cast<double>(n - 480) / dRate;
        // 160 Hz falling to 140 Hz, as a tom's head settles.
        dPhase += 2 * M_PI * (140.0 + 20.0 * std::exp(-t / 0.25)) / dRate;
        Glide[n] = static_cast<float>(0.5 * std::exp(-M_PI * 3.0 * t) * std::sin(dPhase));
        Noisy[n] =
            static_cast<float>(std::exp(-M_PI * 3.0 * t) *
                               (0.05 * std::sin(2 * M_PI * 250.0 * t) + 0.2 * Noise(Random)));
    }
    struct Case
    {
        const char* pName;
        const std::vector<float>& Samples;
        const char* pWarning;
    };
    for (const Case& rCase : {Case{"glide", Glide,
                                   "its pitch glides (the strongest partial goes "
                                   "from 15"},
                              Case{"noise", Noisy, "it is mostly noise after the attack"}})
    {
        SCOPED_TRACE(rCase.pName);
        WriteMono("in.wav", rCase.Samples);
        const RunResult Result = Analyze("in.wav", {"-q", "-f"});
        ASSERT_EQ(Result.iExitCode, 0) << Result.Err;
        EXPECT_NE(Result.Err.find(rCase.pWarning), std::string::npos) << Result.Err;
    }
}

// A partial whose pitch drifts by a few tenths of a percent as it rings, as
// a struck bar's does: its envelope is one smooth decay, which a fit of the
// first seconds follows with a cluster of close poles. The exciter gives
// those one level and the round trip beats (6 dB peak to peak) and rings
// too short; as one mode it rings as the recording does.
TEST_F(AnalyzeTest, ADriftingPartialIsOneModeWithItsOwnDecay)
{
    const double dRate = 48000;
    std::vector<float> Drift(static_cast<size_t>(4.05 * dRate), 0.0f);
    double dPhase = 0;
    for (size_t n = 2400; n < Drift.size(); ++n)
    {
        const double t = static_cast<double>(n - 2400) / dRate;
        dPhase += 2 * M_PI * (438.0 + 2.0 * std::exp(-t / 0.7)) / dRate;
        Drift[n] = static_cast<float>(0.5 * std::exp(-M_PI * 1.0 * t) * std::sin(dPhase));
    }
    WriteMono("in.wav", Drift);
    ASSERT_EQ(Analyze("in.wav", {"-q", "--exciter", Path("exciter.wav")}).iExitCode, 0);
    const ZoHost::ModelFile File = LoadModel("model.json");
    ASSERT_EQ(File.Model.Modes.size(), 1u);
    EXPECT_NEAR(File.Model.Modes[0].fFreq, 439.0f, 1.0f);
    EXPECT_NEAR(File.Model.Modes[0].fBW, 1.0f, 0.05f);
    ASSERT_EQ(Run({"render", "-q", "--plugin", PLUGIN, "--model", Path("model.json"),
                   Path("exciter.wav"), Path("back.wav")})
                  .iExitCode,
              0);
    // 1 Hz wide: 27.3 dB a second, in the recording and in the round trip.
    const std::vector<float> Back = ReadAudio("back.wav").Samples;
    EXPECT_NEAR(DecayRate(Back, 48000, 0.5, 3.0), DecayRate(Drift, 48000, 0.5, 3.0), 1.0);
}

std::vector<float> WhiteNoise(size_t in_uFrames, float in_fLevel)
{
    std::mt19937 Random(2);
    std::normal_distribution<float> Noise(0.0f, in_fLevel);
    std::vector<float> Out(in_uFrames);
    for (float& x : Out)
        x = Noise(Random);
    return Out;
}

// Nothing is written for input that gives no model, and the message says why.
TEST_F(AnalyzeTest, RefusesInputWithoutAModelAndWritesNothing)
{
    struct Case
    {
        const char* pName;
        std::vector<float> Samples;
        unsigned uChannels;
        std::vector<std::string> Extra;
        const char* pMessage;
        uint32_t uRate = 48000;
    };
    std::vector<float> NotFinite = Known("few").samples;
    NotFinite[30000] = NAN;
    const std::vector<float> Ringing = Known("few").samples;
    std::vector<float> Cancelling;
    for (float x : Ringing)
        Cancelling.insert(Cancelling.end(), {x, -x});
    const Case aCases[] = {
        {"silence", std::vector<float>(48000, 0.0f), 1, {}, "silent"},
        {"too short a decay",
         std::vector<float>(Ringing.begin(), Ringing.begin() + Known("few").impulse + 2400),
         1,
         {},
         "too short"},
        {"white noise", WhiteNoise(96000, 0.1f), 1, {}, "no resonant modes"},
        {"not finite", NotFinite, 1, {}, "not finite"},
        {"channels that cancel", Cancelling, 2, {}, "cancel in the mix"},
        {"mono DC", std::vector<float>(48000, 0.25f), 1, {}, "nothing but a constant level"},
        {"--fmin above half the rate", Ringing, 1, {"--fmin", "30000"}, "half of "},
        {"channel beyond the file's", Ringing, 1, {"--channel", "2"}, "channel"},
        {"start past the end", Ringing, 1, {"--start", "5"}, "past its end"},
        {"a rate of 1 Hz", std::vector<float>(100, 0.5f), 1, {}, "1 Hz is too low", 1},
    };
    for (const Case& rCase : aCases)
    {
        SCOPED_TRACE(rCase.pName);
        WriteAudio("in.wav", Interleaved(rCase.uChannels, rCase.uRate, rCase.Samples));
        std::vector<std::string> Extra = rCase.Extra;
        Extra.insert(Extra.end(), {"--exciter", Path("exciter.wav")});
        const RunResult Result = Analyze("in.wav", Extra);
        EXPECT_EQ(Result.iExitCode, 1);
        EXPECT_EQ(Result.Err.rfind("zotambrel: error: ", 0), 0u) << Result.Err;
        EXPECT_NE(Result.Err.find(rCase.pMessage), std::string::npos) << Result.Err;
        EXPECT_EQ(Files(), std::set<std::string>{"in.wav"});
    }
}

TEST_F(AnalyzeTest, SpeechHasNoResonantModes)
{
    if (std::system("command -v espeak-ng >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "espeak-ng is not installed";
    const std::string Command = "espeak-ng -w " + Path("speech.wav") +
                                " 'The quick brown fox jumps over the lazy dog.' 2>/dev/null";
    ASSERT_EQ(std::system(Command.c_str()), 0);
    const RunResult Result = Analyze("speech.wav");
    EXPECT_EQ(Result.iExitCode, 1);
    EXPECT_NE(Result.Err.find("no resonant modes"), std::string::npos) << Result.Err;
    // A few poles fit a vowel; the message says how little they hold.
    EXPECT_NE(Result.Err.find("% of its energy (a ringing object at least 29 %)"),
              std::string::npos)
        << Result.Err;
    EXPECT_EQ(Files(), std::set<std::string>{"speech.wav"});
}

// A partial with a shallow tremolo (side poles 26 dB down, 5 Hz away) is one
// mode by default; --keep-masked keeps the side poles and says so.
TEST_F(AnalyzeTest, TremoloSidePolesGoUnlessKeepMasked)
{
    const double dRate = 48000;
    std::vector<float> Tremolo(96000);
    for (size_t i = 0; i < Tremolo.size(); ++i)
    {
        const double t = static_cast<double>(i) / dRate;
        const double dEnvelope = std::exp(-M_PI * 2.0 * t);
        double dSum = 0.5 * std::cos(2 * M_PI * 900.0 * t);
        for (double dSide : {895.0, 905.0})
            dSum += 0.025 * std::cos(2 * M_PI * dSide * t);
        Tremolo[i] = static_cast<float>(dEnvelope * dSum);
    }
    WriteMono("tremolo.wav", Tremolo);
    const struct
    {
        std::vector<std::string> Extra;
        size_t uModes;
        bool bSaysKept;
        const char* pDropped; // what the summary says took the side poles
    } aCases[] = {{{}, 1, false, "dropped: "}, {{"-q", "--keep-masked"}, 3, true, nullptr}};
    for (const auto& rCase : aCases)
    {
        const RunResult Result = Analyze("tremolo.wav", rCase.Extra);
        ASSERT_EQ(Result.iExitCode, 0) << Result.Err;
        if (rCase.pDropped)
        {
            EXPECT_NE(Result.Err.find(rCase.pDropped), std::string::npos) << Result.Err;
            EXPECT_NE(Result.Err.find(" carried by the exciter"), std::string::npos) << Result.Err;
        }
        const ZoHost::ModelFile File = LoadModel("model.json");
        EXPECT_EQ(File.Model.Modes.size(), rCase.uModes);
        EXPECT_EQ(File.Description.find("masked modes kept") != std::string::npos, rCase.bSaysKept);
    }
}

// A tone that hardly decays (0.01 Hz wide: a T60 of 220 s) in the 2 s
// analysed: the model is written, and the user told that its mode rings
// far longer than the recording shows.
TEST_F(AnalyzeTest, AModeRingingFarPastTheDecayIsTold)
{
    const double dRate = 48000;
    const size_t uStart = static_cast<size_t>(0.1 * dRate);
    std::vector<float> Held(static_cast<size_t>(2.1 * dRate), 0.0f);
    for (size_t n = uStart; n < Held.size(); ++n)
    {
        const double t = static_cast<double>(n - uStart) / dRate;
        Held[n] = static_cast<float>(0.5 * std::exp(-M_PI * 0.01 * t) *
                                     std::sin(2.0 * M_PI * 440.0 * static_cast<double>(n) / dRate));
    }
    WriteMono("in.wav", Held);
    const RunResult Result = Analyze("in.wav", {"-q"});
    ASSERT_EQ(Result.iExitCode, 0) << Result.Err;
    EXPECT_NE(Result.Err.find("warning: 1 mode rings more than 10 times as long as the 2.0 s of "
                              "decay analysed (the longest: 440.0 Hz, T60 220 s)"),
              std::string::npos)
        << Result.Err;
    EXPECT_EQ(LoadModel("model.json").Model.Modes.size(), 1u);
}

// What is no free decay goes, with a warning, and the model is that of the
// recording without it: a DC offset, and the object struck again. Kept,
// either would set the exciter and so the model level off.
TEST_F(AnalyzeTest, DcOffsetAndASecondStrikeAreNoPartOfTheDecay)
{
    const zomodalcases::Rendering Bell = Known("bell");
    WriteMono("in.wav", Bell.samples);
    ASSERT_EQ(Analyze("in.wav", {"-q"}).iExitCode, 0);
    const float fLevel = LoadModel("model.json").Model.fLevel;
    std::vector<float> Offset = Bell.samples;
    for (float& x : Offset)
        x += 0.3f;
    std::vector<float> Twice = Bell.samples;
    Twice.insert(Twice.end(), Bell.samples.begin(), Bell.samples.end());
    struct Case
    {
        const char* pName;
        std::vector<float> Samples;
        const char* pWarning;
    };
    const Case aCases[] = {
        {"DC offset", Offset, "has a DC offset of -10.5 dBFS"},
        {"struck twice", Twice, "is struck again at "},
    };
    for (const Case& rCase : aCases)
    {
        SCOPED_TRACE(rCase.pName);
        WriteMono("in.wav", rCase.Samples);
        const RunResult Result = Analyze("in.wav", {"-q", "-f"});
        ASSERT_EQ(Result.iExitCode, 0) << Result.Err;
        EXPECT_NE(Result.Err.find(rCase.pWarning), std::string::npos) << Result.Err;
        const ZoHost::ModelFile File = LoadModel("model.json");
        EXPECT_NEAR(File.Model.fLevel, fLevel, 0.1);
        const zomodalcases::Score Score = zomodalcases::score(Bell.truth, Fitted(File));
        EXPECT_GE(Score.recall, 0.98);
        EXPECT_GE(Score.precision, 0.98);
        EXPECT_LE(Score.freq_median, 1e-6);
        EXPECT_LE(Score.bw_median, 0.01);
    }
}

// A long file costs no more than its first minute after the attack (at
// 8 kHz, to keep the test quick): the modes are still found.
TEST_F(AnalyzeTest, OnlyTheFirstMinuteAfterTheAttackIsAnalysed)
{
    const uint32_t uRate = 8000;
    std::vector<float> Samples(static_cast<size_t>(75 * uRate), 0.0f);
    for (size_t i = uRate; i < Samples.size(); ++i)
    {
        const double t = static_cast<double>(i - uRate) / uRate;
        Samples[i] =
            static_cast<float>(0.5 * std::exp(-M_PI * 0.5 * t) * std::cos(2 * M_PI * 440.0 * t));
    }
    WriteMono("long.wav", Samples, uRate);
    const RunResult Result = Analyze("long.wav");
    ASSERT_EQ(Result.iExitCode, 0) << Result.Err;
    EXPECT_NE(Result.Err.find("lasts 74.0 s after the attack; only the first 60 s are analysed"),
              std::string::npos)
        << Result.Err;
    EXPECT_NE(Result.Err.find("61.000 s analysed"), std::string::npos) << Result.Err;
    const ZoHost::ModelFile File = LoadModel("model.json");
    ASSERT_EQ(File.Model.Modes.size(), 1u);
    EXPECT_NEAR(File.Model.Modes[0].fFreq, 440.0f, 1e-3f);
}

// Clipping warns and goes on; a stereo file is mixed unless a channel is
// chosen, and the description says which.
TEST_F(AnalyzeTest, ClippedAndStereoInputStillGiveAModel)
{
    std::vector<float> Clipped = Known("few").samples;
    for (float& x : Clipped)
        x = std::clamp(x * 3.0f, -1.0f, 1.0f);
    WriteMono("clipped.wav", Clipped);
    RunResult Result = Analyze("clipped.wav", {"-q"});
    EXPECT_EQ(Result.iExitCode, 0) << Result.Err;
    EXPECT_NE(Result.Err.find("warning"), std::string::npos);
    EXPECT_NE(Result.Err.find("clips"), std::string::npos) << Result.Err;

    const std::vector<float> Left = Known("few").samples;
    std::vector<float> Stereo;
    for (float x : Left)
        Stereo.insert(Stereo.end(), {x, 0.0f});
    WriteAudio("stereo.wav", Interleaved(2, 48000, Stereo));
    Result = Analyze("stereo.wav", {"-q", "--channel", "1", "--max-modes", "3"});
    ASSERT_EQ(Result.iExitCode, 0) << Result.Err;
    const ZoHost::ModelFile File = LoadModel("model.json");
    EXPECT_EQ(File.Model.Modes.size(), 3u);
    EXPECT_NE(File.Description.find("channel 1"), std::string::npos) << File.Description;
    EXPECT_EQ(File.Values.fDirectLevel, -96.3f);
}
} // namespace
} // namespace e2e
