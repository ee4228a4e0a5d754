// The plot commands as a user runs them, checked by what the pictures show:
// a one-mode model's response peaks in the column of the frequency the
// effect really plays, with the model's values and the seed applied as
// render applies them.
#include "E2eSupport.h"
#include "PictureImage.h"

#include <ZoPlot/ColorMap.h>
#include <ZoPlot/ReportSheet.h>
#include <ZoSpectral/Modal.h>
#include <ZoUnits/Units.h>

#include <cmath>

namespace e2e
{
namespace
{
const std::string PLUGIN = ZOTAMBREL_PLUGIN;

// Both helpers work through fixed file names: each PlotModel call writes m.png anew, so its Image
// has to be taken before the next call, as the tests do.
class PlotTest : public CE2eTest
{
protected:
    // in_Values is spliced in right after direct_level, so it must be empty or start with a comma.
    // By the level rule -96.3 dB is a gain of about 2^-16, which leaves the mode to shape the
    // result.
    std::string OneMode(double in_dHz, const std::string& in_Values, double in_dBW = 5)
    {
        return R"({"values": {"direct_level": -96.3)" + in_Values + R"(}, "modes": [{"freq_hz": )" +
               std::to_string(in_dHz) + R"(, "bw_hz": )" + std::to_string(in_dBW) + "}]}";
    }

