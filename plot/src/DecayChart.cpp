/*
 * Draws a chart of decay time against band frequency, both on log axes, with one series for the
 * recording and one for the model. The ranges come first, from the bands that have a usable
 * frequency and the times that were measured, with fallbacks when there are none. Both series then
 * go over the grid, and frame, legend and title follow. The same test for a measured time decides
 * the range, the joins and the marks, so an unmeasured band leaves a gap.
 */
#include <ZoPlot/ColorMap.h>
#include <ZoPlot/DecayChart.h>
#include <ZoUnits/Units.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace zoplot
{
namespace
{
bool measured(double t) { return std::isfinite(t) && t > 0; }

// One series: points joined where neighbouring bands both have a value.
void draw_series(cairo_t* cr, const Axes& axes, const std::vector<BandDecay>& bands,
                 double BandDecay::*field, const Rgb& c, bool square, const Style& style)
{
    cairo_save(cr);
    clip_to(cr, axes.area);
    set_color(cr, c.r, c.g, c.b);
    cairo_set_line_width(cr, style.line * 1.5);
    LineTracer line(cr);
    for (const BandDecay& b : bands)
    {
        const double t = b.*field;
        if (measured(t))
            line.point(axes.x.map(b.centre_hz), axes.y.map(t));
        else
            line.gap();
    }
    cairo_stroke(cr);
    // The circle's radius is a tenth larger than half the square's side, which makes the two marks
    // nearly equal in area: about 3.8 r² against 4 r².
    const double r = 0.3 * style.font;
    for (const BandDecay& b : bands)
    {
        const double t = b.*field;
        if (!measured(t))
            continue;
        const double x = axes.x.map(b.centre_hz), y = axes.y.map(t);
        if (square)
            cairo_rectangle(cr, x - r, y - r, 2 * r, 2 * r);
        else
            cairo_arc(cr, x, y, r * 1.1, 0, 2 * zounits::kPi);
        cairo_fill(cr);
    }
    cairo_restore(cr);
}

void draw_legend(cairo_t* cr, const Rect& area, const DecayView& view, const Style& style)
{
    const double f = style.font;
    double x = area.right();
    // In the title line, right-aligned, where it covers no data.
    const double y = area.y - 0.95 * f;
    const struct
    {
        const std::string* name;
        Rgb c;
        bool square;
    } items[] = {{&view.second_name, colors::model, true},
                 {&view.first_name, colors::recording, false}};
    // Laid out from the right edge leftwards, so the second series is listed first and ends up
    // rightmost. Within an item the name is placed before its mark for the same reason.
    for (const auto& item : items)
    {
        const double w = text_width(cr, *item.name, 0.8 * f);
        x -= w;
        set_color(cr, colors::ink.r, colors::ink.g, colors::ink.b);
        draw_text(cr, x, y, *item.name, {0.8 * f, Align::START, Align::MIDDLE});
        x -= 0.5 * f;
        set_color(cr, item.c.r, item.c.g, item.c.b);
        const double r = 0.3 * f;
        if (item.square)
            cairo_rectangle(cr, x - 2 * r, y - r, 2 * r, 2 * r);
        else
            cairo_arc(cr, x - r, y, r * 1.1, 0, 2 * zounits::kPi);
        cairo_fill(cr);
        x -= 2 * r + 1.2 * f;
    }
}
} // namespace

void draw_decay_chart(cairo_t* cr, const Rect& area, const DecayView& view, const Style& style)
{
    // The upper bounds start at 0 and so also tell whether anything was found; the infinite lower
    // bounds are replaced by the first value.
    double f_lo = std::numeric_limits<double>::infinity(), f_hi = 0;
    double t_lo = std::numeric_limits<double>::infinity(), t_hi = 0;
    for (const BandDecay& b : view.bands)
    {
        if (!(b.centre_hz > 0))
            continue;
        f_lo = std::min(f_lo, b.centre_hz);
        f_hi = std::max(f_hi, b.centre_hz);
        for (double t : {b.recording_s, b.model_s})
            if (measured(t))
            {
                t_lo = std::min(t_lo, t);
                t_hi = std::max(t_hi, t);
            }
    }
    if (!(f_hi > 0))
    {
        f_lo = 20;
        f_hi = 20000;
    }
    if (!(t_hi > 0))
    {
        t_lo = 0.1;
        t_hi = 10;
    }
    // Half a band of room at each end, decades around the times.
    f_lo /= 1.26;
    // The widening also keeps a log scale valid for a single band, which needs lo below hi: 1000
    // Hz alone gives 794 to 1260 Hz.
    f_hi *= 1.26;
    // The factor 1.2 keeps times off the edges. A single time of 1 s gives 0.1 to 10 s, where
    // without the factor both ends would be 1 s. The fallback range widens as well, to 0.01 to 100
    // s.
    t_lo = std::pow(10.0, std::floor(std::log10(t_lo / 1.2)));
    t_hi = std::pow(10.0, std::ceil(std::log10(t_hi * 1.2)));
    const Rect a = plot_area(area, style);
    const Axes axes{a, Scale::log(f_lo, f_hi, a.x, a.right()),
                    Scale::log(t_lo, t_hi, a.bottom(), a.y)};
    const AxisLabels labels{log_ticks(f_lo, f_hi, format_hz), log_ticks(t_lo, t_hi, format_seconds),
                            "band centre", "T60"};
    draw_grid(cr, axes, labels, style);
    draw_series(cr, axes, view.bands, &BandDecay::recording_s, colors::recording, false, style);
    draw_series(cr, axes, view.bands, &BandDecay::model_s, colors::model, true, style);
    draw_axes(cr, axes, labels, style);
    draw_legend(cr, a, view, style);
    draw_panel_title(cr, a, view.title, style);
}
} // namespace zoplot
