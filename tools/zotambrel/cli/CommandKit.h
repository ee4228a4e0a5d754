// What every command shares: its messages, the options that mean the same
// in each, and the checks of its files made before any work starts.
#pragma once

#include <ZoPlot/Canvas.h>

#include <string>
#include <vector>

namespace CLI
{
class App;
}

namespace zotambrel
{
// "zotambrel: error: MESSAGE" on standard error; returns 1, the exit code of
// a failed run, for `return Fail(Error);`.
int Fail(const std::string& in_Message);
// "zotambrel: warning: MESSAGE" on standard error.
void Warn(const std::string& in_Message);
// in_iExitCode, or 1 with a message when what the command printed to
// standard output could not all be written (a full disk, a closed pipe).
int FinishStandardOutput(int in_iExitCode);
// printf into a string, for messages.
std::string Formatted(const char* in_pFormat, ...) __attribute__((format(printf, 1, 2)));

// Text that came from a file or a command line, safe to print: control
// characters and bytes that are no UTF-8 become escapes (\n, \x1b), so a
// file cannot drive the terminal.
std::string Printable(const std::string& in_Text);

// True when in_Text is valid UTF-8 (plain ASCII included).
bool IsUtf8(const std::string& in_Text);

// -f,--force: by default, replace an output file even when it is
// write-protected.
void AddForceOption(CLI::App& io_Command, bool& out_bForce,
                    const std::string& in_What = "replace an output file even when it is "
                                                 "write-protected");
// -q,--quiet: no summary and no progress bar.
void AddQuietOption(CLI::App& io_Command, bool& out_bQuiet);
// --plugin PATH: the libZoTambrel.so to load instead of the default one.
void AddPluginOption(CLI::App& io_Command, std::string& out_Plugin);
// A picture size option (--size, --report-size) as WxH pixels; its default
// is zoplot::Size's.
void AddPictureSizeOption(CLI::App& io_Command, const std::string& in_Name,
                          const std::string& in_What, zoplot::Size& out_Size);

// A file a command reads or writes, as the user named it ("-" for standard
// input or output; empty: not given, ignored), and what it is to the
// command ("the input", "the exciter"), for messages.
struct CommandFile
{
    std::string Role;
    std::string Path;
};

// Throws CUsageError before any work when an output is one file with an
// input or with another output: the same device and inode, or, for a file
// that does not exist yet, the same path once symbolic links, "." and ".."
// are resolved. Standard input and output count as the files they are
// redirected to; two inputs from standard input or two outputs to standard
// output are refused. Devices (/dev/null) may be named more than once.
void CheckFiles(const std::vector<CommandFile>& in_Reads,
                const std::vector<CommandFile>& in_Writes);

// Throws CUsageError when in_Path is "-" and standard output is a terminal,
// which binary data (in_What: "the audio") would fill with noise.
void RefuseTerminalOutput(const std::string& in_Path, const std::string& in_What);
// The same for standard input, which the user would have to type.
void RefuseTerminalInput(const std::string& in_Path, const std::string& in_What);
} // namespace zotambrel
