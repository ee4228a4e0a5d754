// What the analysis benchmark's tables share: the estimator as the
// command runs it, and where in a rendering its fit begins.
#pragma once

#include "Crlb.h"
#include "ZoModalCases.h"

#include <ZoSpectral/Modal.h>

#include <cstddef>
#include <string>
#include <vector>

namespace zoanalysisbench
{

const double kSampleRate = 48000; // of every case, and the estimator's setting

// The played modes, exact damped cosines, must rebuild the clean render
// this closely (residual energy over signal energy) for their bound to
// mean anything: ten times what the effect's single-precision rounding
// leaves (about 1e-8), 10 dB under the weakest noise bounded (60 dB SNR).
const double kMaxResidual = 1e-7;

zospectral::ModalResult analyse(const std::vector<float>& x);

// The standard cases and the overlapping one, which holds a masking rule
// to modes that overlap.
std::vector<zomodalcases::ModalCase> bench_cases();

// "clean" or the SNR in dB.
std::string snr_name(double snr_db);

// A case with what is known of it before any noise: its clean render, the
// bounds of its played modes for unit noise over the whole decay (from the
// sample after the impulse), and how well those modes rebuild the render.
struct CaseTruth
{
    zomodalcases::ModalCase model_case;
    zomodalcases::Rendering clean;
    std::vector<ModeBound> unit_bounds;
    double residual = 0;
};

CaseTruth case_truth(const zomodalcases::ModalCase& c);

// How many samples after the impulse the estimator's first fitted sample
// lies (at least 1).
std::size_t first_fitted(const zomodalcases::Rendering& r, const zospectral::ModalResult& result);

// The played modes as exact damped cosines against the rendering after the
// impulse: residual energy over signal energy.
double reconstruction_residual(const zomodalcases::Rendering& r);

// The rendering with everything after the impulse replaced by the played
// modes as exact damped cosines (rounded once to float): what the effect
// would play without its single-precision rounding.
zomodalcases::Rendering exact_cosines(const zomodalcases::Rendering& r);

} // namespace zoanalysisbench
