// Whole pages: the model sheet, the spectrogram sheet, and the analysis
// report that puts a recording's spectrogram, its model and the decay times
// of the round trip on one page.
#pragma once

#include <ZoPlot/Canvas.h>
#include <ZoPlot/DecayChart.h>
#include <ZoPlot/ModelPlot.h>
#include <ZoPlot/SpectrogramPlot.h>

#include <string>
#include <vector>

namespace zoplot
{
struct Heading
{
    std::string title;    // names the file
    std::string subtitle; // what is shown, in a line
};

DrawFn model_page(const Heading& heading, const ModelView& model);
DrawFn spectrogram_page(const Heading& heading, const std::vector<SpectrogramView>& views,
                        const SpectrogramScales& scales);

struct ReportView
{
    Heading heading;
    SpectrogramView recording;
    SpectrogramScales scales;
    ModelView model;
    DecayView decay;
};

DrawFn report_page(const ReportView& report);

// Where each part of a page lies, for checks of the pictures' content.
Rect page_content(const Size& size);
} // namespace zoplot
