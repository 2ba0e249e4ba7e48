// CDL grading value (printer-lights offset, lift/gamma/gain wheels, temperature, saturation,
// contrast, pivot), its slope/offset/power reduction and a 3D LUT baker.
#pragma once

#include "Shared/ColorWheelValue.h"
#include "Shared/PrinterLightsValue.h"
#include "Shared/Variant.h"

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kst {

struct SOPValue;

struct CDLValue
{
    using ControlMode = ColorWheelValue::ControlMode;

    std::string name; // carried along; never compared, hashed or serialised
    PrinterLightsValue plo;
    ColorWheelValue lift = ColorWheelValue::identity(ControlMode::Lift);
    ColorWheelValue gamma = ColorWheelValue::identity(ControlMode::Gamma);
    ColorWheelValue gain = ColorWheelValue::identity(ControlMode::Gain);
    double temp = 0; // -1500..1500
    double sat = 1;  // 0..2
    double con = 1;  // 0..2
    double piv = 0.4; // 0..1
    std::int64_t reserved = 0; // always 0

    // The default value is the identity.
    static CDLValue identity() { return {}; }

    // Identity wheels, zero offset, sat 1, con 1, piv 0.4, temp 0.
    bool isIdentityCDL() const;
    // lift r, g, b 0 and gamma, gain r, g, b 1 (masters ignored).
    bool isIdentityLGG() const;
    bool isIdentityPL() const { return plo.isZero(); }
    bool isPLOnly() const { return !plo.isZero() && isIdentityLGG(); }

    // Itself when the offset is zero, con 1 and temp 0; otherwise the LGG form of its SOP.
    CDLValue lggOnlyCDL() const;
    // Itself when isPLOnly(); otherwise the printer-lights form of its SOP.
    CDLValue printerLightsOnlyCDL() const;
    SOPValue sopValue() const;

    // temp, sat, con, piv to their ranges, then the offset and the wheels (NaN stays NaN).
    void clampToRange();

    // plo.l, the six channels, each wheel's hash, temp, sat, con, piv.
    std::size_t hash() const;

    // Exact comparison of plo, the wheels (r, g, b, master, mode), temp, sat, con, piv.
    friend bool operator==(const CDLValue& a, const CDLValue& b);
};

// twelve 32-bit words: slope r, g, b, spare; offset r, g, b, spare; power r, g, b, saturation.
struct SOPValueStruct
{
    float slope[3] = {1, 1, 1};
    float slopeSpare = 0;
    float offset[3] = {0, 0, 0};
    float offsetSpare = 0;
    float power[3] = {1, 1, 1};
    float saturation = 1;
};
static_assert(sizeof(SOPValueStruct) == 48);

struct SOPValue
{
    glm::vec3 slope{1.0f};
    glm::vec3 offset{0.0f};
    glm::vec3 power{1.0f};
    float saturation = 1;

    // slope = (1 - lift) gain, offset = lift gain + plo colour, power = 1 / gamma, then the
    // temperature and contrast steps.
    static SOPValue fromCDLValue(const CDLValue& v);
    // Older reduction: the offset colour is added to lift before the slope; no temperature step.
    static SOPValue fromLegacyCDLValue(const CDLValue& v);

    CDLValue lggOnlyCDL() const;
    CDLValue printerLightsOnlyCDL() const;
    CDLValue printerLightsPreferredCDL() const;
    SOPValueStruct toSOPValueStruct() const;

    friend bool operator==(const SOPValue&, const SOPValue&) = default;
};

// n^3 RGBA entries (red index fastest, then green, then blue), alpha 1, every channel in 0..1.
// n >= 2 (hard assertion).
std::vector<glm::vec4> GenerateLUT(const CDLValue& v, int n);

// Keys "plo", "lift", "gamma", "gain" (dictionaries), "temp", "sat", "con", "piv" (doubles);
// all eight required on reading. The wheels take modes Lift, Gamma, Gain; the name reads empty.
Dictionary ToDictionary(const CDLValue& v);
template <>
std::optional<CDLValue> FromDictionary<CDLValue>(const Dictionary& d);
DValue ToDValue(const CDLValue& v);
template <>
std::optional<CDLValue> FromDValue<CDLValue>(const DValue& v);

} // namespace kst

template <>
struct std::hash<kst::CDLValue>
{
    std::size_t operator()(const kst::CDLValue& v) const noexcept { return v.hash(); }
};
