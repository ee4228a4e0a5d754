// Messages between the audio thread and the worker: plain records the host
// copies, a model path following the record when there is one.
#pragma once

#include "ZoLv2EffectSet.h"

#include <cstdint>

namespace zolv2
{
struct WorkMessage
{
    enum Kind : uint32_t
    {
        BUILD,   // a voice for new values from the current model
        LOAD,    // read the model file that follows, then build
        RESTORE, // a restored state's model file follows: read it, build
        FREE     // end pSet
    } eKind;
    uint32_t uPathBytes;
    SetRequest Request;
    CEffectSet* pSet;
};

struct WorkReply
{
    enum Kind : uint32_t
    {
        BUILT,    // pSet is ready; a path follows when the model changed
        RESTORED, // pSet is ready, of a restored model; its path follows
        REFUSED,  // the model file sent was not taken: tell the one in use
        FAILED
    } eKind;
    uint32_t uPathBytes;
    CEffectSet* pSet;
};
} // namespace zolv2
