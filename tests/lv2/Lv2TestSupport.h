// Files and programs for the LV2 tests: padded inputs, WAV files, and runs
// of zotambrel render and lv2apply on them.
#pragma once

#include "ZoLv2Ids.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace lv2test
{
struct Audio
{
    uint32_t uChannels = 1;
    uint32_t uRate = 48000;
    std::vector<float> Samples; // interleaved
};

// A short burst of noise, different in each channel, then silence for the
// tail: the input the tests render.
Audio PaddedBurst(uint32_t in_uChannels, uint32_t in_uRate, double in_dBurst, double in_dTotal);
void WriteWav(const std::string& in_Path, const Audio& in_Audio);
Audio ReadWav(const std::string& in_Path);

// Every port value by symbol, the seed included.
using Values = std::map<std::string, float>;
Values DefaultValues();

struct RunResult
{
    int iExit = -1;
    std::string Err;
};
// in_Env: extra NAME=VALUE settings of the program's environment.
RunResult RunProgram(const std::vector<std::string>& in_Args,
                     const std::vector<std::string>& in_Env = {});

std::string ModelsDir();

// A fresh folder per test.
class CLv2Test : public testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;
    std::string Path(const std::string& in_Name) const { return m_Dir + "/" + in_Name; }

    // zotambrel render --no-tail with every value set and the seed.
    Audio Render(const std::string& in_Model, const Audio& in_Input, const Values& in_Values,
                 uint32_t in_uBlock);
    // lv2apply with every value given, on the bundle in the build tree.
    Audio Lv2Apply(zolv2::Variant in_eVariant, const Audio& in_Input, const Values& in_Values);

    std::string m_Dir;
};

// Largest step between neighbouring samples of one channel.
float LargestStep(const std::vector<float>& in_Samples, uint32_t in_uChannels, size_t in_uFrom,
                  size_t in_uTo);
} // namespace lv2test
