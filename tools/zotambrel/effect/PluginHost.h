// The host side of the effect: loads the shared library and finds the effect
// in its registration list; ZoHost's effect voice plays it.
#pragma once

#include <ZO/SoundEngine/Common/IZoPlugin.h>
#include <ZoHost/ZoEffectVoice.h>
#include <ZoHost/ZoParamBlock.h>
#include <ZoHost/ZoPluginLoader.h>
#include <ZoModalSynth.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zotambrel
{
// The folder of the running program.
std::string ExecutableFolder();

// The library beside the program: the build tree's, then an installed one.
std::vector<std::string> DefaultPluginPaths();

// Opens in_Path, or the first default that exists when it is empty, and
// finds the effect's record. out_pOpened, when given, gets the path opened.
bool LoadEffectLibrary(const std::string& in_Path, ZoHost::CZoPluginLibrary& io_Library,
                       const ZoRegistrationRecord*& out_pRecord, std::string& out_Error,
                       std::string* out_pOpened = nullptr);

using ParamChange = ZoHost::ZoParamChange;
using ZoHost::ApplyChanges;

// The effect's plug-in info, read from an instance initialised on a default
// node.
bool QueryPluginInfo(const ZoRegistrationRecord& in_Record, ZoPluginInfo& out_Info,
                     std::string& out_Error);
} // namespace zotambrel
