// Film printer lights: a master light and six colour channels, each in -1..1.
#pragma once

#include "Shared/Variant.h"

#include <glm/vec3.hpp>

#include <cstddef>
#include <optional>
#include <vector>

namespace kst {

struct PrinterLightsValue
{
    double l = 0; // master light
    float r = 0;
    float g = 0;
    float b = 0;
    float c = 0;
    float m = 0;
    float y = 0;

    // red = l + (r + m + y), green = l + (g + c + y), blue = l + (b + c + m): the channel sum in
    // float, then added to l in double and narrowed.
    glm::vec3 valueAsColor() const;

    // l and every channel to -1..1 (std::clamp: NaN stays NaN).
    void clampToRange();

    // Every member exactly zero (the neutral offset).
    bool isZero() const;

    // 12 printer points per 0.08 of normalized value.
    static double pointsForNormalizedValue(double x) { return x * 12 / 0.08; }
    static double normalizedValueForPoints(double p) { return p * 0.08 / 12; }

    // Weighted mean of plvs (plain mean when plws is empty; divisor is the count when the weights
    // sum to 0); all zero when plvs is empty. plws must be empty or as long as plvs (hard
    // assertion).
    void initAvgFromArray(const std::vector<PrinterLightsValue>& plvs,
                          const std::vector<double>& plws);

    std::size_t hash() const;

    friend bool operator==(const PrinterLightsValue&, const PrinterLightsValue&) = default;
};

// Keys "r", "g", "b", "l", "c", "m", "y", all doubles; all seven are required on reading.
Dictionary ToDictionary(const PrinterLightsValue& v);
template <>
std::optional<PrinterLightsValue> FromDictionary<PrinterLightsValue>(const Dictionary& d);
DValue ToDValue(const PrinterLightsValue& v);
template <>
std::optional<PrinterLightsValue> FromDValue<PrinterLightsValue>(const DValue& v);

} // namespace kst
