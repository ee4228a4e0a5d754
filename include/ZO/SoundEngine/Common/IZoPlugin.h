// Host plug-in interfaces: contexts, parameter node, effect, and the
// registration record through which a host finds a plug-in's factories.
#pragma once

#include "IZoPluginMemAlloc.h"
#include "ZoCommonDefs.h"

namespace ZO
{
// The destructor is protected, so a plug-in can use the context it is given but cannot delete it
// through this interface.
class IZoGlobalPluginContext
{
public:
    virtual int32_t Random() = 0; // uniform over 0 .. 2^31-1

protected:
    virtual ~IZoGlobalPluginContext() {}
};

class IZoEffectPluginContext
{
public:
    virtual IZoGlobalPluginContext* GetGlobalContext() const = 0;

protected:
    virtual ~IZoEffectPluginContext() {}
};

// Calls go through the vtable, so the declaration order of the virtual methods is part of the
// binary interface. Reordering or inserting one would send calls built against the old order to
// the wrong slot.
class IZoPluginParam
{
public:
    virtual ~IZoPluginParam() {} // complete + deleting forms
    virtual ZORESULT SetParam(ZoPluginParamID in_ParamID, const void* in_pValue,
                              uint32_t in_uParamSize) = 0;
    // CEffectSet sets the values on one node and then clones it per channel, so a clone has to
    // carry its source's current parameters.
    virtual IZoPluginParam* Clone(IZoPluginMemAlloc* in_pAllocator) = 0;
    virtual ZORESULT Init(IZoPluginMemAlloc* in_pAllocator, const void* in_pParamsBlock,
                          uint32_t in_uBlockSize) = 0;
    // CEffectSet ends a node with this call, passing the allocator that it was created with, and
    // never uses delete.
    virtual ZORESULT Term(IZoPluginMemAlloc* in_pAllocator) = 0;
    virtual ZORESULT SetParamsBlock(const void* in_pParamsBlock, uint32_t in_uBlockSize) = 0;
};

// The create callback returns this base type, which has no Init or Execute. A host must know that
// the effect works in place before it casts down.
class IZoPlugin
{
public:
    virtual ~IZoPlugin() {} // complete + deleting forms
    virtual ZORESULT Term(IZoPluginMemAlloc* in_pAllocator) = 0;
    virtual ZORESULT Reset() = 0;
    virtual ZORESULT GetPluginInfo(ZoPluginInfo& out_rPluginInfo) = 0;
    virtual bool SupportMediaRelocation() const { return false; }
    virtual ZORESULT RelocateMedia(uint8_t* /*in_pNewMedia*/, uint8_t* /*in_pOldMedia*/)
    {
        return RESULT_NOT_IMPLEMENTED;
    }
};

// Effects that process the host's buffer in place.
class IZoInPlaceEffectPlugin : public IZoPlugin
{
public:
    // The effect may read in_pParams until its own Term, so the node has to outlive it.
    virtual ZORESULT Init(IZoPluginMemAlloc* in_pAllocator,
                          IZoEffectPluginContext* in_pEffectContext, IZoPluginParam* in_pParams,
                          ZoAudioFormat& io_rFormat) = 0;
    virtual void Execute(ZoAudioBuffer* io_pBuffer) = 0;
    virtual ZORESULT TimeSkip(uint32_t in_uFrames) = 0;
};
} // namespace ZO

typedef ZO::IZoPlugin* (*ZoCreatePluginCallback)(ZO::IZoPluginMemAlloc* in_pAllocator);
typedef ZO::IZoPluginParam* (*ZoCreateParamCallback)(ZO::IZoPluginMemAlloc* in_pAllocator);

// Records chain through pNext until a null. The three 32-bit fields end at 20, so the next pointer
// aligns up to 24; nine reserved pointers from 40 give 40 + 72 = 112.
struct ZoRegistrationRecord // exactly 112 bytes
{
    ZoRegistrationRecord* pNext;            // offset 0
    uint32_t uPluginType;                   // offset 8
    uint32_t uVendorID;                     // offset 12
    uint32_t uPluginID;                     // offset 16
                                            // offsets 20-23: alignment, zero
    ZoCreatePluginCallback pfnCreateEffect; // offset 24
    ZoCreateParamCallback pfnCreateParams;  // offset 32
    void* aReserved[9];                     // offsets 40-111, zero
};

// With 32-bit pointers the fields after pNext would move, so such a build stops here.
static_assert(sizeof(void*) == 8, "the host's records assume 64-bit pointers");
static_assert(sizeof(ZoRegistrationRecord) == 112, "ZoRegistrationRecord layout");
static_assert(offsetof(ZoRegistrationRecord, pNext) == 0, "ZoRegistrationRecord layout");
static_assert(offsetof(ZoRegistrationRecord, uPluginType) == 8, "ZoRegistrationRecord layout");
static_assert(offsetof(ZoRegistrationRecord, uVendorID) == 12, "ZoRegistrationRecord layout");
static_assert(offsetof(ZoRegistrationRecord, uPluginID) == 16, "ZoRegistrationRecord layout");
static_assert(offsetof(ZoRegistrationRecord, pfnCreateEffect) == 24, "ZoRegistrationRecord layout");
static_assert(offsetof(ZoRegistrationRecord, pfnCreateParams) == 32, "ZoRegistrationRecord layout");
static_assert(offsetof(ZoRegistrationRecord, aReserved) == 40, "ZoRegistrationRecord layout");

// C linkage keeps the name unmangled, so it can be looked up by name in a loaded module.
extern "C" ZoRegistrationRecord* g_pZOPluginList; // the exported list head
