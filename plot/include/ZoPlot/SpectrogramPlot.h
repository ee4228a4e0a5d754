// Spectrograms on a log-frequency axis with a dB colour scale; several side
// by side share their scales, so a recording and its resynthesis compare at
// a glance.
#pragma once

#include <ZoPlot/Axes.h>

#include <ZoSpectral/Stft.h>

#include <cairo.h>

#include <string>
#include <vector>

namespace zoplot
{
struct SpectrogramView
{
    std::string title;
    const zospectral::Spectrogram* spectrogram = nullptr;
    std::vector<double> mode_lines_hz; // drawn as thin lines across the panel
};

struct SpectrogramScales
{
    double f_lo = 20, f_hi = 24000; // Hz
    double t_hi = 1;                // s
    double db_top = 0;              // the colour scale's top
    double db_range = 90;           // and its span below the top
};

// Scales that hold every view: up to the highest half sample rate, the
// longest duration and the loudest bin (rounded up to 10 dB).
SpectrogramScales common_scales(const std::vector<SpectrogramView>& views, double db_range);

struct SpectrogramLayout
{
    std::vector<Axes> panels;
    Rect colour_bar;
};

SpectrogramLayout spectrogram_layout(const Rect& area, std::size_t count,
                                     const SpectrogramScales& scales, const Style& style);
void draw_spectrograms(cairo_t* cr, const Rect& area, const std::vector<SpectrogramView>& views,
                       const SpectrogramScales& scales, const Style& style);
} // namespace zoplot