    // Runs plot model into a PNG and reads it back.
    plottest::Image PlotModel(const std::string& in_Model, std::vector<std::string> in_Extra = {})
    {
        std::vector<std::string> Args = {"plot",        "model",    Path(in_Model), "-o",
                                         Path("m.png"), "--plugin", PLUGIN};
        Args.insert(Args.end(), in_Extra.begin(), in_Extra.end());
        const RunResult R = Run(Args);
        // EXPECT, because gtest's ASSERT macros return without a value and do not compile in a
        // function that returns an Image.
        EXPECT_EQ(R.iExitCode, 0) << R.Err;
        return plottest::decode_png(ReadBytes("m.png"));
    }
};

// Rebuilds the axes without running the command, so that pixels can be turned into Hz and dB. The
// rate and the size must equal those of the plotted picture, or each expected column is off.
zoplot::ModelLayout LayoutAt(double in_dRate, const zoplot::Size& in_Size = {})
{
    zoplot::ModelView View;
    View.sample_rate = in_dRate;
    View.modes = {{1000, 5, 0, true}};
    View.response.bin_hz = 1;
    View.response.db = {0, 0};
    return zoplot::model_layout(zoplot::page_content(in_Size), View,
                                zoplot::style_for(in_Size.width, in_Size.height));
}

// The column where the response curve reaches highest, and the level there.
struct Peak
{
    // Stays -1 when no curve pixel is found, so that a missing curve fails the column checks.
    int iColumn = -1;
    double dDb = 0;
};

bool IsCurve(const plottest::Pixel& in_Pixel)
{
    const zoplot::Rgb& C = zoplot::colors::response;
    // Up to 40 off in each channel still counts, which takes in edge pixels slightly blended with
    // the background.
    return plottest::near(in_Pixel, C.r, C.g, C.b, 40);
}

Peak ResponsePeak(const plottest::Image& in_Image, const zoplot::Axes& in_Axes)
{
    Peak P;
    // Rows count downwards, so a smaller y is a higher level. Starting below the last row lets the
    // first curve pixel found win.
    int iTop = in_Image.height;
    const zoplot::Rect& A = in_Axes.area;
    for (int x = int(A.x) + 1; x < int(A.right()); ++x)
        for (int y = int(A.y) + 1; y < int(A.bottom()); ++y)
            if (IsCurve(in_Image.at(x, y)))
            {
                // Strictly less keeps the leftmost column of a flat top: if columns 500 to 502 all
                // reach row 80, the answer is 500.
                if (y < iTop)
                {
                    iTop = y;
                    P.iColumn = x;
                }
                // Further pixels of this column lie lower and cannot raise the peak.
                break;
            }
    P.dDb = in_Axes.y.unmap(iTop);
    return P;
}

// Highest curve point within the column range around a frequency.
double LevelNear(const plottest::Image& in_Image, const zoplot::Axes& in_Axes, double in_dHz)
{
    const int iX = int(in_Axes.x.map(in_dHz));
    // Without a curve pixel in the range this stays at the bottom edge, and the result is the
    // lowest level of the axis.
    int iTop = int(in_Axes.area.bottom());
    // Two columns either side allow for rounding. iTop also bounds the row loop, so after a hit at
    // row 90 the later columns are searched above row 90 alone.
    for (int x = iX - 2; x <= iX + 2; ++x)
        for (int y = int(in_Axes.area.y) + 1; y < iTop; ++y)
            if (IsCurve(in_Image.at(x, y)))
                iTop = y;
    return in_Axes.y.unmap(iTop);
}

TEST_F(PlotTest, OneModeResponsePeaksInTheColumnOfWhatIsPlayed)
{
    const struct
    {
        double dHz;
        std::string Values;
        std::vector<std::string> Extra;
        // Must agree with any --rate in Extra, since LayoutAt builds the frequency axis from it.
        double dRate;
        // The frequency after the stretch: 100 gives a factor of 2^(100 * 0.01) = 2, so 1000 Hz is
        // played at 2000 Hz. The random depth is 0 by default, so no seed is needed.
        double dPlayedHz;
    } Cases[] = {
        {1000, "", {}, 48000, 1000},
        {1000, R"(, "freq_stretch": 100)", {}, 48000, 2000}, // an octave up
        {3000, "", {"--rate", "8000"}, 8000, 3000},          // axis ends at 4 kHz
    };
    for (const auto& C : Cases)
    {
        WriteText("one.json", OneMode(C.dHz, C.Values));
        const plottest::Image Image = PlotModel("one.json", C.Extra);
        // The default layout fits this size alone, so another size ends the test before columns
        // are compared.
        ASSERT_EQ(Image.width, 1600);
        ASSERT_EQ(Image.height, 1000);
        const zoplot::ModelLayout Layout = LayoutAt(C.dRate);
        const Peak P = ResponsePeak(Image, Layout.response);
        // The tolerance is in pixel columns, not Hz.
        EXPECT_NEAR(P.iColumn, Layout.response.x.map(C.dPlayedHz), 2.0) << C.dPlayedHz << " Hz";
    }
}

// A depth of 100 makes the factor 2^u with u from -1 to 1, so the 1000 Hz mode plays somewhere
// between 500 and 2000 Hz. The expected column comes from the rendered sound, not from a computed
// factor.
TEST_F(PlotTest, ResponseMatchesWhatRenderPlaysWithTheSameSeed)
{
    // A random frequency move of up to an octave: each seed plays another
    // frequency, and plot must show the one render plays.
    WriteText("rand.json", OneMode(1000, R"(, "freq_random": 100)", 2));
    WriteAudio("impulse.wav", Impulse(1, 48000, 512));
    std::vector<double> Played;
    for (const char* pSeed : {"3", "4"})
    {
        ASSERT_EQ(Run({"render", "--model", Path("rand.json"), Path("impulse.wav"), Path("out.wav"),
                       "--seed", pSeed, "--plugin", PLUGIN, "-q"})
                      .iExitCode,
                  0);
        const double dHz = PeakFrequency(ReadAudio("out.wav").Samples, 48000);
        Played.push_back(dHz);
        const plottest::Image Image = PlotModel("rand.json", {"--seed", pSeed});
        const zoplot::ModelLayout Layout = LayoutAt(48000);
        EXPECT_NEAR(ResponsePeak(Image, Layout.response).iColumn, Layout.response.x.map(dHz), 2.0)
            << "seed " << pSeed << " plays " << dHz << " Hz";
    }
    // If both seeds played the same frequency, a plot that ignored --seed would pass the checks
    // above.
    EXPECT_GT(std::fabs(Played[0] - Played[1]), 20.0) << "the seeds should play apart";
}

TEST_F(PlotTest, ModesBeyondThePercentageAreFadedAndSilent)
{
    // The percentage from the file, or from --set as render takes it.
    const struct
    {
        const char* pPercent;
        // In the second case --set must win over the 100 in the file. Either way 50 percent of two
        // modes leaves the first, at 500 Hz.
        std::vector<std::string> Extra;
    } Cases[] = {{"50", {}}, {"100", {"--set", "mode_percent=50"}}};
    for (const auto& C : Cases)
    {
        WriteText("two.json",
                  std::string(R"({"values": {"direct_level": -96.3, "mode_percent": )") +
                      C.pPercent + R"(}, "modes": [{"freq_hz": 500, "bw_hz": 5},
                                  {"freq_hz": 4000, "bw_hz": 5}]})");
        const plottest::Image Image = PlotModel("two.json", C.Extra);
        const zoplot::ModelLayout Layout = LayoutAt(48000);
        const double dT60 = zounits::t60_from_bandwidth(5);
        // Both modes have a bandwidth of 5 Hz and so the same T60, which puts their marks in one
        // row.
        const int iY = int(Layout.modes.y.map(dT60));
        const double dPlayed = Image.luminance(int(Layout.modes.x.map(500)), iY);
        const double dFaded = Image.luminance(int(Layout.modes.x.map(4000)), iY);
        EXPECT_LT(dPlayed, 110) << "the played mode is drawn in full colour";
        EXPECT_GT(dFaded, 170) << "the other is faded";
        EXPECT_LT(dFaded, 250) << "but drawn";
        // The response has the played mode only.
        EXPECT_GT(LevelNear(Image, Layout.response, 500),
                  LevelNear(Image, Layout.response, 4000) + 30);
    }
}

