// The module's parts in this process: the settings text, parameters as frei0r hosts see them,
// and frames into and out of float rows.

#include "frei0rmodule/Catalog.h"
#include "frei0rmodule/Pixels.h"
#include "frei0rmodule/SettingsText.h"

#include "session/Errors.h"

#include <frei0r.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

using tintwell::SessionError;
using tintwell::frei0r::Catalog;
using tintwell::frei0r::kFirstEffectParam;
using tintwell::frei0r::splitSettings;

TEST(SettingsText, SplitsAtAmpersandsAndDecodesEscapes)
{
    struct Case {
        const char* text;
        std::vector<std::string> items;
    };
    const Case cases[] = {
        {"", {}},
        {"Saturation=0.2", {"Saturation=0.2"}},
        {"Print Stock=Kodak Vision Color Print 2383&Print Intensity=0.8",
         {"Print Stock=Kodak Vision Color Print 2383", "Print Intensity=0.8"}},
        {" Gain=1.1 &  Lift=0.02 ", {"Gain=1.1", "Lift=0.02"}},
        {"&&Gain=1.1&", {"Gain=1.1"}},
        {"Print Stock=Black %26 White&Note=100%25", {"Print Stock=Black & White", "Note=100%"}},
        {"A=%7c%3A%2C%3B%3d", {"A=|:,;="}},
        {"Bypass Push/Pull=on", {"Bypass Push/Pull=on"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(splitSettings(c.text), c.items) << c.text;
}

TEST(SettingsText, RefusesAPercentWithoutTwoHexDigits)
{
    for (const char* text : {"Gain=1%", "Gain=1%2", "Gain=%zz", "A=1&B=%G0"})
        EXPECT_THROW(splitSettings(text), SessionError) << text;
}

// A set shaped like the effect's: a checkbox and a slider sharing a name, a float slider whose
// neutral value is not at its middle, an integer slider, a popup and a button. The ranges are
// single floats, as the effect declares them; no slider shows decimals (a step of 1).
std::vector<tintwell::frei0r::EffectParam> sampleSet()
{
    using tintwell::ParamKind;
    return {
        {1, ParamKind::Checkbox, "Gamut Limit Red", "Gamut Limit Red enabled", 0, 1, 0, 0},
        {2, ParamKind::FloatSlider, "Gamut Limit Red", "Gamut Limit Red", 0, 100, 100, 0},
        {3, ParamKind::FloatSlider, "Gamma", "Gamma", 0.1f, 2, 1, 0},
        {4, ParamKind::Slider, "Temperature", "Temperature", -1500, 1500, 0, 0},
        {5, ParamKind::Popup, "Print Stock", "Print Stock", 1, 3, 0, 0},
        {6, ParamKind::Button, "Import D01", "", 0, 0, 0, 0},
    };
}

TEST(Catalog, NamesTypesAndDefaultsAsHostsSeeThem)
{
    const Catalog catalog(sampleSet());
    const auto& params = catalog.params();
    struct Row {
        const char* name;
        int type;
        int effectIndex;
        double hostDefault;
    };
    const Row rows[] = {
        {"look", F0R_PARAM_STRING, 0, 0},
        {"library", F0R_PARAM_STRING, 0, 0},
        {"settings", F0R_PARAM_STRING, 0, 0},
        {"Gamut Limit Red enabled", F0R_PARAM_BOOL, 1, 0},
        {"Gamut Limit Red", F0R_PARAM_DOUBLE, 2, 1},
        {"Gamma", F0R_PARAM_DOUBLE, 3, (1 - 0.1f) / (2 - 0.1f)},
        {"Temperature", F0R_PARAM_DOUBLE, 4, 0.5},
        {"Print Stock", F0R_PARAM_STRING, 5, 0},
        {"resource", F0R_PARAM_STRING, 0, 0},
    };
    ASSERT_EQ(params.size(), std::size(rows));
    for (std::size_t i = 0; i < params.size(); ++i) {
        EXPECT_EQ(params[i].name, rows[i].name);
        EXPECT_EQ(params[i].type, rows[i].type) << rows[i].name;
        EXPECT_EQ(params[i].effectIndex, rows[i].effectIndex) << rows[i].name;
        // The ranges are single floats, the mapping double: one float step of slack.
        EXPECT_NEAR(params[i].hostDefault, rows[i].hostDefault, 1e-7) << rows[i].name;
    }
    // A host that sets the defaults it was shown sets the effect's defaults.
    for (std::size_t i = kFirstEffectParam; i < params.size(); ++i) {
        if (params[i].type == F0R_PARAM_DOUBLE) {
            EXPECT_NEAR(Catalog::toEffect(params[i], params[i].hostDefault), params[i].effectDefault, 1e-5)
                << params[i].name;
        }
    }
}

TEST(Catalog, HostValuesMapLinearlyOntoTheEffectsRange)
{
    const Catalog catalog(sampleSet());
    const auto& p = catalog.params();
    struct Case {
        std::size_t param;
        double host;
        double effect;
    };
    const Case cases[] = {
        {3, 0.0, 0},      {3, 0.49, 0},   {3, 0.5, 1},       {3, 1.0, 1},  // checkbox: on from 0.5
        {4, 0.0, 0},      {4, 0.25, 25},  {4, 1.0, 100},                    // 0..100
        {5, 0.0, 0.1f},   {5, 1.0, 2},                                      // 0.1..2
        {6, 0.0, -1500},  {6, 0.5, 0},    {6, 0.50001, 0}, {6, 0.5002, 1},  // whole numbers
        {4, -0.01, 0},    {4, 1.01, 100}, {6, -3.0, -1500},  {6, 7.0, 1500}, // clamped
    };
    for (const Case& c : cases)
        EXPECT_NEAR(Catalog::toEffect(p[c.param], c.host), c.effect, 1e-6) << p[c.param].name << " " << c.host;
    EXPECT_THROW(Catalog::toEffect(p[4], std::numeric_limits<double>::quiet_NaN()), SessionError);
}

TEST(Catalog, ADefaultWrittenBackRoundedIsTheDefaultExactly)
{
    // Hosts write back what they showed: Kdenlive three decimals, printf six. Within half a shown
    // step (the smaller of three decimals and the effect's own step) it is the default, exactly.
    const Catalog catalog(sampleSet());
    const auto& p = catalog.params();
    struct Case {
        std::size_t param;
        double host;
        bool neutral;
    };
    const Case cases[] = {
        {5, 0.474, true},     {5, 0.473684, true}, {5, 0.4741, true},  {5, 0.4745, false}, {5, 0.47, false},
        {6, 0.5, true},       {6, 0.50016, true},  {6, 0.5002, false},  // one of 3000 steps is 0.00033
        {4, 0.9996, true},    {4, 0.999, false},
        {3, 0.2, true},       {3, 0.7, false},                          // checkbox, off by default
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Catalog::isNeutral(p[c.param], c.host), c.neutral) << p[c.param].name << " " << c.host;
        if (c.neutral) {
            EXPECT_EQ(Catalog::toEffect(p[c.param], c.host), p[c.param].effectDefault) << p[c.param].name;
        }
    }
}

TEST(Pixels, QuantizeRoundsHalfUpAfterClamping)
{
    struct Case {
        float v;
        int code;
    };
    const Case cases[] = {
        {0.0f, 0},      {-0.5f, 0},    {std::numeric_limits<float>::quiet_NaN(), 0},
        {1.0f, 255},    {7.0f, 255},   {std::numeric_limits<float>::infinity(), 255},
        {0.5f, 128},    // 127.5 rounds up
        {0.4f / 255, 0}, {0.6f / 255, 1}, {254.4f / 255, 254}, {254.6f / 255, 255},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tintwell::frei0r::quantize(c.v), c.code) << c.v;
}

TEST(Pixels, EveryCodeComesBackAndAlphaIsTheInputs)
{
    constexpr int kWidth = 16, kHeight = 16;  // 256 pixels, one per code
    std::vector<std::uint32_t> in(kWidth * kHeight);
    auto* bytes = reinterpret_cast<std::uint8_t*>(in.data());
    for (int i = 0; i < kWidth * kHeight; ++i) {
        bytes[4 * i + 0] = static_cast<std::uint8_t>(i);
        bytes[4 * i + 1] = static_cast<std::uint8_t>(255 - i);
        bytes[4 * i + 2] = static_cast<std::uint8_t>(i * 7);
        bytes[4 * i + 3] = static_cast<std::uint8_t>(i * 3);
    }
    const pixel::Order order = tintwell::frei0r::kFloatOrder;
    // The whole frame at once, and in bands of rows that do not divide it.
    for (const int bandRows : {kHeight, 3}) {
        std::vector<float> floats(std::size_t(kWidth) * kHeight * 4);
        for (int first = 0; first < kHeight; first += bandRows)
            tintwell::frei0r::frameToFloat(in.data(), kWidth, first, std::min(bandRows, kHeight - first),
                                           floats.data() + std::size_t(first) * kWidth * 4);
        float* second = floats.data() + 4;  // the second pixel: codes 1, 254, 7, 3
        EXPECT_EQ(second[order.red], 1 / 255.0f);
        EXPECT_EQ(second[order.green], 254 / 255.0f);
        EXPECT_EQ(second[order.blue], 7 / 255.0f);
        EXPECT_EQ(second[order.alpha], 3 / 255.0f);
        // A changed alpha in the floats does not reach the frame.
        second[order.alpha] = 0.0f;
        std::vector<std::uint32_t> out(in.size());
        for (int first = 0; first < kHeight; first += bandRows)
            tintwell::frei0r::floatToFrame(floats.data() + std::size_t(first) * kWidth * 4, kWidth, first,
                                           std::min(bandRows, kHeight - first), in.data(), out.data());
        EXPECT_EQ(out, in) << "bands of " << bandRows << " rows";
    }
}

TEST(Pixels, EveryOutputChannelIsQuantizedByTheRule)
{
    // Rows of 11 pixels (two groups of four and a tail) of special values, into the same buffer
    // the alpha comes from: every channel equals quantize() of its value and alpha is the frame's.
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const float values[] = {0.0f,          -0.0f,          -1e-30f,        nan,           -inf,         inf,
                            1.0f,          1.0000001f,     7.0f,           0.5f,          0.5f / 255,   0.49999997f / 255,
                            1.5f / 255,    254.5f / 255,   254.49998f / 255, 1e-45f,      0.999f,       0.25f,
                            127.5f / 255,  0.3333333f,     2.0f / 3,       128.49998f / 255, 42.0f / 255, 0.75f,
                            -0.5f,         0.1f,           0.9f,           0.6f / 255,    0.4f / 255,   0.0039215f,
                            0.99607843f,   0.01f,          0.02f};
    constexpr int kWidth = 11;
    const pixel::Order order = tintwell::frei0r::kFloatOrder;
    std::vector<float> in(4 * kWidth);
    for (int i = 0; i < 4 * kWidth; ++i)
        in[i] = values[i % std::size(values)];
    std::vector<std::uint32_t> frame(kWidth);
    auto* bytes = reinterpret_cast<std::uint8_t*>(frame.data());
    for (int i = 0; i < 4 * kWidth; ++i)
        bytes[i] = static_cast<std::uint8_t>(37 * i + 11);
    const std::vector<std::uint32_t> before = frame;
    tintwell::frei0r::floatToFrame(in.data(), kWidth, 0, 1, frame.data(), frame.data());
    for (int x = 0; x < kWidth; ++x) {
        const float* p = in.data() + 4 * x;
        const auto* b = reinterpret_cast<const std::uint8_t*>(&before[x]);
        const std::uint8_t expected[4] = {tintwell::frei0r::quantize(p[order.red]),
                                          tintwell::frei0r::quantize(p[order.green]),
                                          tintwell::frei0r::quantize(p[order.blue]), b[3]};
        EXPECT_EQ(std::memcmp(bytes + 4 * x, expected, 4), 0) << "pixel " << x;
    }
}

} // namespace
