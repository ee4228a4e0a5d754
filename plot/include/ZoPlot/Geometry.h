// Rectangles in device units (pixels for PNG, points for SVG and PDF).
#pragma once

namespace zoplot
{
struct Rect
{
    double x = 0, y = 0, w = 0, h = 0;

    double right() const { return x + w; }
    double bottom() const { return y + h; }
    // The rectangle with each side moved in by the given margins.
    Rect inset(double left, double top, double right_margin, double bottom_margin) const
    {
        return {x + left, y + top, w - left - right_margin, h - top - bottom_margin};
    }
};
} // namespace zoplot
