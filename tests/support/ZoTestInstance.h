// A parameter node and an effect instance made through the factories the
// way an engine makes them, on allocators and a random source the caller
// owns, and the independent reference render set up from the same node.
#pragma once

#include "ZoReferenceModel.h"
#include "ZoTestBuffer.h"

#include <ZoHost/ZoHostAllocators.h>
#include <ZoHost/ZoHostContexts.h>
#include <ZoHost/ZoParamBlock.h>
#include <ZoModalSynth.h>
#include <ZoModalSynthParams.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace ZoTest
{
// A counting allocator whose blocks come filled with 0xFF bytes (NaN), so
// that memory the plug-in reads before writing shows in its output.
class CZoPoisonAllocator : public ZoHost::CZoCountingAllocator
{
public:
    void* Allocate(size_t in_uSize) override
    {
        void* pBlock = ZoHost::CZoCountingAllocator::Allocate(in_uSize);
        if (pBlock)
            memset(pBlock, 0xFF, in_uSize);
        return pBlock;
    }
};

class CZoTestInstance
{
public:
    // The node is made and initialised with the defaults at once; the
    // instance only on the first Init. Failures leave the pointers null.
    CZoTestInstance(ZO::IZoPluginMemAlloc& io_rAlloc, ZO::IZoPluginMemAlloc& io_rNodeAlloc,
                    ZO::IZoGlobalPluginContext& io_rRandom);
    ~CZoTestInstance();
    CZoTestInstance(const CZoTestInstance&) = delete;
    CZoTestInstance& operator=(const CZoTestInstance&) = delete;

    // Loads user values and a model as one parameter block, through Init.
    ZORESULT SetBlock(const ZoHost::ZoUserValues& in_Values, const ZoHost::ZoModel& in_Model);
    // Replaces the model through SetParam; transforms stay on but do
    // nothing at the default values.
    ZORESULT SetModel(float in_fLevel, const std::vector<ZoHost::ZoModeTriple>& in_Modes);
    ZORESULT SetModel(const ZoHost::ZoModel& in_Model);
    // A single value through SetParam.
    ZORESULT SetValue(ZoPluginParamID in_ID, float in_fValue);

    // Creates the instance (if not yet) and runs Init with this format.
    ZORESULT Init(uint32_t in_uChannelWord, uint32_t in_uSampleRate = 48000);
    // Init and Reset; true when both succeed.
    bool Start(uint32_t in_uChannelWord, uint32_t in_uSampleRate = 48000);

    // The reference render of the instance as Init left it: coefficients of
    // the node's first uNumModes modes (after the transforms), the node's
    // gains as the starting gains.
    ZoRef::CRefEffect Reference() const;

    void Execute(CZoTestBuffer& io_rBuffer) { pFX->Execute(io_rBuffer.Get()); }
    // The reference on a copy of the buffer at the node's gains; returns the copy.
    CZoTestBuffer RunReference(ZoRef::CRefEffect& io_rRef, const CZoTestBuffer& in_Buffer) const;

    CZoModalSynthParams* pNode = nullptr;
    CZoModalSynth* pFX = nullptr;
    ZoHost::CZoEffectContext Context;

private:
    ZO::IZoPluginMemAlloc& m_rAlloc;
    ZO::IZoPluginMemAlloc& m_rNodeAlloc;
};

// The reference render of an initialised instance, from its node.
ZoRef::CRefEffect ReferenceOf(const CZoModalSynth& in_rFX);

// Runs the reference on the buffer in place, as Execute runs on its record.
void RunReference(ZoRef::CRefEffect& io_rRef, CZoTestBuffer& io_rBuffer, float in_fDirect,
                  float in_fOutput);

// An instance on plain aligned allocators and a seeded random source: for
// comparisons of whole renders and for benchmarks, where a counting
// allocator's log would only cost.
class CZoFastInstance
{
    struct Host
    {
        ZoHost::CZoAlignedAllocator Alloc;
        ZoHost::CZoSeededRandom Random{7};
    } m_Host;

public:
    CZoTestInstance FX{m_Host.Alloc, m_Host.Alloc, m_Host.Random};
};
} // namespace ZoTest
