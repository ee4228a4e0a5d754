// info: what the library registers, and the effect's plug-in info.
#include "cli/CommandKit.h"
#include "cli/Commands.h"
#include "cli/Options.h"
#include "effect/PluginHost.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <memory>
#include <vector>

namespace zotambrel
{
namespace
{
// Prints the registration list before reporting a failed search, so a library without a usable
// effect still shows what it does register. The record pointers come from Library, which therefore
// stays in scope until the last use.
int RunInfo(const std::string& in_Plugin)
{
    ZoHost::CZoPluginLibrary Library;
    const ZoRegistrationRecord* pEffect = nullptr;
    std::string Error, Opened;
    const bool bFound = LoadEffectLibrary(in_Plugin, Library, pEffect, Error, &Opened);
    // Loading can fail after the library was opened, for example when no record matches; only a
    // library that never opened has no list to print.
    if (Library.IsOpen())
    {
        printf("library: %s\nregistration list:\n", Printable(Opened).c_str());
        std::vector<const ZoRegistrationRecord*> Records;
        std::string Why;
        Library.Records(Records, Why); // a broken list fails below, after what it holds
        const size_t uCount = Records.size();
        for (const ZoRegistrationRecord* pRecord : Records)
            printf("  kind %u%s, vendor %u, plug-in ID %u, effect factory %s, parameter "
                   "factory %s%s\n",
                   pRecord->uPluginType,
                   pRecord->uPluginType == PLUGIN_TYPE_EFFECT ? " (effect)" : "",
                   pRecord->uVendorID, pRecord->uPluginID, pRecord->pfnCreateEffect ? "yes" : "no",
                   pRecord->pfnCreateParams ? "yes" : "no",
                   pRecord == pEffect ? "  <- the modal-synthesis effect" : "");
        if (uCount == 0)
            printf("  (empty)\n");
    }
    // From here on pEffect is non-null and has both factories, as LoadEffectLibrary returns true
    // only then.
    if (!bFound)
        return Fail(Error);
    ZoPluginInfo Info{};
    if (!QueryPluginInfo(*pEffect, Info, Error))
        return Fail(Error);
    printf("plug-in info:\n  type: %u%s\n  interface version: 0x%X\n  in place: %s\n",
           Info.uPluginType, Info.uPluginType == PLUGIN_TYPE_EFFECT ? " (effect)" : "",
           Info.uInterfaceVersion, Info.bInPlace ? "yes" : "no");
    return 0;
}
} // namespace

void AddInfoCommand(CLI::App& io_App, CommandRun& out_Chosen)
{
    // Shared ownership keeps the string alive after this function returns: the option is parsed
    // later, and the run reads the result later still.
    auto pPlugin = std::make_shared<std::string>();
    CLI::App* pInfo = io_App.add_subcommand(
        "info", "show what the library registers and the effect's plug-in info");
    AddPluginOption(*pInfo, *pPlugin);
    RunWhenChosen(*pInfo, out_Chosen, [pPlugin] { return RunInfo(*pPlugin); });
}
} // namespace zotambrel
