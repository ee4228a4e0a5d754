// What the picture commands share: audio read for a spectrogram, a model's
// view with the response of what an instance really plays, and pictures
// written whole or not at all.
#pragma once

#include "effect/PluginHost.h"

#include <ZoHost/ZoModelFile.h>
#include <ZoHost/ZoTempOutput.h>
#include <ZoPlot/Canvas.h>
#include <ZoPlot/DecayChart.h>
#include <ZoPlot/ModelPlot.h>
#include <ZoSpectral/Decay.h>
#include <ZoSpectral/DecayMatch.h>
#include <ZoSpectral/Stft.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zotambrel
{
struct PictureOptions
{
    zoplot::Size Size;
    uint32_t uRate = 48000;           // of the model's response
    uint64_t uSeed = 1;               // of the instance's random draws, as render's
    std::vector<ParamChange> Changes; // through SetParam after the node's Init
    std::string Plugin;
    std::string Format;   // png, svg or pdf; empty: by the picture's name
    double dRangeDb = 90; // of a spectrogram's colour scale
    bool bForce = false;  // replace a write-protected picture
};

// The picture format: in_Format when given (png, svg, pdf), else by the
// extension of in_Path, which standard output ("-") does not have. A usage
// error, naming in_Option, otherwise.
zoplot::Format PictureFormat(const std::string& in_Option, const std::string& in_Path,
                             const std::string& in_Format = "");

struct MonoAudio
{
    std::vector<float> Samples; // the channels' mean
    uint32_t uSampleRate = 0;
    unsigned uChannels = 0; // of the file
};

// The most frames a spectrogram reads (a GiB of samples, 93 minutes at
// 48 kHz): a small compressed file can hold hours of silence.
const uint64_t SPECTROGRAM_MAX_FRAMES = uint64_t(1) << 28;

// False with a message for a file longer than SPECTROGRAM_MAX_FRAMES or
// with samples that are not finite.
bool ReadMonoAudio(const std::string& in_Path, MonoAudio& out_Audio, std::string& out_Error);
// Window of about 85 ms at any rate, and a hop that gives about two frames
// per pixel column of a full-width picture.
zospectral::Spectrogram SpectrogramOf(const std::vector<float>& in_Samples,
                                      uint32_t in_uSampleRate);

// An impulse through the effect exactly as `render` plays channel 0 of a
// file holding it: the same seed, block size and tail rules.
bool RenderImpulseResponse(const ZoHost::ModelFile& in_Model, const PictureOptions& in_Options,
                           std::vector<float>& out_Response, std::string& out_Error);

// The modes in list order, each marked played, or not: beyond the mode
// percentage, or left out at the rate as modes that cannot decay.
std::vector<zoplot::ModePoint> ModePoints(const ZoHost::ModelFile& in_Model,
                                          uint32_t in_uSampleRate);
std::vector<double> ModeFrequencies(const ZoHost::ModelFile& in_Model);

bool BuildModelView(const ZoHost::ModelFile& in_Model, const PictureOptions& in_Options,
                    zoplot::ModelView& out_View, std::string& out_Error);

// Draws the picture into a temporary file beside in_Path, which the
// caller's Commit puts in place (so it can come with other outputs or not
// at all).
bool PreparePicture(const std::string& in_Path, const PictureOptions& in_Options,
                    const zoplot::DrawFn& in_Draw, ZoHost::CTempOutput& io_Output,
                    std::string& out_Error);
// "-" writes to standard output, once the picture is whole.
bool WritePicture(const std::string& in_Path, const PictureOptions& in_Options,
                  const zoplot::DrawFn& in_Draw, std::string& out_Error);

// The last part of a path, for titles.
std::string FileName(const std::string& in_Path);

// The analysis on one page: the recording's spectrogram with the modes
// found, the model's sheet at the recording's rate, and the decay times
// per band of the round trip (a: the recording, b: the model's render).
struct AnalysisReport
{
    std::string RecordingName;            // as the user named the file
    const std::vector<float>* pRecording; // the part analysed, one channel
    uint32_t uSampleRate;
    const ZoHost::ModelFile* pModel;
    const std::vector<zospectral::BandRing>* pRecordedRings;
    const std::vector<zospectral::BandRing>* pModelRings; // the resynthesis's, band for band
};

bool PrepareAnalysisReport(const std::string& in_Path, const AnalysisReport& in_Report,
                           const PictureOptions& in_Options, ZoHost::CTempOutput& io_Output,
                           std::string& out_Error);
} // namespace zotambrel
