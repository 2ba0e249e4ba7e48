/*
 * Combines, clamps, averages, hashes and converts the seven components of a printer lights value.
 * l is a double and the other six are floats, so averages are summed in double and narrowed at the
 * end. The dictionary conversions use one key per component, and the DValue conversions wrap them.
 */
#include "Shared/PrinterLightsValue.h"

#include "Shared/Hash.h"
#include "Util/Assert.h"

#include <spdlog/spdlog.h>

#include <algorithm>

namespace kst {

glm::vec3 PrinterLightsValue::valueAsColor() const
{
    // c adds to green and blue, m to red and blue, y to red and green, and l to all three. With l
    // 0.1, r 0.2, m 0.05 and the rest 0, the result is 0.35, 0.1, 0.15.
    const float red = r + m + y;
    const float green = g + c + y;
    const float blue = b + c + m;
    return {float(l + double(red)), float(l + double(green)), float(l + double(blue))};
}

void PrinterLightsValue::clampToRange()
{
    // Each component is limited by itself, so a combined channel can still reach 4, as red does
    // with l, r, m and y all at 1.
    l = std::clamp(l, -1.0, 1.0);
    for (float* v : {&r, &g, &b, &c, &m, &y})
        *v = std::clamp(*v, -1.0f, 1.0f);
}

bool PrinterLightsValue::isZero() const
{
    return l == 0 && r == 0 && g == 0 && b == 0 && c == 0 && m == 0 && y == 0;
}

void PrinterLightsValue::initAvgFromArray(const std::vector<PrinterLightsValue>& plvs,
                                          const std::vector<double>& plws)
{
    // No weights means equal weights; otherwise one per value is needed, because the loop indexes
    // both lists with i.
    KST_ASSERT(plws.empty() || plvs.size() == plws.size());
    double sl = 0, sr = 0, sg = 0, sb = 0, sc = 0, sm = 0, sy = 0, sw = 0;
    for (std::size_t i = 0; i < plvs.size(); ++i) {
        const double w = plws.empty() ? 1.0 : plws[i];
        const PrinterLightsValue& v = plvs[i];
        sl += w * v.l;
        sr += w * v.r;
        sg += w * v.g;
        sb += w * v.b;
        sc += w * v.c;
        sm += w * v.m;
        sy += w * v.y;
        sw += w;
    }
    // An empty list gives the default value; the division below would be 0 by 0.
    if (plvs.empty()) {
        *this = PrinterLightsValue{};
        return;
    }
    // Divides by the total weight, or by the count when the weights sum to 0. l values of 0.2 and
    // 0.6 with weights 1 and 3 give 2.0 / 4 = 0.5.
    const double d = sw == 0 ? double(plvs.size()) : sw;
    l = sl / d;
    r = float(sr / d);
    g = float(sg / d);
    b = float(sb / d);
    c = float(sc / d);
    m = float(sm / d);
    y = float(sy / d);
}

std::size_t PrinterLightsValue::hash() const
{
    std::size_t seed = 0;
    hash_combine(seed, hash_value(l));
    for (float v : {r, g, b, c, m, y})
        hash_combine(seed, hash_value(v));
    return seed;
}

Dictionary ToDictionary(const PrinterLightsValue& v)
{
    Dictionary d;
    d.set("r", double(v.r));
    d.set("g", double(v.g));
    d.set("b", double(v.b));
    d.set("l", v.l);
    d.set("c", double(v.c));
    d.set("m", double(v.m));
    d.set("y", double(v.y));
    return d;
}

template <>
std::optional<PrinterLightsValue> FromDictionary<PrinterLightsValue>(const Dictionary& d)
{
    PrinterLightsValue v;
    // Every key is required: the chain stops at the first one that fails, and the partly filled v
    // is dropped.
    if (TryFromDictionaryField(v.r, d, "r") && TryFromDictionaryField(v.g, d, "g") &&
        TryFromDictionaryField(v.b, d, "b") && TryFromDictionaryField(v.l, d, "l") &&
        TryFromDictionaryField(v.c, d, "c") && TryFromDictionaryField(v.m, d, "m") &&
        TryFromDictionaryField(v.y, d, "y"))
        return v;
    spdlog::debug("Failed to load PrinterLightsValue");
    return std::nullopt;
}

DValue ToDValue(const PrinterLightsValue& v) { return ToDValue(ToDictionary(v)); }

template <>
std::optional<PrinterLightsValue> FromDValue<PrinterLightsValue>(const DValue& v)
{
    const auto* d = std::get_if<std::unique_ptr<Dictionary>>(&v);
    // The dictionary sits behind a unique_ptr, so a null pointer has to be ruled out as well as
    // another alternative.
    if (!d || !*d)
        return std::nullopt;
    return FromDictionary<PrinterLightsValue>(**d);
}

} // namespace kst
