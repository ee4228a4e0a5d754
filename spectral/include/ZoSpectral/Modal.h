#pragma once

#include "ZoSpectral/Onset.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace zospectral
{

struct Mode
{
    double freq_hz = 0, bw_hz = 0; // bw: -3 dB bandwidth (zounits: T60 and dB per second)
    double amplitude = 0;          // linear peak amplitude at the fit start
    double phase = 0;              // radians, of the cosine at the fit start
    double level_db = 0;           // relative to the strongest mode, <= 0
    double importance = 0;         // initial energy x ring time: amplitude^2 / bw
};

struct ModalSettings
{
    double sample_rate = 48000;
    // Modes kept down to this far below the strongest, in level and in
    // importance (level and ring time) alike.
    double range_db = 60;
    std::size_t max_modes = 0; // 0: no limit
    double fmin_hz = 20;
    double fmax_hz = 0; // 0: just below half the rate
    // Shortest T60 of a mode, seconds: what dies faster is the attack's (an
    // exciter carries it), not a resonance; 0 keeps everything.
    double min_ring_s = 0.05;
    // Drops the modes a listener would not miss: a mode whose own line (its
    // Lorentzian at its amplitude and bandwidth) stays mask_margin_db below
    // the spectrum of the stronger modes around it over its whole skirt
    // makes no peak and no shoulder. On a real recording these are what
    // fits the attack, a sample's envelope or a tremolo's side poles; the
    // effect would ring each as loud as the strongest partial.
    bool drop_masked = true; // false keeps every mode the fit supports
    // With drop_masked: close poles that fit one partial's envelope become
    // one mode with that partial's decay. A gliding partial has no fixed
    // envelope to match: its poles stay.
    bool match_envelopes = true;
    double mask_margin_db = 10;
    // Length of the exciter that will play the model, seconds: a mode that
    // makes no spectral peak of its own and that such an exciter carries
    // (one that has died by the time it ends, or one too near a stronger
    // partial to get a level of its own) is dropped; 0 keeps them.
    double exciter_s = 0.05;
    // The decay's onset and fit start as the caller found them (its end is
    // the signal's); null: found here.
    const DecaySegment* segment = nullptr;
    // 0..1, may be empty. Called from the threads that parallel_for runs
    // its jobs on, one call at a time.
    std::function<void(double)> progress;
    // Runs job(i) for every i in [0, count) and returns when all are done,
    // in any order and on any threads; empty: one after another on the
    // caller's thread. The sub-bands are fitted through it, each on its
    // own, so the modes come out the same however it runs them.
    std::function<void(std::size_t count, const std::function<void(std::size_t)>& job)>
        parallel_for;
};

// What one of the estimator's rules took away, or added.
struct SelectionStep
{
    std::string pass;
    std::size_t removed = 0; // modes (or poles, for the bands' own tests)
    std::size_t added = 0;
};

// A strong peak of a recording's long spectrum, as a listener names it.
struct HeardPeak
{
    double freq_hz = 0;
    double db = 0; // re the spectrum's strongest bin
};

struct ModalResult
{
    std::vector<Mode> modes; // importance order, strongest first
    std::size_t onset = 0, fit_start = 0;
    // The first sample the fits see: the band filters' span after
    // fit_start, so the bands hold nothing of what came before it; or
    // fit_start itself where bands fitted their first samples too, through
    // the filters cut short (the decay is there exactly the modes found).
    std::size_t first_fitted = 0;
    double noise_floor_db = 0;          // white-noise level per sample, dB re full scale
    std::vector<SelectionStep> dropped; // each rule that drops or adds modes, in the order they run
    std::vector<HeardPeak> heard;       // the recording's strong spectral peaks, strongest first
};

// The shortest decay, in samples after the fit start, that the sub-band
// fits can look at: the band filter's span on both sides and a few dozen
// band samples between (about 65 ms at 48 kHz).
std::size_t shortest_decay(double sample_rate);

// Damped sinusoids of the free decay of x. Silence, noise or a signal too
// short to analyse give no modes; nothing is thrown for them. Throws
// std::invalid_argument for a sample rate that is not positive or finite.
ModalResult estimate_modes(const float* x, std::size_t n, const ModalSettings& settings);

} // namespace zospectral
