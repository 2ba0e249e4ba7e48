/*
 * Reduces a grade made of printer-light offsets, lift, gamma and gain wheels, temperature,
 * contrast and saturation to a slope, offset and power per channel plus one saturation, and
 * rebuilds simpler grades from that reduction. SOPValue::fromCDLValue is the hub: GenerateLUT and
 * the CDLValue methods that strip a grade down go through it, so its arithmetic decides their
 * results too. Rebuilding fills wheels, printer lights and saturation, so temperature and contrast
 * survive only as part of those. Wheels lose their mode in a Dictionary, and reading one back has
 * to assign it again.
 */
#include "Shared/CDLValue.h"

#include "Shared/Hash.h"
#include "Util/Assert.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kst {

namespace {

using Mode = ColorWheelValue::ControlMode;

constexpr double kDefaultPivot = 0.4;

// Contrast step shared by both reductions: k = tan(clamp(con, 0, 1.99999) * pi / 4) in float;
// slope *= k, offset = (1 - k) piv + offset k.
void applyContrast(const CDLValue& v, double slope[3], double offset[3])
{
    if (v.con == 1)
        return;
    // Stopping at 1.99999 keeps the tangent finite, since con = 2 would mean tan(pi / 2). The
    // pivot is the input that contrast leaves alone: with con 1.5 and piv 0.4, k is about 2.414,
    // slope 1 becomes 2.414 and offset 0 becomes -0.566, so 0.4 still maps to 0.4.
    const double k = float(std::tan(std::clamp(v.con, 0.0, 1.99999) * std::numbers::pi / 4));
    for (int i = 0; i < 3; ++i) {
        slope[i] *= k;
        offset[i] = (1 - k) * v.piv + offset[i] * k;
    }
}

SOPValue makeSOP(const double slope[3], const double offset[3], const double power[3], double sat)
{
    SOPValue s;
    for (int i = 0; i < 3; ++i) {
        s.slope[i] = float(slope[i]);
        s.offset[i] = float(offset[i]);
        s.power[i] = float(power[i]);
    }
    s.saturation = float(sat);
    return s;
}

glm::vec3 rgbOf(const ColorWheelValue& w) { return w.displayRGB(); }

} // namespace

bool CDLValue::isIdentityCDL() const
{
    // The comparison is exact, and a moved pivot counts as a change even though con == 1 makes
    // applyContrast ignore it.
    return lift.isIdentity() && gamma.isIdentity() && gain.isIdentity() && plo.isZero() &&
           sat == 1 && con == 1 && piv == kDefaultPivot && temp == 0;
}

bool CDLValue::isIdentityLGG() const
{
    // Compares the channels directly, because ColorWheelValue::isIdentity answers true for an
    // Unassigned wheel whatever it holds.
    const glm::vec3 l = rgbOf(lift), ga = rgbOf(gamma), gn = rgbOf(gain);
    return l == glm::vec3(0.0f) && ga == glm::vec3(1.0f) && gn == glm::vec3(1.0f);
}

CDLValue CDLValue::lggOnlyCDL() const
{
    // With nothing to fold in, the value is returned as it is, which keeps its wheel masters and
    // pivot.
    if (plo.isZero() && con == 1 && temp == 0)
        return *this;
    return SOPValue::fromCDLValue(*this).lggOnlyCDL();
}

CDLValue CDLValue::printerLightsOnlyCDL() const
{
    if (isPLOnly())
        return *this;
    return SOPValue::fromCDLValue(*this).printerLightsOnlyCDL();
}

SOPValue CDLValue::sopValue() const { return SOPValue::fromCDLValue(*this); }

void CDLValue::clampToRange()
{
    temp = std::clamp(temp, -1500.0, 1500.0);
    sat = std::clamp(sat, 0.0, 2.0);
    con = std::clamp(con, 0.0, 2.0);
    piv = std::clamp(piv, 0.0, 1.0);
    plo.clampToRange();
    lift.clampToRange();
    gamma.clampToRange();
    gain.clampToRange();
}

std::size_t CDLValue::hash() const
{
    // Keep the field list in step with operator==: a field hashed here but not compared there
    // would give equal values different hashes.
    std::size_t seed = 0;
    hash_combine(seed, hash_value(plo.l));
    for (float v : {plo.r, plo.g, plo.b, plo.c, plo.m, plo.y})
        hash_combine(seed, hash_value(v));
    hash_combine(seed, lift.hash());
    hash_combine(seed, gamma.hash());
    hash_combine(seed, gain.hash());
    for (double v : {temp, sat, con, piv})
        hash_combine(seed, hash_value(v));
    return seed;
}

