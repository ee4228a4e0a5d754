#include <ZoHost/ZoPluginLoader.h>

#include <dlfcn.h>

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
    dlerror();
    void* pSymbol = dlsym(pHandle, "g_pZOPluginList");
    if (!pSymbol)
    {
        out_Error = in_Path + " exports no g_pZOPluginList";
        dlclose(pHandle);
        return false;
    }
    m_pHandle = pHandle;
    m_ppHead = static_cast<ZoRegistrationRecord**>(pSymbol);
    return true;
}

const ZoRegistrationRecord* CZoPluginLibrary::Find(uint32_t in_uType, uint32_t in_uVendor,
                                                   uint32_t in_uPluginID) const
{
    for (const ZoRegistrationRecord* pRecord = Head(); pRecord; pRecord = pRecord->pNext)
        if (pRecord->uPluginType == in_uType && pRecord->uVendorID == in_uVendor &&
            pRecord->uPluginID == in_uPluginID)
            return pRecord;
    return nullptr;
}
} // namespace ZoHost
