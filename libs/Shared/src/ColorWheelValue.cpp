/*
 * Stores a colour wheel as raw red, green and blue plus a master level, and converts it to and
 * from normalized colours and positions in a unit square. The mode picks the ranges, the neutral
 * value and the role of master: an added shift for lift, a scale for gamma and gain. Setting a
 * channel derives master anew, while setPreferredMaster moves the channels to follow a new master.
 * Positions pass through fromPoint, fromPolar and fromNormalized to become raw values.
 */
#include "Shared/ColorWheelValue.h"

#include "Shared/Hash.h"
#include "Util/Assert.h"
#include "Util/Color.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>

namespace kst {

namespace {

using Mode = ColorWheelValue::ControlMode;

constexpr float kLn4 = 1.3862944f; // ln 4 in single precision
constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kTwoPi = 2 * std::numbers::pi_v<float>;

bool isGammaOrGain(Mode m) { return m == Mode::Gamma || m == Mode::Gain; }

// Clamp into 0..1 with NaN read as 0, the domain RgbToHsl accepts.
float unitOrZero(float v) { return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f); }

} // namespace

ColorWheelValue::ColorWheelValue(glm::vec3 rgb, ControlMode mode)
    : r_(rgb.r), g_(rgb.g), b_(rgb.b), mode_(mode)
{
    master_ = preferredMaster();
}

// Takes master as given, so it may differ from the midpoint of the channels; rebuilt and loaded
// wheels rely on this.
ColorWheelValue::ColorWheelValue(glm::vec3 rgb, float master, ControlMode mode)
    : r_(rgb.r), g_(rgb.g), b_(rgb.b), master_(master), mode_(mode)
{
}

ColorWheelValue ColorWheelValue::identity(ControlMode mode)
{
    const float v = identityForMode(mode);
    return {glm::vec3(v), v, mode};
}

float ColorWheelValue::identityForMode(ControlMode mode) { return mode == Mode::Lift ? 0.0f : 1.0f; }

float ColorWheelValue::minForMode(ControlMode mode)
{
    if (mode == Mode::Lift)
        return -1.5f;
    // The floor above zero keeps 1 / gamma finite where a wheel is reduced to a power.
    return isGammaOrGain(mode) ? 0.01f : 0.0f;
}

float ColorWheelValue::maxForMode(ControlMode mode)
{
    if (mode == Mode::Lift)
        return 1.5f;
    return isGammaOrGain(mode) ? 5.0f : 1.0f;
}

float ColorWheelValue::minMasterForMode(ControlMode mode)
{
    // Narrower than the lift channel range by 0.5, the most a normalized colour can add to or take
    // from master.
    if (mode == Mode::Lift)
        return -1.0f;
    return isGammaOrGain(mode) ? 0.01f : 0.0f;
}

float ColorWheelValue::maxMasterForMode(ControlMode mode)
{
    if (mode == Mode::Lift)
        return 1.0f;
    return isGammaOrGain(mode) ? 5.0f : 1.0f;
}

float ColorWheelValue::rangedMaster(float x, ControlMode mode)
{
    if (mode == Mode::Lift)
        return 2 * x - 1;
    // Maps 0, 0.5 and 1 to 0, 1 and 3, which puts the neutral master at the middle of the control.
    if (isGammaOrGain(mode))
        return std::exp2(2 * x) - 1;
    return x;
}

float ColorWheelValue::normalizedMaster(float x, ControlMode mode)
{
    if (mode == Mode::Lift)
        return (x + 1) / 2;
    // Inverts 2^(2x) - 1, as 2^(2x) equals 4^x. Master 3 gives 1, but the upper limit of 5 gives
    // about 1.29, so the result can exceed 1.
    if (isGammaOrGain(mode))
        return std::log(x + 1) / kLn4;
    return x;
}

float ColorWheelValue::preferredMaster() const
{
    // Halfway between the extremes, not the mean: 0.2, 0.3 and 0.8 give 0.5 wherever the middle
    // channel lies.
    return std::midpoint(std::min({r_, g_, b_}), std::max({r_, g_, b_}));
}

void ColorWheelValue::setRed(float v)
{
    // Each channel setter overwrites master, so a master of the caller's own has to be set after
    // the channels.
    r_ = v;
    master_ = preferredMaster();
}

void ColorWheelValue::setGreen(float v)
{
    g_ = v;
    master_ = preferredMaster();
}

void ColorWheelValue::setBlue(float v)
{
    b_ = v;
    master_ = preferredMaster();
}