bool operator==(const CDLValue& a, const CDLValue& b)
{
    return a.plo == b.plo && a.lift == b.lift && a.gamma == b.gamma && a.gain == b.gain &&
           a.temp == b.temp && a.sat == b.sat && a.con == b.con && a.piv == b.piv;
}

SOPValue SOPValue::fromCDLValue(const CDLValue& v)
{
    const glm::vec3 lift = rgbOf(v.lift), gamma = rgbOf(v.gamma), gain = rgbOf(v.gain);
    const glm::vec3 p = v.plo.valueAsColor();
    double slope[3], offset[3], power[3];
    for (int i = 0; i < 3; ++i) {
        // Expands (x * (1 - lift) + lift) * gain + p. With lift 0.1, gain 2 and p 0.05, slope is
        // 1.8 and offset 0.25, so black lands on 0.25 and white on 2.05.
        slope[i] = (1.0 - double(lift[i])) * double(gain[i]);
        offset[i] = double(lift[i]) * double(gain[i]) + double(p[i]);
        power[i] = 1.0 / double(gamma[i]);
    }
    if (v.temp != 0) {
        // Channel gains interpolated across -1500..1500, raised to gamma (= 1 / power).
        const double t = (v.temp + 1500) / 3000;
        // Raising the factor to gamma cancels the later power, so with a zero offset the channel
        // is scaled by the plain factor. At temp 1500 the factors are 1.07, 0.99 and 0.86; at temp
        // 0 they would all be 1.
        slope[0] *= std::pow(0.93 + 0.14 * t, 1.0 / power[0]);
        slope[1] *= std::pow(1.01 - 0.020000000000000018 * t, 1.0 / power[1]);
        slope[2] *= std::pow(1.14 - 0.2799999999999999 * t, 1.0 / power[2]);
    }
    // Runs once the printer lights are in the offset, so contrast scales them too: with k = 2 and
    // piv 0.4, offset 0.1 becomes -0.4 + 0.2 = -0.2.
    applyContrast(v, slope, offset);
    return makeSOP(slope, offset, power, v.sat);
}

SOPValue SOPValue::fromLegacyCDLValue(const CDLValue& v)
{
    const glm::vec3 lift = rgbOf(v.lift), gamma = rgbOf(v.gamma), gain = rgbOf(v.gain);
    const glm::vec3 p = v.plo.valueAsColor();
    double slope[3], offset[3], power[3];
    for (int i = 0; i < 3; ++i) {
        // Here printer lights join lift before gain, and temperature is not applied. Lift 0.1, p
        // 0.05 and gain 2 give slope 1.7 and offset 0.3, so white stays at gain, where
        // fromCDLValue would add p on top.
        const double e = double(lift[i]) + double(p[i]);
        slope[i] = (1.0 - e) * double(gain[i]);
        offset[i] = e * double(gain[i]);
        power[i] = 1.0 / double(gamma[i]);
    }
    applyContrast(v, slope, offset);
    return makeSOP(slope, offset, power, v.sat);
}

CDLValue SOPValue::lggOnlyCDL() const
{
    CDLValue c;
    // Inverts slope = (1 - lift) * gain and offset = lift * gain: their sum is gain, and offset
    // over that sum is lift. Slope 1.8 with offset 0.25 gives gain 2.05 and lift about 0.122, so
    // printer lights end up inside the wheels.
    c.lift = ColorWheelValue::fromRgb(offset / (slope + offset), Mode::Lift);
    c.gamma = ColorWheelValue::fromRgb(1.0f / power, Mode::Gamma);
    c.gain = ColorWheelValue::fromRgb(slope + offset, Mode::Gain);
    c.sat = saturation;
    return c;
}

CDLValue SOPValue::printerLightsOnlyCDL() const
{
    // Starting from identity leaves the wheels neutral; slope and power are dropped.
    CDLValue c = CDLValue::identity();
    c.plo.r = offset.r;
    c.plo.g = offset.g;
    c.plo.b = offset.b;
    c.sat = saturation;
    return c;
}

CDLValue SOPValue::printerLightsPreferredCDL() const
{
    CDLValue c = CDLValue::identity();
    // A slope of exactly 1 needs no lift or gain, so the offset fits in the printer lights
    // unchanged. Any other slope uses the wheel split of lggOnlyCDL.
    if (slope == glm::vec3(1.0f)) {
        c.plo.r = offset.r;
        c.plo.g = offset.g;
        c.plo.b = offset.b;
        c.gain.set(glm::vec3(1.0f));
        c.lift.set(glm::vec3(0.0f));
    } else {
        c.lift.set(offset / (slope + offset));
        c.gain.set(slope + offset);
    }
    c.gamma.set(1.0f / power);
    c.sat = saturation;
    return c;
}

