/*
 * Moves a model between a file, or the standard streams, and a ModelFile in either of its forms.
 * Loading reads everything into memory, picks the form by name or content and hands the bytes to
 * the matching parser. Saving first forms all the bytes and only then touches an output, so a
 * model that cannot be expressed never replaces a file. SaveModelFile completes the write itself,
 * while PrepareModelFile leaves the last step to the caller's Commit.
 */
#include <ZoHost/ZoModelFile.h>
#include <ZoHost/ZoTempOutput.h>

#include <cctype>
#include <cstdio>

namespace ZoHost
{
namespace
{
// A JSON model of 65535 modes is a few MiB; refuse anything far larger
// rather than reading a device or a stray huge file into memory.
const size_t MODEL_FILE_LIMIT = 64u << 20;
std::string Shown(const std::string& in_Path)
{
    return in_Path == "-" ? "standard input" : in_Path;
}

// Standard input has no name to tell the form by: JSON starts with "{".
bool IsJson(const std::string& in_Path, const std::string& in_Data)
{
    if (in_Path != "-")
        return FormFromPath(in_Path) == ModelForm::JSON;
    // Whitespace may come before the brace. Empty or blank input has no first character to test
    // and is treated as a raw block.
    const size_t uFirst = in_Data.find_first_not_of(" \t\r\n");
    return uFirst != std::string::npos && in_Data[uFirst] == '{';
}

bool WriteModel(const std::string& in_Path, const void* in_pData, size_t in_uSize,
                std::string& out_Error, bool in_bReplaceProtected)
{
    if (in_Path != "-")
        return WriteFileAtomically(in_Path, in_pData, in_uSize, out_Error, in_bReplaceProtected);
    // fwrite may only fill the stream's buffer; the flush brings out errors such as a full disk
    // while they can still be reported.
    if (fwrite(in_pData, 1, in_uSize, stdout) == in_uSize && fflush(stdout) == 0)
        return true;
    out_Error = "standard output: write error";
    return false;
}
} // namespace

ModelForm FormFromPath(const std::string& in_Path)
{
    // Five characters are needed for the extension; a shorter name would make the subtraction
    // below wrap around.
    if (in_Path.size() < 5)
        return ModelForm::RAW;
    std::string Ext = in_Path.substr(in_Path.size() - 5);
    // tolower is undefined for negative values, which a plain char can hold for bytes above 127,
    // hence the cast to unsigned char.
    for (char& c : Ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return Ext == ".json" ? ModelForm::JSON : ModelForm::RAW;
}

bool LoadModelFile(const std::string& in_Path, ModelFile& out_File, std::string& out_Error)
{
    std::string Data;
    if (!ReadWholeFile(in_Path, MODEL_FILE_LIMIT, Data, out_Error))
        return false;
    std::string Why;
    if (IsJson(in_Path, Data))
    {
        if (ParseModelJson(Data, out_File, Why))
            return true;
        out_Error = Shown(in_Path) + ": " + Why;
        return false;
    }
    // Parsed into a local, so out_File stays as it was when the block is invalid.
    ModelFile File;
    if (!ParseParamsBlock(reinterpret_cast<const uint8_t*>(Data.data()), Data.size(), File.Values,
                          File.Model, Why))
    {
        out_Error = in_Path + ": not a valid parameter block: " + Why;
        return false;
    }
    out_File = std::move(File);
    return true;
}

namespace
{
// The bytes of the model in the form asked for.
bool ModelBytes(const std::string& in_Path, const ModelFile& in_File, ModelForm in_eForm,
                std::string& out_Bytes, std::string& out_Error)
{
    if (in_eForm == ModelForm::JSON)
    {
        std::string Why;
        if (FormatModelJson(in_File, out_Bytes, Why))
            return true;
        out_Error = in_Path + ": cannot write as JSON: " + Why;
        return false;
    }
    // Checked before packing, because BuildParamsBlock reports such a model only by returning
    // nothing, which would then be written as an empty file.
    if (in_File.Model.Modes.size() > ZO_MAX_MODES)
    {
        out_Error = in_Path + ": " + TooManyModes();
        return false;
    }
    const std::vector<uint8_t> Block = BuildParamsBlock(in_File.Values, in_File.Model);
    out_Bytes.assign(Block.begin(), Block.end());
    return true;
}
} // namespace

bool SaveModelFile(const std::string& in_Path, const ModelFile& in_File, ModelForm in_eForm,
                   std::string& out_Error, bool in_bReplaceProtected)
{
    std::string Bytes;
    return ModelBytes(in_Path, in_File, in_eForm, Bytes, out_Error) &&
           WriteModel(in_Path, Bytes.data(), Bytes.size(), out_Error, in_bReplaceProtected);
}

// On success the temporary file is complete but the target is unchanged until the caller commits
// io_Output; discarding it instead leaves the target alone.
bool PrepareModelFile(const std::string& in_Path, const ModelFile& in_File, ModelForm in_eForm,
                      CTempOutput& io_Output, std::string& out_Error, bool in_bReplaceProtected)
{
    std::string Bytes;
    return ModelBytes(in_Path, in_File, in_eForm, Bytes, out_Error) &&
           io_Output.Create(in_Path, out_Error, in_bReplaceProtected) &&
           io_Output.Write(Bytes.data(), Bytes.size(), out_Error);
}
} // namespace ZoHost
