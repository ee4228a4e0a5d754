// The worker on a thread of its own while the audio side keeps running:
// values, the seed and the model change faster than voices are built, the
// host saves state in between and restores it from a thread of its own. Nothing may race (the
// ThreadSanitizer build runs this), every sample stays finite, and the plug-in ends up on the last
// model it was sent.
#include "Lv2TestHost.h"

#include <gtest/gtest.h>

#include <lv2/state/state.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>

using namespace lv2test;

TEST(Lv2WorkerThreadTest, ChangesFasterThanTheWorkerStaySafe)
{
    HostSetup Setup;
    Setup.bThreadedWorker = true;
    Setup.uMaxBlock = 64;
    CHost Host(zolv2::Variant::STEREO, Setup);
    ASSERT_TRUE(Host.Ok());
    Host.Activate();
    char aDir[] = "/tmp/zotambrel-lv2-thread-XXXXXX";
    ASSERT_NE(mkdtemp(aDir), nullptr);
    const std::string Models = ZOTAMBREL_MODELS_DIR;
    const std::string aModels[] = {Models + "/marimba.json", Models + "/bell.json",
                                   std::string(aDir) + "/missing.json"};

    std::vector<float> In(64 * 2), Out(64 * 2);
    const float* apIn[2] = {In.data(), In.data() + 64};
    float* apOut[2] = {Out.data(), Out.data() + 64};
    uint32_t uState = 1;
    size_t uNonFinite = 0;
    // A host that trusts the plug-in's thread-safe restore does it beside
    // the running audio.
    std::atomic<bool> bDone{false};
    std::thread Restorer(
        [&]
        {
            for (int i = 0; !bDone; ++i)
            {
                Host.RestoreModelPath(aModels[i % 3]);
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
    for (int iBlock = 0; iBlock < 3000; ++iBlock)
    {
        for (float& f : In)
        {
            uState = uState * 1664525u + 1013904223u;
            f = (uState >> 28) == 0 ? 0.5f : 0.0f; // sparse clicks
        }
        if (iBlock % 5 == 0)
            Host.Set("freq_stretch", float((iBlock * 37) % 400) - 200.0f);
        if (iBlock % 11 == 0)
            Host.Set("seed", float(iBlock % 13));
        if (iBlock % 3 == 0)
            Host.Set("output_level", float(iBlock % 7) - 3.0f);
        if (iBlock % 97 == 0)
            Host.SendModel(aModels[(iBlock / 97) % 3]);
        if (iBlock % 500 == 250)
            lilv_state_free(Host.Save(aDir));
        Host.RunBlock(apIn, apOut, 64);
        for (float f : Out)
            uNonFinite += std::isfinite(f) ? 0 : 1;
    }
    bDone = true;
    Restorer.join();
    EXPECT_EQ(uNonFinite, 0u);

    Host.SendModel(aModels[0]);
    for (int i = 0; i < 4; ++i)
    {
        Host.RunBlock(apIn, apOut, 64);
        Host.WaitForWorker();
    }
    Host.SendGet();
    Host.RunBlock(apIn, apOut, 64);
    Host.RunBlock(apIn, apOut, 64);
    EXPECT_EQ(Host.NotifiedModel(), aModels[0]);
    std::filesystem::remove_all(aDir);
}
