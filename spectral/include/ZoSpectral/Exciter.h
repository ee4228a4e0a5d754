// The exciter of commuted synthesis: the short signal that, played through a
// model, gives back a recording. The model's response h is given (a unit
// impulse through exactly what will play the exciter), and the exciter e of
// a fixed length L is the regularised least-squares solution of
//     min ||(h * e)[0, n) - x||^2 + lambda ||e||^2
// over the whole recording x. Dividing spectra and cutting the quotient to
// length does not work: every mode has a zero at 0 Hz and at half the rate,
// so the quotient has long tails there that the cut throws away.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

namespace zospectral
{
struct ExciterSettings
{
    std::size_t length = 2400; // samples (50 ms at 48 kHz)
    // lambda relative to the response's energy: keeps the solution small at
    // the response's zeros without changing it where the response has power.
    double regularization = 1e-10;
    // The Toeplitz solve treats the recording's end as if h went on; at most
    // this many conjugate-gradient steps on the exact normal equations
    // follow, while a step still lowers the objective by tolerance x its
    // value.
    std::size_t refinements = 30;
    double tolerance = 1e-6;
};

struct Exciter
{
    std::vector<float> samples;
    std::vector<float> played; // (h * e)[0, n): the exciter through the response
    double residual_db = 0;    // ||h * e - x||^2 / ||x||^2 in dB over the recording
};

// x: the recording, n samples, starting shortly before its attack; h: the
// response, hn samples (only the first n matter). An empty or silent input
// gives an empty exciter.
Exciter design_exciter(const float* x, std::size_t n, const float* h, std::size_t hn,
                       const ExciterSettings& settings);

// (a * b)[0, n): linear convolution cut to n samples, through the FFT.
std::vector<float> convolve(const float* a, std::size_t na, const float* b, std::size_t nb,
                            std::size_t n);

struct LevelledExciter
{
    Exciter exciter;
    double level_db = 0; // the model level that gives the exciter its peak
};

// The model level scales every mode alike, so it trades against the
// exciter's level: designs the exciter at start_level_db, moves the level
// so that the exciter's peak becomes peak (linear), and scales the design
// by the same factor (the design is linear in the response's gain, its
// regularisation too), played through the response at that level.
// response(level_db) renders a unit impulse through the model at that level,
// n samples.
LevelledExciter design_levelled_exciter(const float* x, std::size_t n,
                                        const std::function<std::vector<float>(double)>& response,
                                        double start_level_db, double peak,
                                        const ExciterSettings& settings);

// The same from a first design already made: design_exciter of x for the
// response at start_level_db.
LevelledExciter design_levelled_exciter(const float* x, std::size_t n,
                                        const std::function<std::vector<float>(double)>& response,
                                        const Exciter& first, double start_level_db, double peak);
} // namespace zospectral