void ColorWheelValue::set(glm::vec3 rgb)
{
    r_ = rgb.r;
    g_ = rgb.g;
    b_ = rgb.b;
    master_ = preferredMaster();
}

float ColorWheelValue::normalizedValue(float v) const
{
    // A channel equal to master lands on 0.5 in the gamma, gain and lift modes. Gain 1.5 over
    // master 1 gives 0.75, and lift 0.2 over master 0.1 gives 0.6. The clamp loses detail: a gain
    // channel at twice master or more reads as 1.
    switch (mode_) {
    case Mode::Gamma:
    case Mode::Gain: return std::clamp(v / std::max(master_, 0.001f) * 0.5f, 0.0f, 1.0f);
    case Mode::Lift: return std::clamp(v - master_ + 0.5f, 0.0f, 1.0f);
    case Mode::Unassigned: return v - master_;
    }
    return v;
}

glm::vec3 ColorWheelValue::normalizedColor() const
{
    return {normalizedValue(r_), normalizedValue(g_), normalizedValue(b_)};
}

ColorWheelValue ColorWheelValue::fromNormalized(glm::vec3 n, float nm, ControlMode mode)
{
    switch (mode) {
    case Mode::Lift: {
        const float master = 2 * nm - 1;
        const auto ch = [master](float x) { return std::clamp(x + master - 0.5f, -2.0f, 2.0f); };
        return {glm::vec3(ch(n.r), ch(n.g), ch(n.b)), master, mode};
    }
    case Mode::Gamma:
    case Mode::Gain: {
        const float master = std::exp2(2 * nm) - 1;
        // Uses the same 0.001 floor as normalizedValue so that the two invert each other. With nm
        // 0.5, master is 1 and s is 2, so 0.75 returns to 1.5. The clamp below is wider than the
        // range clampToRange enforces.
        const float s = 2 * std::max(master, 0.001f);
        const auto ch = [s](float x) { return std::clamp(x * s, 0.0f, 10.0f); };
        return {glm::vec3(ch(n.r), ch(n.g), ch(n.b)), master, mode};
    }
    case Mode::Unassigned: return {n + nm, nm, mode};
    }
    return {n, nm, mode};
}

void ColorWheelValue::setPreferredMaster(float x)
{
    *this = fromNormalized(normalizedColor(), normalizedMaster(x, mode_), mode_);
}

ColorWheelValue ColorWheelValue::fromPolar(float angleDegrees, float radius, float master,
                                           ControlMode mode)
{
    if (!std::isfinite(angleDegrees))
        angleDegrees = 0;
    if (std::isnan(radius))
        radius = 0;
    // Angles at or below zero are wrapped into one turn, so -90 becomes 270 and 0 becomes 360, the
    // same hue.
    float angle = angleDegrees > 0 ? angleDegrees * 0.017453292f
                                   : (360 - std::fmod(-angleDegrees, 360.0f)) * kPi / 180;
    angle = std::fmod(angle, kTwoPi);
    const float hue = angle / 6.2831855f;
    // Radius 0 to 1 becomes saturation 0 to 0.25. At lightness 0.5 the channels then stay within
    // 0.375 to 0.625, evenly around 0.5, so their midpoint still matches master.
    const float s = (std::exp2(std::clamp(radius, 0.0f, 1.0f)) - 1) * 0.25f;
    const glm::vec3 rgb = HslToRgb(glm::vec3(hue, s, 0.5f));
    return fromNormalized(rgb, normalizedMaster(master, mode), mode);
}

ColorWheelValue ColorWheelValue::fromPoint(glm::vec2 p, float master, ControlMode mode)
{
    const glm::vec2 q = 2.0f * p - 1.0f;
    // fmod keeps the sign, so the angle can be negative here; fromPolar wraps it.
    const float angle = float(std::fmod(std::atan2(q.y, q.x) + kPi / 3, kTwoPi) * 57.29577951308232);
    // The squared distance gives finer control near the centre: halfway out is 0.25, for a
    // saturation of about 0.047. Corners reach 2 and are clamped in fromPolar.
    const float radius = q.x * q.x + q.y * q.y;
    return fromPolar(angle, radius, master, mode);
}

