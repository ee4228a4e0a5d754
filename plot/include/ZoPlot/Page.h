// A page: the title naming the file, a line under it, and the area left for
// the panels.
#pragma once

#include <ZoPlot/Axes.h>
#include <ZoPlot/Canvas.h>

#include <cairo.h>

#include <string>

namespace zoplot
{
Rect draw_page_header(cairo_t* cr, const Size& size, const std::string& title,
                      const std::string& subtitle, const Style& style);
} // namespace zoplot