TEST_F(PlotTest, SpectrogramTakesItsSizeAndRepeatsItsBytes)
{
    Audio Tone;
    Tone.uChannels = 1;
    Tone.uSampleRate = 48000;
    // One second of sound, 48 samples to each cycle of the 1000 Hz tone.
    Tone.Samples.resize(48000);
    for (size_t n = 0; n < Tone.Samples.size(); ++n)
        Tone.Samples[n] = 0.5f * static_cast<float>(std::sin(2 * M_PI * 1000.0 * n / 48000.0));
    WriteAudio("tone.wav", Tone);
    WriteText("one.json", OneMode(1000, ""));
    // The two runs differ in the output name alone, so equal bytes also show that neither the name
    // nor the time of the run gets into the picture.
    for (const char* pName : {"a.png", "b.png"})
        ASSERT_EQ(Run({"plot", "spectrogram", Path("tone.wav"), Path("tone.wav"), "--model",
                       Path("one.json"), "--size", "800x500", "-o", Path(pName)})
                      .iExitCode,
                  0);
    const plottest::Image Image = plottest::decode_png(ReadBytes("a.png"));
    EXPECT_EQ(Image.width, 800);
    EXPECT_EQ(Image.height, 500);
    EXPECT_EQ(ReadBytes("a.png"), ReadBytes("b.png"));
}

TEST_F(PlotTest, BadArgumentsFailAndWriteNothing)
{
    WriteText("one.json", OneMode(1000, ""));
    const struct
    {
        std::vector<std::string> Args;
        // 2 stands for a command line that is refused, 1 for an input that is absent or cannot be
        // read as what it should be.
        int iExit;
    } Cases[] = {
        {{"plot", "model", Path("one.json"), "-o", Path("out.jpg")}, 2},
        {{"plot", "model", Path("one.json"), "-o", Path("out.png"), "--size", "50x50"}, 2},
        {{"plot", "model", Path("one.json"), "-o", Path("out.png"), "--rate", "100"}, 2},
        {{"plot", "model", Path("none.json"), "-o", Path("out.png")}, 1},
        {{"plot", "spectrogram", Path("none.wav"), "-o", Path("out.png")}, 1},
        {{"plot", "spectrogram", Path("one.json"), "-o", Path("out.png")}, 1}, // not audio
        {{"plot", "model", Path("one.json"), "-o", "-"}, 2},                   // which format?
        // The picture would replace the model it shows.
        {{"plot", "model", Path("one.json"), "-o", Path("one.json"), "--format", "png"}, 2},
    };
    for (const auto& C : Cases)
    {
        std::vector<std::string> Args = C.Args;
        Args.insert(Args.end(), {"--plugin", PLUGIN});
        // Takes the --plugin pair off again, as spectrogram is run without it in the test above.
        if (Args[1] == "spectrogram")
            Args.resize(Args.size() - 2);
        const RunResult R = Run(Args);
        EXPECT_EQ(R.iExitCode, C.iExit) << Args[2] << " " << Args.back() << ": " << R.Err;
        // Checked after each run, so a partly written picture is caught as well.
        EXPECT_EQ(Files(), std::set<std::string>{"one.json"}) << R.Err;
    }
    // The list of names cannot show that one.json was overwritten, so its content is compared too.
    EXPECT_EQ(ReadBytes("one.json"), OneMode(1000, ""));
}

TEST_F(PlotTest, PictureGoesToStandardOutputInTheFormatAsked)
{
    WriteText("one.json", OneMode(1000, ""));
    const RunResult R = Run({"plot", "model", Path("one.json"), "-o", "-", "--format", "svg",
                             "--size", "400x300", "--plugin", PLUGIN});
    ASSERT_EQ(R.iExitCode, 0) << R.Err;
    // rfind from position 0 matches at the very start only, so any message printed before the
    // picture fails here.
    EXPECT_EQ(R.Out.rfind("<?xml", 0), 0u);
    EXPECT_NE(R.Out.find("<svg"), std::string::npos);
    // No file named "-" may appear.
    EXPECT_EQ(Files(), std::set<std::string>{"one.json"});
}
} // namespace
} // namespace e2e