glm::vec2 ColorWheelValue::cartCoords() const
{
    const glm::vec3 n = normalizedColor();
    // An Unassigned wheel is normalized without a clamp, so its channels can lie outside 0..1. A
    // grey has no saturation and lands on the centre, (0.5, 0.5).
    const glm::vec3 hsl = RgbToHsl(glm::vec3(unitOrZero(n.r), unitOrZero(n.g), unitOrZero(n.b)));
    const float theta = (hsl.x + 1.0f / 3.0f) * kTwoPi;
    const float d = std::sqrt(hsl.y);
    return {(std::cos(theta) * d + 1) / 2, (std::sin(theta) * d + 1) / 2};
}

glm::vec2 ColorWheelValue::normalizedPolarCoordinate() const
{
    const glm::vec2 q = 2.0f * cartCoords() - 1.0f;
    // The first component is squared distance, which undoes the square root in cartCoords. The
    // second is in radians and may be negative.
    return {q.x * q.x + q.y * q.y, std::fmod(std::atan2(q.y, q.x) + kPi / 3, kTwoPi)};
}

bool ColorWheelValue::isIdentity() const
{
    // Master is not looked at, and an Unassigned wheel counts as identity whatever its channels
    // are.
    switch (mode_) {
    case Mode::Lift: return r_ == 0 && g_ == 0 && b_ == 0;
    case Mode::Gamma:
    case Mode::Gain: return r_ == 1 && g_ == 1 && b_ == 1;
    case Mode::Unassigned: return true;
    }
    return false;
}

void ColorWheelValue::clampToRange()
{
    const float lo = minForMode(mode_), hi = maxForMode(mode_);
    r_ = std::clamp(r_, lo, hi);
    g_ = std::clamp(g_, lo, hi);
    b_ = std::clamp(b_, lo, hi);
    // Master is clamped on its own, not derived again from the clamped channels.
    master_ = std::clamp(master_, minMasterForMode(mode_), maxMasterForMode(mode_));
}

void ColorWheelValue::initAvgFromArray(const std::vector<ColorWheelValue>& cwvs,
                                       const std::vector<double>& cwws)
{
    KST_ASSERT(cwws.empty() || cwws.size() == cwvs.size());
    KST_ASSERT(!cwvs.empty());
    double sr = 0, sg = 0, sb = 0, sw = 0;
    for (std::size_t i = 0; i < cwvs.size(); ++i) {
        const double w = cwws.empty() ? 1.0 : cwws[i];
        sr += w * cwvs[i].r_;
        sg += w * cwvs[i].g_;
        sb += w * cwvs[i].b_;
        sw += w;
    }
    // Weights that sum to zero would divide by zero, so the count stands in. Otherwise red 1 and 2
    // with weights 1 and 3 average to 7 / 4 = 1.75.
    const double d = sw == 0 ? double(cwvs.size()) : sw;
    r_ = float(sr / d);
    g_ = float(sg / d);
    b_ = float(sb / d);
    master_ = preferredMaster();
    // The last input decides the mode, and the inputs' own masters play no part.
    mode_ = cwvs.back().mode_;
}

std::size_t ColorWheelValue::hash() const
{
    std::size_t seed = 0;
    for (float v : {r_, g_, b_, master_})
        hash_combine(seed, hash_value(v));
    hash_combine(seed, std::size_t(std::int64_t(mode_)));
    return seed;
}

Dictionary ToDictionary(const ColorWheelValue& v)
{
    Dictionary d;
    d.set("r", double(v.red()));
    d.set("g", double(v.green()));
    d.set("b", double(v.blue()));
    d.set("m", double(v.master()));
    return d;
}

template <>
std::optional<ColorWheelValue> FromDictionary<ColorWheelValue>(const Dictionary& d)
{
    glm::vec3 rgb{0.0f};
    if (!TryFromDictionaryField(rgb.r, d, "r") || !TryFromDictionaryField(rgb.g, d, "g") ||
        !TryFromDictionaryField(rgb.b, d, "b")) {
        spdlog::debug("Failed to load ColorWheelValue");
        return std::nullopt;
    }
    // The mode is not stored, so the caller has to assign one. This constructor already derives a
    // master, which stays if "m" is absent.
    ColorWheelValue v(rgb, Mode::Unassigned);
    float master = 0;
    if (TryFromDictionaryField(master, d, "m"))
        v.setMaster(master);
    return v;
}

DValue ToDValue(const ColorWheelValue& v) { return ToDValue(ToDictionary(v)); }

template <>
std::optional<ColorWheelValue> FromDValue<ColorWheelValue>(const DValue& v)
{
    const auto* d = std::get_if<std::unique_ptr<Dictionary>>(&v);
    if (!d || !*d)
        return std::nullopt;
    return FromDictionary<ColorWheelValue>(**d);
}

} // namespace kst
