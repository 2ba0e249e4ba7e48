// The look parameter record: every grading parameter of one look as a look document stores it.
#pragma once

#include "Shared/CDLValue.h"
#include "Shared/PrinterLightsValue.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace kst {

// A library LUT stage: the UID of the look document whose LUT it uses and its mix (0..1).
struct LUTStage
{
    bool enabled = false;
    std::optional<std::string> uid;
    double mix = 0.5;

    friend bool operator==(const LUTStage&, const LUTStage&) = default;
};

// A lift, gamma or gain trim: six colour channels (and an unstored master light l) plus a master
// in -1..1.
struct TrimGroup
{
    PrinterLightsValue channels;
    double master = 0;

    friend bool operator==(const TrimGroup&, const TrimGroup&) = default;
};

// Subtractive colour densities, each 0.5..1.5 (neutral 1).
struct SubtractiveValue
{
    double cyan = 1;
    double magenta = 1;
    double yellow = 1;

    friend bool operator==(const SubtractiveValue&, const SubtractiveValue&) = default;
};

// 37 consecutive 32-bit words: the baked CDL's SOP, then the scalar controls (doubles narrowed to
// float, switches as 0/1 integers).
struct TWParamsStruct
{
    SOPValueStruct sop;            // words 1..12
    float subtractiveCyan = 1;     // 13
    float subtractiveMagenta = 1;  // 14
    float subtractiveYellow = 1;   // 15
    float one = 1;                 // 16, always 1.0
    std::int32_t subtractiveEnabled = 0;
    std::int32_t preProcessEnabled = 0;
    float preProcessMix = 1;
    std::int32_t temperatureEnabled = 0;
    float temperature = 0;
    std::int32_t pushPullEnabled = 0;
    float pushPull = 1;
    std::int32_t saturationEnabled = 0;
    float saturation = 0;          // 0 unless saturationEnabled
    std::int32_t negativeEnabled = 0;
    float negativeMix = 0.5f;
    std::int32_t crunchEnabled = 0;
    float crunch = 0;
    std::int32_t printContrastEnabled = 0;
    float printContrastMix = 0.5f;
    std::int32_t printEnabled = 0;
    float printMix = 0.5f;
    std::int32_t postProcessEnabled = 0;
    float postProcessMix = 0.5f;
    std::int32_t globalBlendEnabled = 0;
    float globalBlend = 1;         // 37
};
static_assert(sizeof(TWParamsStruct) == 37 * 4);

struct TWParams
{
    LUTStage preProcess{false, std::nullopt, 1.0};
    bool crunchEnabled = false;
    double crunch = 0;
    bool printerLightsEnabled = false;
    bool lggEnabled = false;
    bool cdlContrastEnabled = false;
    bool cdlPivotEnabled = false;
    TrimGroup lift;
    TrimGroup gamma;
    TrimGroup gain;
    CDLValue cdl = CDLValue::identity();
    bool temperatureEnabled = false;
    double temperature = 0;
    bool pushPullEnabled = false;
    double pushPull = 1;
    bool subtractiveEnabled = false;
    SubtractiveValue subtractive;
    bool saturationEnabled = false;
    double saturation = 0;
    LUTStage negative;
    LUTStage printContrast;
    LUTStage print;
    LUTStage postProcess;
    bool globalBlendEnabled = false;
    double globalBlend = 1;

    // Every member exactly, in declaration order (NaN is unequal to itself; the CDL's name is not
    // compared).
    bool operator==(const TWParams& o) const;

    // Forces every ranged member into its range with std::clamp (NaN stays NaN).
    void clampToRange();

    // Equal to a default-constructed record.
    bool isIdentity() const;

    std::size_t hash() const;

    TWParamsStruct toTWParamsStruct() const;
};

// Folds the switches and trim groups into one CDLValue (temp, sat and name from p.cdl).
CDLValue bakeCDL(const TWParams& p);

} // namespace kst

template <>
struct std::hash<kst::TWParams>
{
    std::size_t operator()(const kst::TWParams& p) const noexcept { return p.hash(); }
};
