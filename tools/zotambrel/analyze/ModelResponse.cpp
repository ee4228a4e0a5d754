#include "analyze/ModelResponse.h"

#include <algorithm>

namespace zotambrel
{
namespace
{
const uint16_t RESPONSE_BLOCK = 4096;
}

bool RenderImpulseResponse(const ZoRegistrationRecord& in_Record, const ZoHost::ModelFile& in_Model,
                           uint32_t in_uSampleRate, size_t in_uFrames,
                           std::vector<float>& out_Response, std::string& out_Error)
{
    ZoHost::CZoEffectVoice Voice(1);
    if (!Voice.Create(in_Record, in_Model.Model, in_Model.Values, {}, 1, in_uSampleRate, out_Error))
        return false;
    out_Response.assign(in_uFrames, 0.0f);
    std::vector<float> Block(RESPONSE_BLOCK);
    // The resonators' state carries from buffer to buffer and the gains do
    // not change, so the buffer size does not change a bit of the output.
    for (size_t uDone = 0; uDone < in_uFrames; uDone += RESPONSE_BLOCK)
    {
        std::fill(Block.begin(), Block.end(), 0.0f);
        if (uDone == 0)
            Block[0] = 1.0f;
        uint16_t uValid = 0;
        Voice.Execute(0, Block.data(), RESPONSE_BLOCK, RESPONSE_BLOCK, RESULT_DATA_READY, uValid);
        const size_t uKeep = std::min<size_t>(RESPONSE_BLOCK, in_uFrames - uDone);
        std::copy(Block.begin(), Block.begin() + static_cast<std::ptrdiff_t>(uKeep),
                  out_Response.begin() + static_cast<std::ptrdiff_t>(uDone));
    }
    return true;
}
} // namespace zotambrel
