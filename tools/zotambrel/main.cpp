// zotambrel: renders audio files through the modal-synthesis effect,
// loading it the way an engine does.
#include "cli/CommandKit.h"
#include "cli/Commands.h"

#include <CLI/CLI.hpp>

#include <cstdio>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#ifndef ZOTAMBREL_VERSION
// A build that defines this must give a quoted string literal, because main joins it to its
// neighbour at compile time; the fallback prints "zotambrel unknown".
#define ZOTAMBREL_VERSION "unknown"
#endif

namespace
{
using AddCommandFn = void (*)(CLI::App&, zotambrel::CommandRun&);

// Every command of the program, in the order --help lists them.
// clang-format off
const AddCommandFn g_aCommands[] = {
    zotambrel::AddRenderCommand,
    zotambrel::AddDemoCommand,
    zotambrel::AddInfoCommand,
    zotambrel::AddModelCommand,
    zotambrel::AddExciterCommand,
    zotambrel::AddBatchCommand,
    zotambrel::AddPlotCommand,
    zotambrel::AddLv2PresetCommand,
    zotambrel::AddAnalyzeCommand,
};
// clang-format on

// The analysis makes and drops buffers of a recording's size by the
// hundred. glibc maps each of them afresh and gives it back when freed, so
// that every one is faulted in page by page: keep them in the heap instead
// (a few percent of an analysis; the peak stays within a megabyte).
void KeepLargeBuffers()
{
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
    mallopt(M_TOP_PAD, 16 << 20);
#endif
}

std::string FailureMessage(const CLI::App*, const CLI::Error& in_Error)
{
    return std::string("zotambrel: error: ") + zotambrel::Printable(in_Error.what()) +
           "\nRun with --help for more information.\n";
}
} // namespace

namespace zotambrel
{
void RunWhenChosen(CLI::App& io_Command, CommandRun& out_Chosen, CommandRun in_Run)
{
    // Parsing only stores the work; main calls it once parsing is over, so its exceptions meet
    // main's second try block. out_Chosen is held by reference and must outlive the parse.
    io_Command.callback([&out_Chosen, Run = std::move(in_Run)] { out_Chosen = Run; });
}
} // namespace zotambrel

int main(int argc, char** argv)
{
    KeepLargeBuffers();
    CLI::App App{"zotambrel: render audio through the ZoTambrel modal-synthesis effect"};
    App.name("zotambrel");
    App.set_version_flag("--version", "zotambrel " ZOTAMBREL_VERSION);
    App.require_subcommand(1);
    App.failure_message(FailureMessage);
    zotambrel::CommandRun Chosen;
    for (AddCommandFn pfnAdd : g_aCommands)
        pfnAdd(App, Chosen);
    for (CLI::App* pCommand : App.get_subcommands({}))
        pCommand->failure_message(FailureMessage);

    if (argc <= 1)
    {
        printf("%s", App.help().c_str());
        return zotambrel::FinishStandardOutput(0);
    }
    try
    {
        App.parse(argc, argv);
    }
    catch (const CLI::ParseError& e)
    {
        const int iCode = App.exit(e);
        return iCode == 0 ? zotambrel::FinishStandardOutput(0) : 2;
    }

    try
    {
        if (Chosen)
            return zotambrel::FinishStandardOutput(Chosen());
    }
    catch (const zotambrel::CUsageError& e)
    {
        zotambrel::Fail(e.what());
        fprintf(stderr, "Run with --help for more information.\n");
        return 2;
    }
    catch (const std::exception& e)
    {
        return zotambrel::Fail(e.what());
    }
    return 2;
}
