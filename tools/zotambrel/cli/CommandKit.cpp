/*
 * Gives commands their messages on standard error and the options they share. Fail and Warn both
 * pass through Say, which escapes the text with Printable, so a caller may hand over raw file
 * names. Printable and IsUtf8 judge bytes by the same Utf8Length, but only Printable turns control
 * characters away.
 */
#include "cli/CommandKit.h"
#include "cli/Options.h"

#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace zotambrel
{
namespace
{
void Say(const char* in_pKind, const std::string& in_Message)
{
    fprintf(stderr, "zotambrel: %s: %s\n", in_pKind, Printable(in_Message).c_str());
}

// Length of the UTF-8 sequence that starts at in_uAt, or 0 when it is none
// (overlong forms, surrogates and code points past U+10FFFF included).
size_t Utf8Length(const std::string& in_Text, size_t in_uAt)
{
    const auto Byte = [&](size_t i) { return static_cast<unsigned char>(in_Text[i]); };
    const unsigned char c = Byte(in_uAt);
    size_t uLength = 0;
    unsigned char uLow = 0x80, uHigh = 0xBF; // the second byte's range
    // C0 and C1 could only start overlong forms and F5 upwards would pass U+10FFFF, so these
    // leads, like stray continuation bytes, keep length 0.
    if (c >= 0xC2 && c <= 0xDF)
        uLength = 2;
    else if (c >= 0xE0 && c <= 0xEF)
    {
        uLength = 3;
        // After E0 a second byte below A0 would be an overlong form; after ED one above 9F would
        // be a surrogate.
        uLow = c == 0xE0 ? 0xA0 : 0x80;
        uHigh = c == 0xED ? 0x9F : 0xBF;
    }
    else if (c >= 0xF0 && c <= 0xF4)
    {
        uLength = 4;
        // After F0 a second byte below 90 would be overlong; after F4 one above 8F would pass
        // U+10FFFF.
        uLow = c == 0xF0 ? 0x90 : 0x80;
        uHigh = c == 0xF4 ? 0x8F : 0xBF;
    }
    // Has to come before the second byte is read, as the text may end within a sequence.
    if (uLength == 0 || in_uAt + uLength > in_Text.size())
        return 0;
    if (Byte(in_uAt + 1) < uLow || Byte(in_uAt + 1) > uHigh)
        return 0;
    for (size_t i = 2; i < uLength; ++i)
        if (Byte(in_uAt + i) < 0x80 || Byte(in_uAt + i) > 0xBF)
            return 0;
    return uLength;
}
} // namespace

int Fail(const std::string& in_Message)
{
    Say("error", in_Message);
    return 1;
}

void Warn(const std::string& in_Message) { Say("warning", in_Message); }

int FinishStandardOutput(int in_iExitCode)
{
    // fflush brings out a failure on text still in the buffer, ferror one from an earlier write.
    // The check therefore belongs after the last print.
    if (fflush(stdout) == 0 && !ferror(stdout))
        return in_iExitCode;
    const std::string Why = errno ? std::strerror(errno) : "write error";
    Fail("standard output: cannot write what was printed: " + Why);
    return 1;
}

std::string Formatted(const char* in_pFormat, ...)
{
    va_list Args;
    va_start(Args, in_pFormat);
    va_list Again;
    // The measuring call uses up Args, so the writing call needs a copy made beforehand.
    va_copy(Again, Args);
    const int iLength = vsnprintf(nullptr, 0, in_pFormat, Args);
    va_end(Args);
    // A format error gives a negative length and thus an empty string.
    std::string Text(iLength > 0 ? static_cast<size_t>(iLength) : 0, '\0');
    // The extra byte is the string's own terminator: for "ab" the size is 2 and vsnprintf may
    // write 3.
    if (iLength > 0)
        vsnprintf(Text.data(), Text.size() + 1, in_pFormat, Again);
    va_end(Again);
    return Text;
}

std::string Printable(const std::string& in_Text)
{
    std::string Text;
    Text.reserve(in_Text.size());
    for (size_t i = 0; i < in_Text.size();)
    {
        const unsigned char c = static_cast<unsigned char>(in_Text[i]);
        // A backslash passes unchanged, so text that was already escaped comes out the same when
        // Say escapes it again.
        if (c >= 0x20 && c < 0x7F)
        {
            Text += static_cast<char>(c);
            ++i;
            continue;
        }
        const size_t uLength = c >= 0x80 ? Utf8Length(in_Text, i) : 0;
        // C1 controls (U+0080 to U+009F) act on terminals as ESC sequences do.
        const bool bC1 =
            uLength == 2 && c == 0xC2 && static_cast<unsigned char>(in_Text[i + 1]) < 0xA0;
        if (uLength > 0 && !bC1)
        {
            Text.append(in_Text, i, uLength);
            i += uLength;
            continue;
        }
        switch (c)
        {
        case '\n':
            Text += "\\n";
            break;
        case '\t':
            Text += "\\t";
            break;
        case '\r':
            Text += "\\r";
            break;
        default:
            Text += Formatted("\\x%02x", c);
        }
        // An escape covers one byte and the scan goes on at the next: the C1 control C2 9B becomes
        // \xc2 and then, as 9B starts no sequence, \x9b.
        ++i;
    }
    return Text;
}

bool IsUtf8(const std::string& in_Text)
{
    for (size_t i = 0; i < in_Text.size();)
    {
        const size_t uLength =
            static_cast<unsigned char>(in_Text[i]) < 0x80 ? 1 : Utf8Length(in_Text, i);
        if (uLength == 0)
            return false;
        i += uLength;
    }
    return true;
}

void AddForceOption(CLI::App& io_Command, bool& out_bForce, const std::string& in_What)
{
    io_Command.add_flag("-f,--force", out_bForce, in_What);
}

void AddQuietOption(CLI::App& io_Command, bool& out_bQuiet)
{
    io_Command.add_flag("-q,--quiet", out_bQuiet, "no summary and no progress bar");
}

void AddPluginOption(CLI::App& io_Command, std::string& out_Plugin)
{
    io_Command
        .add_option("--plugin", out_Plugin,
                    "path of libZoTambrel.so (default: the one built or installed beside the "
                    "program)")
        ->check(NonEmpty());
}

void AddPictureSizeOption(CLI::App& io_Command, const std::string& in_Name,
                          const std::string& in_What, zoplot::Size& out_Size)
{
    // Serves the default shown in the help; out_Size is written only when the option is given.
    const zoplot::Size Default;
    // The setter dereferences the parsed size without a test because CLI11 runs the check below
    // first and refuses text that does not parse.
    io_Command
        .add_option_function<std::string>(
            in_Name,
            [&out_Size](const std::string& in_Text) { out_Size = *zoplot::parse_size(in_Text); },
            in_What)
        ->type_name("WxH")
        ->default_str(std::to_string(Default.width) + "x" + std::to_string(Default.height))
        ->check(CLI::Validator(
            [](std::string& io_Text) -> std::string
            {
                // An empty string tells CLI11 that the value is accepted; other text is the error
                // it shows.
                return zoplot::parse_size(io_Text)
                           ? ""
                           : "'" + io_Text + "' is not WxH, each 100 to 10000 pixels";
            },
            ""));
}
} // namespace zotambrel
