// Decay times per frequency band, a recording's against its model's, as a
// small chart.
#pragma once

#include <ZoPlot/Axes.h>

#include <cairo.h>

#include <string>
#include <vector>

namespace zoplot
{
struct BandDecay
{
    double centre_hz = 0;
    double recording_s = 0; // T60; not finite or not positive: not measured
    double model_s = 0;
};

struct DecayView
{
    std::string title;
    std::vector<BandDecay> bands;
    std::string first_name = "recording";
    std::string second_name = "model";
};

void draw_decay_chart(cairo_t* cr, const Rect& area, const DecayView& view, const Style& style);
} // namespace zoplot
