#pragma once

// The chain's library LUT stages, in the order the chain applies them, with the facts that are
// each stage's own: its name, its library category, its table kind, the parameters that drive it
// and its members in the effect's records. The loops over stages (the precomputation, the GPU
// dispatch's bindings) derive from this table; the records themselves (PluginParams,
// RenderParams, the kernel block) stay as the effect defines them.
//
// The gamut-limit curves and the zones LUT come from the resource archive, not the library, and
// are not stages of this table.

#include <array>
#include <cstdint>
#include <string>

#include "lutlib/Categories.h"
#include "lutlib/ParamLayout.h"
#include "pipeline/PluginParams.h"
#include "pipeline/RenderParams.h"

namespace tw {

enum class TableKind { Lut1D, Lut3D };

// What the stage's switch (PluginParams' enabled flag) turns off.
enum class StageSwitch {
    None,               // no switch: a selected entry always applies
    TableAndIntensity,  // off: no table and intensity 0
    Table,              // off: no table; the intensity is copied whatever the switch
};

struct LutStage {
    const char* name;
    const char* category;  // the library category its popup lists
    TableKind kind;
    ParamIndex popup;
    ParamIndex intensityParam;  // kParamProfilesTopic (no parameter) for stages without one
    std::string PluginParams::*file;
    bool PluginParams::*enabled;       // nullptr without a switch
    float PluginParams::*intensity;    // nullptr without an intensity
    StageSwitch stageSwitch;
    const float* RenderParams::*table;
    std::uint32_t RenderParams::*size;
    float RenderParams::*renderIntensity;  // nullptr without an intensity
};

inline constexpr std::array<LutStage, 6> kLutStages = {{
    {"Input Profile", kIdtCategory, TableKind::Lut3D, kParamInputProfile, kParamProfilesTopic, &PluginParams::idtFile,
     nullptr, nullptr, StageSwitch::None, &RenderParams::idtLUT, &RenderParams::idtSize, nullptr},
    {"Contrast", kContrastCategory, TableKind::Lut1D, kParamContrastOption, kParamContrastIntensity,
     &PluginParams::contrastFile, &PluginParams::contrastEnabled, &PluginParams::contrastIntensity,
     StageSwitch::TableAndIntensity, &RenderParams::contrastLUT, &RenderParams::contrastSize,
     &RenderParams::contrastIntensity},
    {"Negative", kNegativeOptionsCategory, TableKind::Lut3D, kParamNegative, kParamNegativeIntensity,
     &PluginParams::negativeFile, &PluginParams::negativeEnabled, &PluginParams::negativeIntensity,
     StageSwitch::TableAndIntensity, &RenderParams::negativeLUT, &RenderParams::negativeSize,
     &RenderParams::negativeIntensity},
    {"Print", kPrintCategory, TableKind::Lut3D, kParamPrintStock, kParamPrintIntensity, &PluginParams::printFile,
     &PluginParams::printEnabled, &PluginParams::printIntensity, StageSwitch::TableAndIntensity,
     &RenderParams::printLUT, &RenderParams::printSize, &RenderParams::printIntensity},
    {"Post Processing", kPostProcessCategory, TableKind::Lut3D, kParamPostOptions, kParamPostIntensity,
     &PluginParams::postFile, &PluginParams::postEnabled, &PluginParams::postIntensity, StageSwitch::Table,
     &RenderParams::postLUT, &RenderParams::postSize, &RenderParams::postIntensity},
    {"Output Profile", kOdtCategory, TableKind::Lut3D, kParamOutputProfile, kParamProfilesTopic,
     &PluginParams::odtFile, nullptr, nullptr, StageSwitch::None, &RenderParams::odtLUT, &RenderParams::odtSize,
     nullptr},
}};

// Floats of a table of `size` points (per axis for 3D tables), three per entry.
constexpr std::uint64_t tableFloats(TableKind kind, std::uint32_t size)
{
    const std::uint64_t n = size;
    return 3 * (kind == TableKind::Lut3D ? n * n * n : n);
}

}  // namespace tw
