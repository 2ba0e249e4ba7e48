// An RGB colour-wheel position with a master, interpreted per control mode.
//
// Mode constants (identity, channel range, master range, ranged/normalized master):
//   Unassigned (-1): 1, 0..1,      0..1,      x,            x
//   Lift (0):        0, -1.5..1.5, -1..1,     2x - 1,       (x + 1) / 2
//   Gamma (1), Gain (2): 1, 0.01..5, 0.01..5, 2^(2x) - 1,   ln(x + 1) / ln 4
// Any other mode value: 1, 0..1, 0..1 and identity master mappings.
#pragma once

#include "Shared/Variant.h"

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace kst {

class ColorWheelValue
{
public:
    enum class ControlMode : std::int32_t
    {
        Unassigned = -1,
        Lift = 0,
        Gamma = 1,
        Gain = 2,
    };

    // All zero, mode Unassigned.
    ColorWheelValue() = default;
    // master = preferredMaster().
    ColorWheelValue(glm::vec3 rgb, ControlMode mode);
    ColorWheelValue(glm::vec3 rgb, float master, ControlMode mode);

    static ColorWheelValue fromRgb(glm::vec3 rgb, ControlMode mode) { return {rgb, mode}; }
    static ColorWheelValue fromRgb(glm::vec3 rgb, float master, ControlMode mode)
    {
        return {rgb, master, mode};
    }
    // r, g, b and master all identityForMode(mode).
    static ColorWheelValue identity(ControlMode mode);

    static float identityForMode(ControlMode mode);
    static float minForMode(ControlMode mode);
    static float maxForMode(ControlMode mode);
    static float minMasterForMode(ControlMode mode);
    static float maxMasterForMode(ControlMode mode);
    static float rangedMaster(float x, ControlMode mode);
    static float normalizedMaster(float x, ControlMode mode);

    // std::midpoint of the smallest and largest of r, g, b.
    float preferredMaster() const;

    // Setters of r, g, b reset master to preferredMaster(); setMaster stores only the master.
    void setRed(float v);
    void setGreen(float v);
    void setBlue(float v);
    void set(glm::vec3 rgb);
    void setMaster(float v) { master_ = v; }

    float red() const { return r_; }
    float green() const { return g_; }
    float blue() const { return b_; }
    float master() const { return master_; }
    ControlMode controlMode() const { return mode_; }
    glm::vec3 displayRGB() const { return {r_, g_, b_}; }

    // Gamma/Gain: clamp(v / max(master, 0.001) * 0.5, 0, 1); Lift: clamp(v - master + 0.5, 0, 1);
    // Unassigned: v - master; other modes: v.
    float normalizedValue(float v) const;
    float normalizedRedComponent() const { return normalizedValue(r_); }
    float normalizedGreenComponent() const { return normalizedValue(g_); }
    float normalizedBlueComponent() const { return normalizedValue(b_); }
    glm::vec3 normalizedColor() const;
    float normalizedMasterComponent() const { return normalizedMaster(master_, mode_); }

    // Inverse of the normalized form. Lift: master 2nm - 1, channels clamp(n + master - 0.5, -2, 2);
    // Gamma/Gain: master 2^(2nm) - 1 (stored unclamped), channels clamp(n * 2 max(master, 0.001),
    // 0, 10); Unassigned: master nm, channels n + nm; other modes: master nm, channels n.
    static ColorWheelValue fromNormalized(glm::vec3 n, float nm, ControlMode mode);

    // Re-expresses the wheel around master x, keeping the normalized colour and the mode.
    void setPreferredMaster(float x);

    // Wheel position from an angle in degrees and a radius in 0..1 (non-finite input reads as 0).
    static ColorWheelValue fromPolar(float angleDegrees, float radius, float master, ControlMode mode);
    // Wheel position from a point of the unit square (centre 0.5, 0.5).
    static ColorWheelValue fromPoint(glm::vec2 p, float master, ControlMode mode);

    // Point of the unit square for the normalized colour (hue as angle, sqrt(saturation) as
    // distance). Channels outside 0..1 or NaN are clamped (NaN to 0) before the HSL conversion.
    glm::vec2 cartCoords() const;
    glm::vec2 normalizedCartCoordinate() const { return cartCoords(); }
    // (squared radius, angle in radians) of cartCoords() around the centre.
    glm::vec2 normalizedPolarCoordinate() const;

    // Lift: r = g = b = 0; Gamma/Gain: r = g = b = 1; Unassigned: always; other modes: never.
    bool isIdentity() const;

    // Channels to the mode's channel range, master to its master range (NaN stays NaN).
    void clampToRange();

    // r, g, b become the weighted (or plain) means, master their preferredMaster(), mode that of
    // the last element. Hard assertions: weights empty or as long as values; values not empty.
    void initAvgFromArray(const std::vector<ColorWheelValue>& cwvs, const std::vector<double>& cwws);

    std::size_t hash() const;

    friend bool operator==(const ColorWheelValue&, const ColorWheelValue&) = default;

private:
    float r_ = 0;
    float g_ = 0;
    float b_ = 0;
    float master_ = 0;
    ControlMode mode_ = ControlMode::Unassigned;
};

// Keys "r", "g", "b", "m" (master), all doubles. Reading: r, g, b required, m optional (absent:
// preferredMaster()); the mode is not stored and reads as Unassigned.
Dictionary ToDictionary(const ColorWheelValue& v);
template <>
std::optional<ColorWheelValue> FromDictionary<ColorWheelValue>(const Dictionary& d);
DValue ToDValue(const ColorWheelValue& v);
template <>
std::optional<ColorWheelValue> FromDValue<ColorWheelValue>(const DValue& v);

} // namespace kst

template <>
struct std::hash<kst::ColorWheelValue>
{
    std::size_t operator()(const kst::ColorWheelValue& v) const noexcept { return v.hash(); }
};
