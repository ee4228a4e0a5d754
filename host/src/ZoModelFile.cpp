#include <ZoHost/ZoModelFile.h>
#include <ZoHost/ZoTempOutput.h>

#include <cctype>

namespace ZoHost
{
namespace
{
// A JSON model of 65535 modes is a few MiB; refuse anything far larger
// rather than reading a device or a stray huge file into memory.
const size_t MODEL_FILE_LIMIT = 64u << 20;
} // namespace

ModelForm FormFromPath(const std::string& in_Path)
{
    if (in_Path.size() < 5)
        return ModelForm::RAW;
    std::string Ext = in_Path.substr(in_Path.size() - 5);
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
    if (FormFromPath(in_Path) == ModelForm::JSON)
    {
        if (ParseModelJson(Data, out_File, Why))
            return true;
        out_Error = in_Path + ": " + Why;
        return false;
    }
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

bool SaveModelFile(const std::string& in_Path, const ModelFile& in_File, ModelForm in_eForm,
                   std::string& out_Error)
{
    if (in_eForm == ModelForm::JSON)
    {
        std::string Text, Why;
        if (!FormatModelJson(in_File, Text, Why))
        {
            out_Error = in_Path + ": cannot write as JSON: " + Why;
            return false;
        }
        return WriteFileAtomically(in_Path, Text.data(), Text.size(), out_Error);
    }
    if (in_File.Model.Modes.size() > ZO_MAX_MODES)
    {
        out_Error = in_Path + ": more than 65535 modes";
        return false;
    }
    const std::vector<uint8_t> Block = BuildParamsBlock(in_File.Values, in_File.Model);
    return WriteFileAtomically(in_Path, Block.data(), Block.size(), out_Error);
}
} // namespace ZoHost
