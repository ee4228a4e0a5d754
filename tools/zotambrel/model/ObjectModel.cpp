#include "model/ObjectModel.h"

#include <ZoObjects/Strike.h>
#include <ZoUnits/Units.h>

#include <cmath>
#include <cstdio>

namespace zotambrel
{
namespace
{
// A mode driven by one full-scale sample rings at 10^(-level/20), and all
// modes start in phase. This level puts the peak of a medium strike at
// 48 kHz within some 10 dB of -12 dBFS whatever the count (measured over the
// four shapes).
double ObjectLevelDb(size_t in_uModes)
{
    const double dLevel = zounits::db_from_gain(12.0 * static_cast<double>(in_uModes));
    return std::round(dLevel * 10.0) / 10.0;
}

std::string Hz(double in_dHz)
{
    char aText[32];
    if (in_dHz >= 1000.0)
        snprintf(aText, sizeof(aText), "%.3g kHz", in_dHz / 1000.0);
    else
        snprintf(aText, sizeof(aText), "%.3g Hz", in_dHz);
    return aText;
}
} // namespace

ZoHost::ModelFile ObjectModelFile(const zoobjects::ObjectParams& in_Params)
{
    ZoHost::ModelFile File;
    File.Description = zoobjects::describe(in_Params);
    for (const zoobjects::ObjectMode& rMode : zoobjects::object_modes(in_Params))
        File.Model.Modes.push_back(
            {static_cast<float>(rMode.freq_hz), 0.0f, static_cast<float>(rMode.bw_hz)});
    File.Model.fLevel = static_cast<float>(ObjectLevelDb(File.Model.Modes.size()));
    // The strike is the force on the object, not a sound of its own.
    File.Values.fDirectLevel = -96.3f;
    // A little of what tells two strikes of one object apart: a few cents,
    // a tenth of the decay, a dB between neighbours.
    File.Values.fFreqRandom = 0.5f;
    File.Values.fBWRandom = 10.0f;
    File.Values.fMagRandom = 1.0f;
    return File;
}

std::string ObjectModelSummary(const ZoHost::ModelFile& in_File)
{
    const std::vector<ZoHost::ZoModeTriple>& rModes = in_File.Model.Modes;
    double dLow = INFINITY, dHigh = 0.0, dLowBw = 0.0;
    for (const ZoHost::ZoModeTriple& rMode : rModes)
    {
        if (rMode.fFreq < dLow)
        {
            dLow = rMode.fFreq;
            dLowBw = rMode.fBW;
        }
        dHigh = std::fmax(dHigh, static_cast<double>(rMode.fFreq));
    }
    const double dT60 = zounits::t60_from_bandwidth(dLowBw);
    char aText[160];
    snprintf(aText, sizeof(aText), "%s: %zu modes, %s to %s, the lowest ringing %.3g s (T60)",
             in_File.Description.c_str(), rModes.size(), Hz(dLow).c_str(), Hz(dHigh).c_str(), dT60);
    return aText;
}

std::string MaterialNames()
{
    std::string Names;
    for (const zoobjects::Material& rMaterial : zoobjects::materials())
        Names += (Names.empty() ? "" : ", ") + rMaterial.name;
    return Names;
}

std::vector<float> DefaultStrikeSamples(uint32_t in_uSampleRate)
{
    zoobjects::StrikeParams Params;
    Params.sample_rate = in_uSampleRate;
    zoobjects::mallet_contact_ms("medium", Params.contact_ms);
    return zoobjects::strike_signal(Params);
}
} // namespace zotambrel
