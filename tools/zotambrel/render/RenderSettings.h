// The options that render and demo share, as the user gave them, and their
// checked form.
#pragma once

#include "audio/AudioFile.h"
#include "effect/PluginHost.h"
#include "effect/RenderLoop.h"
#include "render/RenderJob.h"

#include <cstdint>
#include <string>
#include <vector>

namespace CLI
{
class App;
}

namespace zotambrel
{
struct RenderSettings
{
    std::vector<std::string> Sets; // NAME=VALUE
    uint64_t uSeed = 1;
    bool bSeedGiven = false;
    unsigned uBlock = 512;
    double dMaxTail = 30.0;
    bool bNoTail = false;
    std::string Format; // empty: the container's usual sample type
    bool bNoDither = false;
    std::string Plugin;
    bool bQuiet = false;
    bool bForce = false;
    bool bSanitize = false;
    unsigned uThreads = 0;
    std::string Normalize; // the peak in dBFS; empty: not asked for
    bool bLoudness = false;
    double dLoudnessLufs = -23.0;
};

void AddRenderOptions(CLI::App& io_Command, RenderSettings& io_Settings);

// One --set NAME=VALUE; warns when SetParam will hold the value to its
// range. Throws CUsageError for an unknown name or a value that is no number.
// in_Where names where the text came from in messages ("--set ", "jobs.csv
// line 4: ").
ParamChange ParseSet(const std::string& in_Text, const std::string& in_Where = "--set ");

struct CheckedSettings
{
    std::vector<ParamChange> Changes;
    RenderOptions Options;
    double dNormalizeDbfs = 0.0; // when Normalize is given
};

// Throws CUsageError for a value the options could not check alone; warns
// of a --set value that SetParam will hold to its range.
CheckedSettings Check(const RenderSettings& in_Settings);

// A render of in_Model as the settings ask; the caller names the output and
// adds the warnings' and the progress's destinations.
RenderJob MakeRenderJob(const ZoRegistrationRecord& in_Record, const ZoHost::ModelFile& in_Model,
                        const RenderSettings& in_Settings, const CheckedSettings& in_Checked);
} // namespace zotambrel
