// Model files in their two forms: JSON for people, and the raw parameter
// block that an authoring tool exports and the effect's Init takes.
#pragma once

#include <ZoHost/ZoTempOutput.h>

#include <ZoHost/ZoParamBlock.h>

#include <string>

namespace ZoHost
{
struct ModelFile
{
    ZoUserValues Values; // defaults equal the node's defaults
    ZoModel Model;
    std::string Description; // JSON only; a raw block carries none
};

enum class ModelForm
{
    JSON,
    RAW
};

// ".json" (any case) is JSON; every other name is a raw parameter block.
ModelForm FormFromPath(const std::string& in_Path);

// Errors name the file and say what is wrong. "-" is standard input, read
// as JSON when it starts with "{", or standard output. Saving goes through
// CTempOutput; in_bReplaceProtected replaces a write-protected file.
bool LoadModelFile(const std::string& in_Path, ModelFile& out_File, std::string& out_Error);
bool SaveModelFile(const std::string& in_Path, const ModelFile& in_File, ModelForm in_eForm,
                   std::string& out_Error, bool in_bReplaceProtected = false);
// SaveModelFile's first half for a file (not "-"): the model is written
// into io_Output beside in_Path, which the caller's Commit puts in place, so
// it can come with other outputs or not at all.
bool PrepareModelFile(const std::string& in_Path, const ModelFile& in_File, ModelForm in_eForm,
                      CTempOutput& io_Output, std::string& out_Error,
                      bool in_bReplaceProtected = false);

// The JSON form alone; errors do not name a file.
bool ParseModelJson(const std::string& in_Text, ModelFile& out_File, std::string& out_Error);
bool FormatModelJson(const ModelFile& in_File, std::string& out_Text, std::string& out_Error);

// Shortest text that reads back as the same float.
std::string FloatText(float in_fValue);
} // namespace ZoHost
