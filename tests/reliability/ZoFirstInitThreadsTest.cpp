// Many instances initialised for the first time on several threads at once.
// This executable computes no coefficient before the threads start, so the
// one-time constants of the pole-radius bound are first computed here, by
// racing threads; ThreadSanitizer runs it.
#include "ZoReliabilityRig.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace ZoReliability;

namespace
{
const uint32_t NUM_THREADS = 8;
const uint32_t INSTANCES_PER_THREAD = 4;
const uint32_t NUM_MODES = 40;

// Everything one thread owns: its allocator, nodes, instances and output.
struct ThreadWork
{
    ZoHost::CZoCountingAllocator Alloc;
    ZoHost::CZoScriptedRandom Random;
    CZoModalSynthParams* pNodes[INSTANCES_PER_THREAD] = {};
    CZoModalSynth* pFX[INSTANCES_PER_THREAD] = {};
    ZORESULT eResults[INSTANCES_PER_THREAD] = {};
    std::vector<float> Coefs[INSTANCES_PER_THREAD];
    std::vector<float> Output[INSTANCES_PER_THREAD];
};

void Work(ThreadWork& io_rWork, const ZoHost::ZoModel& in_Model, std::atomic<uint32_t>& io_rReady)
{
    ZoHost::CZoEffectContext context(&io_rWork.Random);
    for (uint32_t i = 0; i < INSTANCES_PER_THREAD; ++i)
    {
        io_rWork.pNodes[i] = MakeNode(&io_rWork.Alloc, ZoHost::ZoUserValues(), in_Model);
        io_rWork.pFX[i] = static_cast<CZoModalSynth*>(CreateZoTambrelFX(&io_rWork.Alloc));
    }
    // Start every Init at the same moment.
    io_rReady.fetch_add(1);
    while (io_rReady.load() < NUM_THREADS)
        std::this_thread::yield();
    for (uint32_t i = 0; i < INSTANCES_PER_THREAD; ++i)
    {
        ZoAudioFormat format = {48000, MONO_WORD};
        io_rWork.eResults[i] =
            io_rWork.pFX[i]->Init(&io_rWork.Alloc, &context, io_rWork.pNodes[i], format);
    }
    for (uint32_t i = 0; i < INSTANCES_PER_THREAD; ++i)
    {
        CZoModalSynth& rFX = *io_rWork.pFX[i];
        if (io_rWork.eResults[i] != RESULT_SUCCESS)
            continue;
        rFX.Reset();
        io_rWork.Coefs[i].assign(rFX.pCoefs, rFX.pCoefs + rFX.PaddedModeCount() * 3);
        CZoHostBuffer buffer(1, 256);
        buffer.Fill(256, RESULT_DATA_READY, 77);
        rFX.Execute(buffer.Get());
        io_rWork.Output[i].assign(buffer.Data(), buffer.Data() + buffer.Count());
    }
}
} // namespace

TEST(FirstInitThreads, InstancesInitialisedTogetherGetTheReferenceCoefficients)
{
    const ZoHost::ZoModel model = SpreadModel(NUM_MODES, 48000, 12);
    std::vector<ThreadWork> work(NUM_THREADS);
    std::atomic<uint32_t> ready{0};
    std::vector<std::thread> threads;
    for (uint32_t t = 0; t < NUM_THREADS; ++t)
        threads.emplace_back(Work, std::ref(work[t]), std::cref(model), std::ref(ready));
    for (std::thread& rThread : threads)
        rThread.join();

    // The independent model, computed only now, on this thread.
    std::vector<float> expected(NUM_MODES * 3, 0.0f);
    for (uint32_t i = 0; i < NUM_MODES; ++i)
    {
        const ZoRef::RefCoefs k = ZoRef::CalcCoefs(model.fLevel, model.Modes[i].fFreq, 0.0f,
                                                   model.Modes[i].fBW, 48000.0f);
        expected[(i / 4) * 12 + i % 4] = k.fGain;
        expected[(i / 4) * 12 + 4 + i % 4] = k.fA1;
        expected[(i / 4) * 12 + 8 + i % 4] = k.fA2;
    }
    for (uint32_t t = 0; t < NUM_THREADS; ++t)
        for (uint32_t i = 0; i < INSTANCES_PER_THREAD; ++i)
        {
            SCOPED_TRACE("thread " + std::to_string(t) + " instance " + std::to_string(i));
            ASSERT_EQ(work[t].eResults[i], RESULT_SUCCESS);
            ASSERT_EQ(work[t].Coefs[i].size(), expected.size());
            for (size_t j = 0; j < expected.size(); ++j)
                ASSERT_EQ(Bits(work[t].Coefs[i][j]), Bits(expected[j])) << "coefficient " << j;
            EXPECT_EQ(work[t].Output[i], work[0].Output[0]);
        }

    for (ThreadWork& rWork : work)
    {
        for (uint32_t i = 0; i < INSTANCES_PER_THREAD; ++i)
        {
            rWork.pFX[i]->Term(&rWork.Alloc);
            rWork.pNodes[i]->Term(&rWork.Alloc);
        }
        EXPECT_EQ(rWork.Alloc.Outstanding(), 0u);
    }
}
