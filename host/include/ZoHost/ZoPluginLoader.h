// Loads a plug-in shared library the way an engine does: open it, read the
// exported list head g_pZOPluginList, and find a record by kind, vendor and
// plug-in ID to get its two factories.
#pragma once

#include <ZO/SoundEngine/Common/IZoPlugin.h>

#include <string>
#include <vector>

namespace ZoHost
{
class CZoPluginLibrary
{
public:
    CZoPluginLibrary() = default;
    ~CZoPluginLibrary();
    CZoPluginLibrary(const CZoPluginLibrary&) = delete;
    CZoPluginLibrary& operator=(const CZoPluginLibrary&) = delete;

    // False with a message when the library cannot be opened or exports no
    // list head.
    bool Open(const std::string& in_Path, std::string& out_Error);
    bool IsOpen() const { return m_pHandle != nullptr; }

    ZoRegistrationRecord* Head() const { return m_ppHead ? *m_ppHead : nullptr; }
    // The records of the list in order. A list that comes back to a record
    // it has passed, or that runs past MAX_RECORDS, would keep a walk going
    // for ever: false with a message.
    bool Records(std::vector<const ZoRegistrationRecord*>& out_Records,
                 std::string& out_Error) const;
    // Null when no record matches or the list is broken (see Records).
    const ZoRegistrationRecord* Find(uint32_t in_uType, uint32_t in_uVendor,
                                     uint32_t in_uPluginID) const;

    static const size_t MAX_RECORDS = 4096;

private:
    void* m_pHandle = nullptr;
    ZoRegistrationRecord** m_ppHead = nullptr;
};
} // namespace ZoHost
