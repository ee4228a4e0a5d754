// Text, frames, ticks and titles of a chart, sized from one base font so
// that a picture stays readable at any size.
#pragma once

#include <ZoPlot/Geometry.h>
#include <ZoPlot/Scale.h>

#include <cairo.h>

#include <string>
#include <vector>

namespace zoplot
{
struct Style
{
    double font = 16; // base font size, device units
    double line = 1;  // base line width
};

// Readable at the size: about 1/60 of the shorter side, at least 9.
Style style_for(double width, double height);

enum class Align
{
    START,
    MIDDLE,
    END
};

struct TextStyle
{
    double size;
    Align h = Align::START;
    Align v = Align::END; // END: (x, y) is the baseline
    bool bold = false;
    double angle = 0; // radians, counter-clockwise turns are negative
};

void draw_text(cairo_t* cr, double x, double y, const std::string& text, const TextStyle& ts);
double text_width(cairo_t* cr, const std::string& text, double size, bool bold = false);
// The text, cut at a character and ended with an ellipsis where it would be
// wider than max_width.
std::string fit_text(cairo_t* cr, const std::string& text, double size, bool bold,
                     double max_width);

struct Axes
{
    Rect area; // the plotting area, inside the tick labels
    Scale x;
    Scale y;
};

struct AxisLabels
{
    std::vector<Tick> x_ticks;
    std::vector<Tick> y_ticks;
    std::string x_title;
    std::string y_title;
};

// The plotting area of a panel, leaving room for a title above and tick
// labels and axis titles on the left and below.
Rect plot_area(const Rect& panel, const Style& style);

void draw_grid(cairo_t* cr, const Axes& axes, const AxisLabels& labels, const Style& style);
// Frame, ticks, tick labels and axis titles.
void draw_axes(cairo_t* cr, const Axes& axes, const AxisLabels& labels, const Style& style);
// The panel's title, above its plotting area.
void draw_panel_title(cairo_t* cr, const Rect& area, const std::string& title, const Style& style);

// A line through points, broken where a point is missing.
class LineTracer
{
public:
    explicit LineTracer(cairo_t* cr) : m_cr(cr) {}
    void point(double x, double y);
    void gap() { m_drawing = false; }

private:
    cairo_t* m_cr;
    bool m_drawing = false;
};

// A framed bar of the colour map, from t_top at its top to t_bottom at its
// bottom.
void fill_colour_bar(cairo_t* cr, const Rect& bar, double t_top, double t_bottom,
                     const Style& style);

void set_color(cairo_t* cr, double r, double g, double b, double alpha = 1.0);
void clip_to(cairo_t* cr, const Rect& area);
} // namespace zoplot