SOPValueStruct SOPValue::toSOPValueStruct() const
{
    SOPValueStruct s;
    for (int i = 0; i < 3; ++i) {
        s.slope[i] = slope[i];
        s.offset[i] = offset[i];
        s.power[i] = power[i];
    }
    s.saturation = saturation;
    return s;
}

std::vector<glm::vec4> GenerateLUT(const CDLValue& v, int n)
{
    KST_ASSERT(n >= 2);
    const SOPValue sop = SOPValue::fromCDLValue(v);
    const std::size_t un = std::size_t(n);
    std::vector<glm::vec4> lut(un * un * un);
    // The assertion above keeps this divisor from being zero. For n = 33 the step is 1/32, so the
    // last sample reaches 1.
    const float scale = 1.0f / float(n - 1);
    // NaN (negative base with a fractional power) reads as 0; every channel ends in 0..1.
    const auto channel = [&sop](float x, int i) {
        const float c = std::pow(x * sop.slope[i] + sop.offset[i], sop.power[i]);
        return std::isnan(c) ? 0.0f : std::clamp(c, 0.0f, 1.0f);
    };
    std::size_t idx = 0;
    // Red varies fastest: an entry sits at ri + n * gi + n * n * bi.
    for (int bi = 0; bi < n; ++bi)
        for (int gi = 0; gi < n; ++gi)
            for (int ri = 0; ri < n; ++ri) {
                const glm::vec3 c(channel(float(ri) * scale, 0), channel(float(gi) * scale, 1),
                                  channel(float(bi) * scale, 2));
                // The weights add up to 1, so greys pass through at any saturation. Pure red at
                // saturation 0 becomes 0.2126 in all three channels; at 2, red clips to 1 and the
                // others to 0.
                const float y = 0.2126f * c.r + 0.7152f * c.g + 0.0722f * c.b;
                const auto out = [&](float ci) {
                    return std::clamp((ci - y) * sop.saturation + y, 0.0f, 1.0f);
                };
                lut[idx++] = glm::vec4(out(c.r), out(c.g), out(c.b), 1.0f);
            }
    return lut;
}

Dictionary ToDictionary(const CDLValue& v)
{
    Dictionary d;
    d.set("plo", ToDictionary(v.plo));
    d.set("lift", ToDictionary(v.lift));
    d.set("gamma", ToDictionary(v.gamma));
    d.set("gain", ToDictionary(v.gain));
    d.set("temp", v.temp);
    d.set("sat", v.sat);
    d.set("con", v.con);
    d.set("piv", v.piv);
    return d;
}

template <>
std::optional<CDLValue> FromDictionary<CDLValue>(const Dictionary& d)
{
    // A missing key, a value of another type and an unreadable sub-dictionary all return false and
    // leave out untouched.
    const auto nested = [&d]<typename T>(const char* key, T& out) {
        const auto sub = d.findIf<Dictionary>(key);
        if (!sub)
            return false;
        std::optional<T> v = FromDictionary<T>(sub->get());
        if (!v)
            return false;
        out = std::move(*v);
        return true;
    };
    CDLValue v;
    ColorWheelValue lift, gamma, gain;
    if (!nested("plo", v.plo) || !nested("lift", lift) || !nested("gamma", gamma) ||
        !nested("gain", gain) || !TryFromDictionaryField(v.temp, d, "temp") ||
        !TryFromDictionaryField(v.sat, d, "sat") || !TryFromDictionaryField(v.con, d, "con") ||
        !TryFromDictionaryField(v.piv, d, "piv"))
        return std::nullopt;
    // The wheels arrive as Unassigned, which would give them the wrong ranges and neutral value.
    // The constructor with a master argument keeps the stored master instead of deriving a new
    // one.
    v.lift = ColorWheelValue(lift.displayRGB(), lift.master(), Mode::Lift);
    v.gamma = ColorWheelValue(gamma.displayRGB(), gamma.master(), Mode::Gamma);
    v.gain = ColorWheelValue(gain.displayRGB(), gain.master(), Mode::Gain);
    return v;
}

DValue ToDValue(const CDLValue& v) { return ToDValue(ToDictionary(v)); }

template <>
std::optional<CDLValue> FromDValue<CDLValue>(const DValue& v)
{
    // The variant may hold a null dictionary pointer, so both the type and the pointer are
    // checked.
    const auto* d = std::get_if<std::unique_ptr<Dictionary>>(&v);
    if (!d || !*d)
        return std::nullopt;
    return FromDictionary<CDLValue>(**d);
}

} // namespace kst
