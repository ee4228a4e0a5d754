/*
 * Loads a plugin library and reads the linked list of registration records it exports. Open keeps
 * the library handle and the address of the list's head pointer, Records walks the list into a
 * vector, and Find searches that vector. The records are handed out as pointers, not copies, so
 * they must not be used once the destructor has closed the library.
 */
#include <ZoHost/ZoPluginLoader.h>

#include <dlfcn.h>

#include <algorithm>
#include <unordered_set>

namespace ZoHost
{
CZoPluginLibrary::~CZoPluginLibrary()
{
    if (m_pHandle)
        dlclose(m_pHandle);
}

bool CZoPluginLibrary::Open(const std::string& in_Path, std::string& out_Error)
{
    if (m_pHandle)
    {
        out_Error = "a library is open already";
        return false;
    }
    void* pHandle = dlopen(in_Path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!pHandle)
    {
        const char* pWhy = dlerror();
        out_Error = "cannot load " + in_Path + ": " + (pWhy ? pWhy : "unknown error");
        return false;
    }
    // Discards any error text still held from earlier calls.
    dlerror();
    void* pSymbol = dlsym(pHandle, "g_pZOPluginList");
    if (!pSymbol)
    {
        out_Error = in_Path + " exports no g_pZOPluginList";
        dlclose(pHandle);
        return false;
    }
    m_pHandle = pHandle;
    // The symbol is the address of the pointer variable, not of the first record, hence the double
    // pointer.
    m_ppHead = static_cast<ZoRegistrationRecord**>(pSymbol);
    return true;
}

// On failure out_Records keeps the records gathered so far.
bool CZoPluginLibrary::Records(std::vector<const ZoRegistrationRecord*>& out_Records,
                               std::string& out_Error) const
{
    out_Records.clear();
    std::unordered_set<const ZoRegistrationRecord*> Seen;
    for (const ZoRegistrationRecord* pRecord = Head(); pRecord; pRecord = pRecord->pNext)
    {
        // A record met before means the list never ends. For 1, 2, 3 and back to 2, the message
        // says that record 3 points back to record 2.
        if (!Seen.insert(pRecord).second)
        {
            const size_t uBack = static_cast<size_t>(
                std::find(out_Records.begin(), out_Records.end(), pRecord) - out_Records.begin());
            out_Error = "the registration list loops: record " +
                        std::to_string(out_Records.size()) + " points back to record " +
                        std::to_string(uBack + 1);
            return false;
        }
        // Exactly MAX_RECORDS records are accepted; one more is an error.
        if (out_Records.size() == MAX_RECORDS)
        {
            out_Error =
                "the registration list holds more than " + std::to_string(MAX_RECORDS) + " records";
            return false;
        }
        out_Records.push_back(pRecord);
    }
    return true;
}

const ZoRegistrationRecord* CZoPluginLibrary::Find(uint32_t in_uType, uint32_t in_uVendor,
                                                   uint32_t in_uPluginID) const
{
    std::vector<const ZoRegistrationRecord*> List;
    std::string Error;
    // A list that loops or is too long finds nothing, even if the wanted record comes before the
    // trouble.
    if (!Records(List, Error))
        return nullptr;
    for (const ZoRegistrationRecord* pRecord : List)
        if (pRecord->uPluginType == in_uType && pRecord->uVendorID == in_uVendor &&
            pRecord->uPluginID == in_uPluginID)
            return pRecord;
    return nullptr;
}
} // namespace ZoHost
