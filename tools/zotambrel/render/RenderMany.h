// Many renders side by side, one file each: the variations of a render and
// the rows of a batch. Each render runs on one thread with its channels in
// turn, which gives the same bits as any other spread.
#pragma once

#include "audio/AudioFile.h"
#include "render/OutputPattern.h"
#include "render/RenderJob.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zotambrel
{
struct ManyOutcome
{
    bool bDone = false;
    std::string Error; // when not done
    RenderJobResult Result;
};

// Opens job i's source; false with a message.
using SourceOpener = std::function<bool(size_t in_uJob, std::unique_ptr<IAudioSource>& out_pSource,
                                        std::string& out_Error)>;

// Runs every job on up to in_uThreads threads (0: the machine's cores), with a
// progress bar over the jobs when in_bProgress and standard error is a
// terminal. Returns when all are done; outcomes in the jobs' order.
std::vector<ManyOutcome> RunRenderJobs(const std::vector<RenderJob>& in_Jobs,
                                       const SourceOpener& in_Open, size_t in_uThreads,
                                       bool in_bProgress, const char* in_pWhat);

// The line a summary or a manifest gives a finished render.
RenderedFile RenderedFrom(const RenderJob& in_Job, const RenderJobResult& in_Result);
} // namespace zotambrel
