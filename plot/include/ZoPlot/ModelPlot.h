// A model on one sheet: its modes as points of frequency against decay
// time, and below them the frequency response of what an instance plays.
#pragma once

#include <ZoPlot/Axes.h>

#include <cairo.h>

#include <cstddef>
#include <string>
#include <vector>

namespace zoplot
{
struct ModePoint
{
    double freq_hz = 0;
    double bw_hz = 0;
    double level_db = 0; // dB re the strongest mode; sets the size of its point
    bool played = true;  // false: beyond the mode percentage, or left out
};

// Magnitude per FFT bin, bin k at k * bin_hz, in dB (20 log10 |H|).
struct Response
{
    double bin_hz = 0;
    std::vector<float> db;
};

// The spectrum of an impulse response, zero-padded to an even length of at
// least min_size so narrow peaks are resolved.
Response response_from_impulse(const float* ir, std::size_t n, double sample_rate,
                               std::size_t min_size = 1 << 16);

struct ModelView
{
    std::string title;            // names the file
    std::vector<ModePoint> modes; // in list order, which is importance order
    double sample_rate = 48000;   // the response's; the x axes end at half of it
    Response response;            // empty: no response panel
    std::string response_title;   // says what the response is of
};

struct ModelLayout
{
    Axes modes;
    Axes response; // area of zero size when there is no response
};

ModelLayout model_layout(const Rect& area, const ModelView& view, const Style& style);
void draw_model(cairo_t* cr, const Rect& area, const ModelView& view, const Style& style);

// The response's largest value over each of `columns` equal steps of the
// scale's range (log frequency), interpolated where a step holds no bin: a
// narrow peak shows at its full height whatever the width.
std::vector<double> response_columns(const Response& response, const Scale& x, int columns);
} // namespace zoplot
