// The models that come with the program: the examples and the physics
// presets, in share/zotambrel/models beside the program's folder (of the
// build tree or the installed tree). `-m NAME` finds one by its name.
#pragma once

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

namespace zotambrel
{
// The folder of the bundled models beside the program; empty when there is
// none.
std::string BundledModelFolder();

// in_Model itself when it names a file or looks like a path (it has a "/"
// or an extension, or is "-"); else the bundled model of that name when
// there is one; else in_Model, for the loader's message.
std::string ModelPath(const std::string& in_Model);

// A model option's value through ModelPath, as the option is parsed.
CLI::Validator BundledModel();

// The names of the bundled models, sorted.
std::vector<std::string> BundledModelNames();
} // namespace zotambrel
