/*
 * Runs a list of render jobs on a thread pool and turns a finished one into the record that
 * summaries and manifests use. Each pool thread opens its job's source and passes it to
 * RunRenderJob, writing to that job's own outcome slot, so only the progress count needs a lock.
 */
#include "render/RenderMany.h"
#include "effect/ParallelFor.h"
#include "render/Report.h"
#include <ZoUnits/Units.h>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace zotambrel
{
std::vector<ManyOutcome> RunRenderJobs(const std::vector<RenderJob>& in_Jobs,
                                       const SourceOpener& in_Open, size_t in_uThreads,
                                       bool in_bProgress, const char* in_pWhat)
{
    std::vector<ManyOutcome> Outcomes(in_Jobs.size());
    // No more threads than jobs: 3 jobs on 16 cores run on 3. The outer max keeps one thread for
    // an empty list.
    const size_t uThreads =
        std::max<size_t>(1, std::min(in_uThreads == 0 ? CoreCount() : in_uThreads, in_Jobs.size()));
    CProgressBar Progress(in_bProgress, static_cast<int64_t>(in_Jobs.size()), 1, 0, in_pWhat);
    std::mutex ProgressMutex;
    size_t uFinished = 0;
    CParallelFor Pool(uThreads);
    Pool.Run(in_Jobs.size(),
             [&](size_t i)
             {
                 ManyOutcome& rOutcome = Outcomes[i];
                 RenderJob Job = in_Jobs[i];
                 // The pool already spreads the jobs, so each render keeps to its own thread.
                 Job.Options.uThreads = 1;
                 std::unique_ptr<IAudioSource> pSource;
                 rOutcome.bDone = in_Open(i, pSource, rOutcome.Error) &&
                                  RunRenderJob(Job, *pSource, rOutcome.Result, rOutcome.Error);
                 std::lock_guard<std::mutex> Lock(ProgressMutex);
                 Progress.Update(++uFinished, 0);
             });
    Progress.Finish();
    return Outcomes;
}

// Call it only for a job that succeeded: RunRenderJob fills in Facts last.
RenderedFile RenderedFrom(const RenderJob& in_Job, const RenderJobResult& in_Result)
{
    const OutputFacts& rFacts = in_Result.Facts;
    return {in_Job.Output, in_Job.uSeed,
            rFacts.fPeak > 0.0f ? zounits::db_from_gain(rFacts.fPeak) : -INFINITY, rFacts.dLufs,
            static_cast<double>(in_Result.Stats.uTailFrames) / rFacts.uSampleRate};
}
} // namespace zotambrel
