// The commands of zotambrel. Each command file adds its subcommand to the
// command line and says what runs when the user picks it; main.cpp lists
// them, one line each. A run returns the exit code: 0 done, 1 failed; a
// usage error found after parsing throws CUsageError (exit 2).
#pragma once

#include <functional>
#include <stdexcept>
#include <string>

namespace CLI
{
class App;
}

namespace zotambrel
{
class CUsageError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

using CommandRun = std::function<int()>;

// Makes io_Command, once chosen on the command line, set out_Chosen to
// in_Run; options bound to it are parsed by then.
void RunWhenChosen(CLI::App& io_Command, CommandRun& out_Chosen, CommandRun in_Run);

// One per command file: adds the command(s) to io_App.
void AddRenderCommand(CLI::App& io_App, CommandRun& out_Chosen);
void AddDemoCommand(CLI::App& io_App, CommandRun& out_Chosen);
void AddInfoCommand(CLI::App& io_App, CommandRun& out_Chosen);
void AddModelCommand(CLI::App& io_App, CommandRun& out_Chosen);
// model new, under the model command.
void AddModelNewCommand(CLI::App& io_Model, CommandRun& out_Chosen);
void AddExciterCommand(CLI::App& io_App, CommandRun& out_Chosen);
void AddBatchCommand(CLI::App& io_App, CommandRun& out_Chosen);
void AddPlotCommand(CLI::App& io_App, CommandRun& out_Chosen);
void AddLv2PresetCommand(CLI::App& io_App, CommandRun& out_Chosen);
void AddAnalyzeCommand(CLI::App& io_App, CommandRun& out_Chosen);
} // namespace zotambrel
