// Colours: a perceptually uniform map for levels and orders, and the few
// fixed colours the pictures share.
#pragma once

namespace zoplot
{
struct Rgb
{
    double r = 0, g = 0, b = 0;
};

// Dark violet at 0 through teal to yellow at 1; equal steps look equal and
// the map reads correctly in grey. Values outside 0..1 are held to it.
Rgb viridis(double t);

namespace colors
{
const Rgb ink{0.12, 0.12, 0.14};       // text, frames
const Rgb grid{0.86, 0.86, 0.88};      // grid lines
const Rgb response{0.80, 0.22, 0.10};  // the response curve
const Rgb recording{0.13, 0.40, 0.75}; // recording's values
const Rgb model{0.85, 0.40, 0.05};     // model's values
const Rgb faded{0.62, 0.62, 0.65};     // modes that are not played
const Rgb overlay{1.00, 1.00, 1.00};   // lines drawn over a spectrogram
} // namespace colors
} // namespace zoplot
