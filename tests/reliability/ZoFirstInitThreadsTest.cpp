// Many instances initialised for the first time on several threads at once.
// This executable computes no coefficient before the threads start, so the
// one-time constants of the pole-radius bound are first computed here, by
// racing threads; ThreadSanitizer runs it.
#include <ZoTestExpect.h>
#include <ZoTestSignals.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

using namespace ZoTest;

namespace
{
// NextRandom-style seeds aside, raising this count needs no other change: the start barrier, the
// work vector and the checks all use it.
const uint32_t NUM_THREADS = 8;
const uint32_t INSTANCES_PER_THREAD = 4;
// A multiple of four, so the groups of four modes are full and the padded count must equal 40.
// Another count would also need padding entries in the expected array.
const uint32_t NUM_MODES = 40;

// Everything one thread owns: its allocator, instances and output.
struct ThreadWork
{
    // Declared before pFX, so it is destroyed after the instances that were constructed with it.
    ZoHost::CZoCountingAllocator Alloc;
    ZoHost::CZoScriptedRandom Random;
    std::unique_ptr<CZoTestInstance> pFX[INSTANCES_PER_THREAD];
    ZORESULT eResults[INSTANCES_PER_THREAD] = {};
    std::vector<float> Coefs[INSTANCES_PER_THREAD];
    std::vector<float> Output[INSTANCES_PER_THREAD];
};

// Runs on a worker thread and only records results; the test body checks them after the join.
// Building the instances and setting their models comes before the barrier, which leaves Init as
// the first work after it.
void Work(ThreadWork& io_rWork, const ZoHost::ZoModel& in_Model, std::atomic<uint32_t>& io_rReady)
{
    for (uint32_t i = 0; i < INSTANCES_PER_THREAD; ++i)
    {
        io_rWork.pFX[i].reset(new CZoTestInstance(io_rWork.Alloc, io_rWork.Alloc, io_rWork.Random));
        io_rWork.pFX[i]->SetModel(in_Model);
    }
    // Start every Init at the same moment.
    io_rReady.fetch_add(1);
    // Opens once all eight threads have added one. With fewer threads started than NUM_THREADS,
    // this loop would never end.
    while (io_rReady.load() < NUM_THREADS)
        std::this_thread::yield();
    for (uint32_t i = 0; i < INSTANCES_PER_THREAD; ++i)
        io_rWork.eResults[i] = io_rWork.pFX[i]->Init(ONE_CHANNEL);
    for (uint32_t i = 0; i < INSTANCES_PER_THREAD; ++i)
    {
        // A failed Init leaves Coefs and Output empty; the test body asserts the result before it
        // looks at either.
        if (io_rWork.eResults[i] != RESULT_SUCCESS)
            continue;
        CZoModalSynth& rFX = *io_rWork.pFX[i]->pFX;
        rFX.Reset();
        io_rWork.Coefs[i].assign(rFX.pCoefs, rFX.pCoefs + rFX.PaddedModeCount() * 3);
        CZoTestBuffer buffer(1, 256, 256);
        // The same seed for every instance, so that all outputs can be compared with one another.
        buffer.FillNoise(77, 1.0f);
        io_rWork.pFX[i]->Execute(buffer);
        io_rWork.Output[i] = buffer.Samples;
    }
}
} // namespace

TEST(FirstInitThreads, InstancesInitialisedTogetherGetTheReferenceCoefficients)
{
    const ZoHost::ZoModel model = SpreadModel(NUM_MODES, 12);
    // Sized once and not resized while threads run, because each thread holds a reference to its
    // element.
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
        // Each group of four modes takes twelve floats: four gains, four A1, four A2. Mode 5 is in
        // group 1, lane 1, so its values go to 13, 17 and 21.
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
        // Instances go first, so that whatever they still hold is returned before the allocator is
        // counted.
        for (std::unique_ptr<CZoTestInstance>& rpFX : rWork.pFX)
            rpFX.reset();
        EXPECT_EQ(rWork.Alloc.Outstanding(), 0u);
    }
}
