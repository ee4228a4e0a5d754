// One render of a model and a source into one file: the voice, the output
// file, the level asked for, and the facts the report tells. render, its
// variations and batch all run renders through it.
#pragma once

#include "audio/AudioFile.h"
#include "effect/PluginHost.h"
#include "effect/RenderLoop.h"
#include "render/Report.h"
#include <ZoHost/ZoModelFile.h>

#include <functional>
#include <string>
#include <vector>

namespace zotambrel
{
enum class LevelTarget
{
    NONE,
    PEAK,    // dLevel dBFS
    LOUDNESS // dLevel LUFS integrated
};

struct RenderJob
{
    const ZoRegistrationRecord* pRecord = nullptr;
    const ZoHost::ModelFile* pModel = nullptr;
    std::vector<ParamChange> Changes;
    RenderOptions Options;
    std::string Output;
    std::string Format; // as --format: empty for the container's usual type
    bool bForce = false, bDither = true;
    uint64_t uSeed = 1;
    LevelTarget eLevel = LevelTarget::NONE;
    double dLevel = 0.0;
    std::string LevelWhy; // for the report: "--loudness -23 LUFS"
    // The loudness is measured when a report or a manifest shows it, or a
    // level is set by it.
    bool bMeasureLoudness = true;
    std::function<void(const std::string&)> Warn; // the voice's warnings, before the render
    ProgressFn Progress;                          // may be empty
};

struct RenderJobResult
{
    RenderStats Stats;
    OutputFacts Facts;
};

// False with a message; nothing is left behind then.
bool RunRenderJob(const RenderJob& in_Job, IAudioSource& io_Source, RenderJobResult& out_Result,
                  std::string& out_Error);
} // namespace zotambrel
