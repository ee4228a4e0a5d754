// The host's allocator: every byte a plug-in holds comes from here.
#pragma once

#include "ZoCommonDefs.h"

namespace ZO
{
class IZoPluginMemAlloc
{
public:
    virtual void* Allocate(size_t in_uSize) = 0; // null when out of memory;
                                                 // blocks start on 16 bytes
    virtual void Free(void* in_pBlock) = 0;

protected:
    virtual ~IZoPluginMemAlloc() {}
};
} // namespace ZO
