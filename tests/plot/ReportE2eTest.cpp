// analyze --report: the analysis drawn on one page beside the model, or,
// when anything fails, neither of them.
#include "E2eSupport.h"
#include "PictureImage.h"

#include <ZoPlot/ColorMap.h>
#include <ZoPlot/ReportSheet.h>

#include <cmath>

namespace e2e
{
namespace
{
const std::string PLUGIN = ZOTAMBREL_PLUGIN;

class ReportTest : public CE2eTest
{
protected:
    // A struck object of three modes, as a recording would hold it.
    void WriteStrike(const std::string& in_Name)
    {
        Audio Strike;
        Strike.uChannels = 1;
        Strike.uSampleRate = 48000;
        Strike.Samples.assign(72000, 0.0f);
        const double Modes[][3] = {{440, 2, 0.4}, {1210, 6, 0.2}, {2630, 15, 0.1}};
        for (size_t n = 2400; n < Strike.Samples.size(); ++n)
        {
            const double t = double(n - 2400) / 48000.0;
            double v = 0;
            for (const auto& M : Modes)
                v += M[2] * std::exp(-M_PI * M[1] * t) * std::sin(2 * M_PI * M[0] * t);
            Strike.Samples[n] = static_cast<float>(v);
        }
        WriteAudio(in_Name, Strike);
    }
};

TEST_F(ReportTest, ReportComesWithTheModelAndRepeatsItsBytes)
{
    WriteStrike("bell.wav");
    for (const char* pName : {"a.png", "b.png"})
    {
        const RunResult R =
            Run({"analyze", Path("bell.wav"), "-o", Path("bell.json"), "--report", Path(pName),
                 "--report-size", "1000x640", "--plugin", PLUGIN, "-q", "-f"});
        ASSERT_EQ(R.iExitCode, 0) << R.Err;
    }
    const plottest::Image Image = plottest::decode_png(ReadBytes("a.png"));
    EXPECT_EQ(Image.width, 1000);
    EXPECT_EQ(Image.height, 640);
    EXPECT_EQ(ReadBytes("a.png"), ReadBytes("b.png"));
    // The decay chart, the lower third of the right half, holds both series
    // (three bands' points; the recording's circles peek out from under the
    // model's squares).
    const zoplot::Rect Content = zoplot::page_content({1000, 640});
    for (const zoplot::Rgb& C : {zoplot::colors::recording, zoplot::colors::model})
    {
        int iPoints = 0;
        for (int y = int(Content.y + Content.h * 0.66); y < int(Content.bottom()); ++y)
            for (int x = int(Content.x + Content.w / 2); x < int(Content.right()); ++x)
                iPoints += plottest::near(Image.at(x, y), C.r, C.g, C.b, 12) ? 1 : 0;
        EXPECT_GT(iPoints, 10) << "decay times drawn in " << C.r << "," << C.g << "," << C.b;
    }
    // A PDF report opens in a viewer's library.
    ASSERT_EQ(Run({"analyze", Path("bell.wav"), "-o", Path("bell.json"), "--report", Path("r.pdf"),
                   "--plugin", PLUGIN, "-q", "-f"})
                  .iExitCode,
              0);
    EXPECT_EQ(ReadBytes("r.pdf").rfind("%PDF", 0), 0u);
}

// The decay chart draws the bands that hold a mode, each on its own: the
// three modes' bands, not a line through every band of the noise floor.
TEST_F(ReportTest, DecayChartShowsOnlyTheBandsThatHoldAMode)
{
    WriteStrike("bell.wav");
    const RunResult R = Run({"analyze", Path("bell.wav"), "-o", Path("bell.json"), "--report",
                             Path("r.png"), "--report-size", "1000x640", "--plugin", PLUGIN, "-q"});
    ASSERT_EQ(R.iExitCode, 0) << R.Err;
    const plottest::Image Image = plottest::decode_png(ReadBytes("r.png"));
    const zoplot::Rect Content = zoplot::page_content({1000, 640});
    const zoplot::Rgb& C = zoplot::colors::model;
    // Runs of columns that hold the model's colour; the legend's square is one.
    int iRuns = 0, iColumns = 0;
    bool bInRun = false;
    for (int x = int(Content.x + Content.w / 2); x < int(Content.right()); ++x)
    {
        bool bHit = false;
        for (int y = int(Content.y + Content.h * 0.66); y < int(Content.bottom()) && !bHit; ++y)
            bHit = plottest::near(Image.at(x, y), C.r, C.g, C.b, 12);
        iRuns += bHit && !bInRun ? 1 : 0;
        iColumns += bHit ? 1 : 0;
        bInRun = bHit;
    }
    EXPECT_EQ(iRuns, 4);
    EXPECT_LT(iColumns, 60);
}

TEST_F(ReportTest, NoReportWithoutTheModel)
{
    WriteStrike("bell.wav");
    const struct
    {
        std::string Model;
        std::vector<std::string> Extra;
        int iExit;
    } Cases[] = {
        {Path("bell.json"), {"--report", Path("r.jpg")}, 2},
        {Path("bell.json"), {"--report", Path("r.png"), "--report-size", "5x5"}, 2},
        {Path("bell.json"), {"--report", Path("bell.json")}, 2},
        // The model cannot be written: the report, drawn by then, goes too.
        {Path("no/such/folder/bell.json"), {"--report", Path("r.png")}, 1},
    };
    for (const auto& C : Cases)
    {
        std::vector<std::string> Args = {"analyze",  Path("bell.wav"), "-o", C.Model,
                                         "--plugin", PLUGIN,           "-q"};
        Args.insert(Args.end(), C.Extra.begin(), C.Extra.end());
        const RunResult R = Run(Args);
        EXPECT_EQ(R.iExitCode, C.iExit) << R.Err;
        EXPECT_EQ(Files(), std::set<std::string>{"bell.wav"}) << R.Err;
    }
}
} // namespace
} // namespace e2e
