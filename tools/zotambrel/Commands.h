// The commands of zotambrel. Each returns the process exit code: 0 done,
// 1 failed. A usage error found after parsing throws CUsageError (exit 2).
#pragma once

#include "AudioFile.h"
#include "RenderLoop.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace zotambrel
{
class CUsageError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Options shared by render and demo.
struct RenderSettings
{
    std::vector<std::string> Sets; // NAME=VALUE
    uint64_t uSeed = 1;
    unsigned uBlock = 512;
    double dMaxTail = 30.0;
    bool bNoTail = false;
    std::string Format = "float";
    std::string Plugin;
    bool bQuiet = false;
};

int RunRender(const std::string& in_Model, const std::string& in_Input,
              const std::string& in_Output, const RenderSettings& in_Settings);
// in_SaveModel, when not empty, also gets the built-in model.
int RunDemo(const std::string& in_Output, const std::string& in_SaveModel,
            const RenderSettings& in_Settings);
int RunInfo(const std::string& in_Plugin);
int RunModelConvert(const std::string& in_Input, const std::string& in_Output,
                    const std::string& in_To);
int RunModelShow(const std::string& in_Path);
} // namespace zotambrel
