/*
 * Checks the arithmetic of the grading value types against numbers worked out by hand. Colour
 * wheels and printer lights combine into a CDLValue, which reduces to an SOPValue of slope,
 * offset, power and saturation; from there the tests go back to CDL forms, fill a lookup table and
 * pass through dictionaries. TWParams comes last: bakeCDL folds its trims and switches into a
 * CDLValue, and toTWParamsStruct flattens the result into 32-bit words. The tests share helpers
 * but no mutable state, so they can run in any order. Many expected values are float results of
 * double arithmetic, hence the tolerances.
 */
#include "Shared/CDLValue.h"
#include "Shared/ColorWheelValue.h"
#include "Shared/PrinterLightsValue.h"
#include "Shared/TWParams.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <unordered_set>

using namespace kst;
using Mode = ColorWheelValue::ControlMode;

namespace {

// Single-precision results of short double chains: a few float ulps.
constexpr float kTol = 1e-6f;

// Compares channel by channel, so a failure names the channel that is off. The tolerance is
// absolute, not relative: results that pass through trigonometry or logarithms are given a wider
// one by the caller. A NaN channel fails, because its difference is never within the tolerance.
void expectVec(glm::vec3 actual, glm::vec3 expected, float tol = kTol)
{
    EXPECT_NEAR(actual.r, expected.r, tol);
    EXPECT_NEAR(actual.g, expected.g, tol);
    EXPECT_NEAR(actual.b, expected.b, tol);
}

// Builds a wheel without stating a master, which fromRgb then derives as the midpoint of the
// smallest and largest channel. Tests that need an unrelated master call the constructor instead.
ColorWheelValue wheel(glm::vec3 rgb, Mode mode) { return ColorWheelValue::fromRgb(rgb, mode); }

// lift (0.1, 0.2, 0.3), gamma (2, 1, 0.5), gain (2, 1, 0.5), offset l 0.1 + red 0.05.
CDLValue sampleCDL()
{
    // Saturation, contrast, pivot, temperature and name keep their defaults, so a test can change
    // one of them and see its effect alone. The three channels differ in each wheel, which exposes
    // swapped channels.
    CDLValue c;
    c.lift = wheel({0.1f, 0.2f, 0.3f}, Mode::Lift);
    c.gamma = wheel({2.0f, 1.0f, 0.5f}, Mode::Gamma);
    c.gain = wheel({2.0f, 1.0f, 0.5f}, Mode::Gain);
    // l counts towards each channel and r towards red alone, so the offset colour is (0.15, 0.1,
    // 0.1).
    c.plo.l = 0.1;
    c.plo.r = 0.05f;
    return c;
}

// Death-test children log to stderr, where the death test looks for the message.
void logToStderr() { spdlog::set_default_logger(spdlog::stderr_color_st("death-test")); }

} // namespace

TEST(PrinterLightsValue, ColourPointsAndAverages)
{
    // The six lights have different values so that a light added to the wrong channel changes the
    // sum. Red, for instance, is 0.5 + 0.1 + 0.02 + 0.04 = 0.66, without c.
    PrinterLightsValue p;
    p.l = 0.5;
    p.r = 0.1f;
    p.g = 0.2f;
    p.b = 0.3f;
    p.c = 0.01f;
    p.m = 0.02f;
    p.y = 0.04f;
    // red = l + r + m + y, green = l + g + c + y, blue = l + b + c + m
    expectVec(p.valueAsColor(), {0.66f, 0.75f, 0.83f});

    EXPECT_DOUBLE_EQ(PrinterLightsValue::pointsForNormalizedValue(0.08), 12.0);
    EXPECT_DOUBLE_EQ(PrinterLightsValue::normalizedValueForPoints(1), 0.08 / 12);

    PrinterLightsValue a, b;
    a.l = 1;
    a.r = 1;
    b.l = -1;
    b.r = 0;
    PrinterLightsValue avg;
    // Weighted mean over the weight sum: l is (1 * 1 + 3 * -1) / 4 = -0.5 and r is (1 * 1 + 3 * 0)
    // / 4 = 0.25.
    avg.initAvgFromArray({a, b}, {1, 3});
    EXPECT_DOUBLE_EQ(avg.l, (1 - 3) / 4.0);
    EXPECT_FLOAT_EQ(avg.r, 0.25f);
    // An empty weight list means equal weights, so r becomes (1 + 0) / 2 = 0.5.
    avg.initAvgFromArray({a, b}, {});
    EXPECT_DOUBLE_EQ(avg.l, 0.0);
    EXPECT_FLOAT_EQ(avg.r, 0.5f);
    avg.initAvgFromArray({a, b}, {1, -1}); // weights sum to 0: divide by the count
    EXPECT_DOUBLE_EQ(avg.l, (1 + 1) / 2.0);
    // avg still holds l = 1 from the call before, so this also shows that an empty list resets the
    // target instead of leaving it untouched.
    avg.initAvgFromArray({}, {});
    EXPECT_TRUE(avg.isZero());

    PrinterLightsValue big;
    big.l = 3;
    big.y = -7;
    // Both comparisons inside std::clamp are false for NaN, so the value comes back unchanged.
    // Callers cannot rely on clampToRange to remove it.
    big.c = std::numeric_limits<float>::quiet_NaN();
    big.clampToRange();
    EXPECT_EQ(big.l, 1.0);
    EXPECT_EQ(big.y, -1.0f);
    EXPECT_TRUE(std::isnan(big.c)) << "std::clamp keeps NaN";
}

TEST(PrinterLightsValueDeathTest, MismatchedWeightsAssert)
{
    // One value against two weights breaks the rule that the weight list is either empty or as
    // long as the value list. The statement runs in a child process, so the logger swap does not
    // reach other tests. The bracketed characters in the pattern match literally, and the pattern
    // stops after the file name so that moving the assertion within its file does not matter.
    EXPECT_DEATH(logToStderr(); PrinterLightsValue().initAvgFromArray({PrinterLightsValue{}}, {1.0, 2.0}),
                 "Assertion failed: plws.empty[(][)] [|][|] plvs.size[(][)] == plws.size[(][)] in "
                 "libs/Shared/src/PrinterLightsValue:");
}

TEST(ColorWheelValue, ModeConstants)
{
    // lo and hi bound the channels, mlo and mhi the master. They are separate because Lift lets
    // channels reach 1.5 either way but its master only 1.
    struct Row
    {
        Mode mode;
        float identity, lo, hi, mlo, mhi;
    };
    // The last row casts a number to the enum and expects the same figures as Unassigned, which
    // pins the fallback for values without a case of their own.
    const Row rows[] = {
        {Mode::Unassigned, 1, 0, 1, 0, 1},
        {Mode::Lift, 0, -1.5f, 1.5f, -1, 1},
        {Mode::Gamma, 1, 0.01f, 5, 0.01f, 5},
        {Mode::Gain, 1, 0.01f, 5, 0.01f, 5},
        {static_cast<Mode>(7), 1, 0, 1, 0, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(static_cast<int>(r.mode));
        // These are plain constants, not computed results, so exact comparison is right here.
        EXPECT_EQ(ColorWheelValue::identityForMode(r.mode), r.identity);
        EXPECT_EQ(ColorWheelValue::minForMode(r.mode), r.lo);
        EXPECT_EQ(ColorWheelValue::maxForMode(r.mode), r.hi);
        EXPECT_EQ(ColorWheelValue::minMasterForMode(r.mode), r.mlo);
        EXPECT_EQ(ColorWheelValue::maxMasterForMode(r.mode), r.mhi);
        // normalizedMaster inverts rangedMaster in every mode.
        for (float x : {0.0f, 0.25f, 0.5f, 1.0f})
            EXPECT_NEAR(ColorWheelValue::normalizedMaster(ColorWheelValue::rangedMaster(x, r.mode), r.mode),
                        x, 1e-6f);
    }
    // Lift maps linearly: 2 * 0.75 - 1 = 0.5. Gamma and Gain map exponentially: 4^1 - 1 = 3, so a
    // normalized 1 stops short of the permitted master of 5.
    EXPECT_FLOAT_EQ(ColorWheelValue::rangedMaster(0.75f, Mode::Lift), 0.5f);
    EXPECT_FLOAT_EQ(ColorWheelValue::rangedMaster(1.0f, Mode::Gain), 3.0f);
    EXPECT_FLOAT_EQ(ColorWheelValue::normalizedMaster(1.0f, Mode::Gamma), 0.5f); // ln 2 / ln 4
}

TEST(ColorWheelValue, NormalizedFormPerMode)
{
    struct Row
    {
        ColorWheelValue w;
        glm::vec3 normalized;
        float normalizedMaster;
    };
    // The master is given apart from the channels, so its effect on them can be checked. The Gain
    // row has master 0 and shows why the divisor has a floor: 0.5 / 0.001 / 2 = 250, which clamps
    // to 1, where a plain division would be by zero.
    const Row rows[] = {
        // Lift: v - master + 0.5, clamped; master (x + 1) / 2
        {ColorWheelValue({0.2f, -0.1f, 2.0f}, 0.1f, Mode::Lift), {0.6f, 0.3f, 1.0f}, 0.55f},
        // Gamma/Gain: v / max(master, 0.001) / 2, clamped; master ln(x + 1) / ln 4
        {ColorWheelValue({1.0f, 2.0f, 6.0f}, 1.0f, Mode::Gamma), {0.5f, 1.0f, 1.0f}, 0.5f},
        {ColorWheelValue({0.5f, 0.0f, 1.0f}, 0.0f, Mode::Gain), {1.0f, 0.0f, 1.0f}, 0.0f},
        // Unassigned: v - master, unclamped
        {ColorWheelValue({2.0f, 0.0f, 0.5f}, 0.5f, Mode::Unassigned), {1.5f, -0.5f, 0.0f}, 0.5f},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(static_cast<int>(r.w.controlMode()));
        expectVec(r.w.normalizedColor(), r.normalized);
        EXPECT_NEAR(r.w.normalizedMasterComponent(), r.normalizedMaster, 1e-6f);
    }
}

TEST(ColorWheelValue, FromNormalizedPerMode)
{
    // Lift: master 2nm - 1 = 0.4; channels clamp(n + 0.4 - 0.5, -2, 2).
    ColorWheelValue w = ColorWheelValue::fromNormalized({0.6f, 0.0f, 1.0f}, 0.7f, Mode::Lift);
    EXPECT_FLOAT_EQ(w.master(), 0.4f);
    // Worked through with master 0.4: 0.6 + 0.4 - 0.5 = 0.5, then -0.1 and 0.9. The clamp of 2
    // here is wider than the 1.5 of maxForMode, so a decoded wheel may still need clampToRange.
    expectVec(w.displayRGB(), {0.5f, -0.1f, 0.9f});
    // Gamma: master 2^(2 * 0.5) - 1 = 1; channels clamp(n * 2, 0, 10).
    w = ColorWheelValue::fromNormalized({0.5f, 0.75f, 7.0f}, 0.5f, Mode::Gamma);
    EXPECT_FLOAT_EQ(w.master(), 1.0f);
    // The third channel would be 7 * 2 = 14 and stops at 10, again beyond the mode's own maximum
    // of 5.
    expectVec(w.displayRGB(), {1.0f, 1.5f, 10.0f});
    // Gain with master below 0.001: scale uses 0.001, master kept unclamped.
    w = ColorWheelValue::fromNormalized({0.5f, 0.5f, 0.5f}, -1.0f, Mode::Gain);
    // 2^(2 * -1) - 1 = -0.75. The floor applies to the channel scale alone: 0.5 * 2 * 0.001 =
    // 0.001.
    EXPECT_FLOAT_EQ(w.master(), -0.75f);
    expectVec(w.displayRGB(), {0.001f, 0.001f, 0.001f});
    // Unassigned: channels n + nm.
    w = ColorWheelValue::fromNormalized({0.1f, 0.2f, 0.3f}, 0.5f, Mode::Unassigned);
    expectVec(w.displayRGB(), {0.6f, 0.7f, 0.8f});
    EXPECT_EQ(w.controlMode(), Mode::Unassigned);
}

TEST(ColorWheelValue, IdentityMasterAndClamping)
{
    // Identity depends on the mode: unit channels are neutral for Gamma but not for Lift, whose
    // neutral channel is 0. The master plays no part, as the 3.0 in the next check shows.
    EXPECT_FALSE(wheel({1, 1, 1}, Mode::Lift).isIdentity());
    EXPECT_TRUE(ColorWheelValue({1, 1, 1}, 3.0f, Mode::Gamma).isIdentity());
    EXPECT_TRUE(ColorWheelValue({0, 0, 0}, 0.5f, Mode::Lift).isIdentity());
    EXPECT_TRUE(wheel({9, 9, 9}, Mode::Unassigned).isIdentity());
    // A cast mode fails the identity test even with channels of 1, although identityForMode
    // returns 1 for such a value in ModeConstants.
    EXPECT_FALSE(wheel({1, 1, 1}, static_cast<Mode>(5)).isIdentity());

    ColorWheelValue w = wheel({0.2f, 0.8f, 0.4f}, Mode::Gain);
    EXPECT_FLOAT_EQ(w.master(), 0.5f) << "midpoint of min and max";
    w.setMaster(3);
    // Setting a channel derives the master afresh, (0.2 + 0.6) / 2 = 0.4, and discards the 3 set
    // just before. Code that wants its own master must set it after the channels.
    w.setGreen(0.6f);
    EXPECT_FLOAT_EQ(w.master(), 0.4f);

    ColorWheelValue c({-3.0f, 0.0f, 7.0f}, 9.0f, Mode::Gamma);
    c.clampToRange();
    expectVec(c.displayRGB(), {0.01f, 0.01f, 5.0f});
    EXPECT_FLOAT_EQ(c.master(), 5.0f);
    ColorWheelValue l({-3.0f, 0.0f, 7.0f}, -9.0f, Mode::Lift);
    // Channels and master use different limits: -3 stops at -1.5, but the master of -9 stops at
    // -1.
    l.clampToRange();
    expectVec(l.displayRGB(), {-1.5f, 0.0f, 1.5f});
    EXPECT_FLOAT_EQ(l.master(), -1.0f);

    ColorWheelValue avg;
    avg.initAvgFromArray({wheel({0, 0, 0}, Mode::Lift), wheel({1, 0.5f, 0}, Mode::Gain)}, {1, 1});
    expectVec(avg.displayRGB(), {0.5f, 0.25f, 0.0f});
    // The wheels have masters 0 and 0.5, whose mean is 0.25; the midpoint of the averaged channels
    // is the same number.
    EXPECT_FLOAT_EQ(avg.master(), 0.25f);
    EXPECT_EQ(avg.controlMode(), Mode::Gain) << "mode of the last element";
}

TEST(ColorWheelValueDeathTest, EmptyAverageAsserts)
{
    // Unlike printer lights, whose empty average is zero, a wheel average needs at least one
    // element, since the result takes its mode from the last one.
    EXPECT_DEATH(logToStderr(); ColorWheelValue().initAvgFromArray({}, {}),
                 "Assertion failed: !cwvs.empty[(][)] in libs/Shared/src/ColorWheelValue:");
}

TEST(ColorWheelValue, PolarPointAndCartesian)
{
    // Radius 1: s = (2^1 - 1) / 4 = 0.25, l = 0.5, so hue 0 gives rgb (0.625, 0.375, 0.375).
    ColorWheelValue w = ColorWheelValue::fromPolar(360.0f, 1.0f, 0.0f, Mode::Unassigned);
    // An angle of 360 must give the same colour as 0. With lightness 0.5 and saturation 0.25 the
    // channels lie 0.125 either side of 0.5.
    expectVec(w.displayRGB(), {0.625f, 0.375f, 0.375f}, 1e-5f);
    // 120 degrees is green; negative angles wrap: -240 is also 120.
    expectVec(ColorWheelValue::fromPolar(120.0f, 1.0f, 0.0f, Mode::Unassigned).displayRGB(),
              {0.375f, 0.625f, 0.375f}, 1e-5f);
    expectVec(ColorWheelValue::fromPolar(-240.0f, 1.0f, 0.0f, Mode::Unassigned).displayRGB(),
              {0.375f, 0.625f, 0.375f}, 1e-5f);
    // Radius clamps to 0..1; radius 0 is grey, which in Lift mode lands on the master.
    expectVec(ColorWheelValue::fromPolar(45.0f, -2.0f, 0.3f, Mode::Lift).displayRGB(),
              {0.3f, 0.3f, 0.3f}, 1e-6f);
    // The centre of the square is radius 0.
    expectVec(ColorWheelValue::fromPoint({0.5f, 0.5f}, 1.0f, Mode::Gain).displayRGB(),
              {1.0f, 1.0f, 1.0f}, 1e-6f);
    // Non-finite input reads as 0 instead of reaching the HSL assertions.
    ColorWheelValue nanWheel = ColorWheelValue::fromPolar(std::numeric_limits<float>::quiet_NaN(),
                                                          std::numeric_limits<float>::quiet_NaN(),
                                                          0.0f, Mode::Lift);
    // Radius 0 gives a normalized grey of 0.5, and Lift with master 0 subtracts 0.5 again, leaving
    // 0 in each channel.
    expectVec(nanWheel.displayRGB(), {0, 0, 0});

    // A grey wheel sits at the centre; a saturated red at 120 degrees (hue 0 plus a third turn).
    const glm::vec2 centre = ColorWheelValue::identity(Mode::Gamma).cartCoords();
    EXPECT_NEAR(centre.x, 0.5f, 1e-6f);
    EXPECT_NEAR(centre.y, 0.5f, 1e-6f);
    const ColorWheelValue red({1.0f, 0.0f, 0.0f}, 0.5f, Mode::Unassigned); // normalized (0.5, -0.5, -0.5)
    const glm::vec2 p = red.cartCoords(); // clamped to (0.5, 0, 0): h 0, s 1
    // Cosine and sine run from -1 to 1 and are moved into the unit square: the point is about
    // (0.25, 0.933).
    EXPECT_NEAR(p.x, (std::cos(2 * std::numbers::pi / 3) + 1) / 2, 1e-6);
    EXPECT_NEAR(p.y, (std::sin(2 * std::numbers::pi / 3) + 1) / 2, 1e-6);
    const glm::vec2 polar = red.normalizedPolarCoordinate();
    EXPECT_NEAR(polar.x, 1.0f, 1e-5f);
    // This angle is in radians, whereas fromPolar takes degrees, and it lies a further pi / 3
    // beyond the angle behind cartCoords. For red that makes pi, so the two results must not be
    // mixed.
    EXPECT_NEAR(polar.y, std::fmod(2 * std::numbers::pi / 3 + std::numbers::pi / 3, 2 * std::numbers::pi), 1e-5);
}

TEST(SOPValue, FromCDLTable)
{
    const SOPValue id = CDLValue::identity().sopValue();
    expectVec(id.slope, {1, 1, 1});
    expectVec(id.offset, {0, 0, 0});
    expectVec(id.power, {1, 1, 1});
    EXPECT_EQ(id.saturation, 1.0f);

    // slope (1 - lift) gain, offset lift gain + (l + r, l, l), power 1 / gamma.
    CDLValue c = sampleCDL();
    c.sat = 0.7;
    SOPValue s = SOPValue::fromCDLValue(c);
    // Red slope is (1 - 0.1) * 2 = 1.8, and red offset is 0.1 * 2 + 0.15 = 0.35: the printer
    // lights are added after the gain.
    expectVec(s.slope, {1.8f, 0.8f, 0.35f});
    expectVec(s.offset, {0.35f, 0.3f, 0.25f});
    expectVec(s.power, {0.5f, 1.0f, 2.0f});
    EXPECT_FLOAT_EQ(s.saturation, 0.7f);

    // Legacy: E = lift + offset colour; slope (1 - E) gain, offset E gain.
    const SOPValue legacy = SOPValue::fromLegacyCDLValue(c);
    expectVec(legacy.slope, {(1 - 0.25f) * 2, (1 - 0.3f) * 1, (1 - 0.4f) * 0.5f});
    // The legacy form adds the offset colour to lift before the gain, so gain scales it too: red
    // is (0.1 + 0.15) * 2 = 0.5 instead of 0.35.
    expectVec(legacy.offset, {0.5f, 0.3f, 0.2f});

    // Temperature: t = 0 at -1500 multiplies slope by 0.93^gamma_r, 1.01^gamma_g, 1.14^gamma_b;
    // t = 1 at 1500 by 1.07^, 0.99^, 0.86^.
    c.temp = -1500;
    s = SOPValue::fromCDLValue(c);
    // The factor is raised to gamma because the power 1 / gamma follows; with no offset the two
    // cancel and the channel is scaled by exactly 0.93, 1.01 or 1.14.
    expectVec(s.slope, {1.8f * std::pow(0.93f, 2.0f), 0.8f * 1.01f, 0.35f * std::pow(1.14f, 0.5f)});
    c.temp = 1500;
    s = SOPValue::fromCDLValue(c);
    expectVec(s.slope, {1.8f * std::pow(1.07f, 2.0f), 0.8f * 0.99f, 0.35f * std::pow(0.86f, 0.5f)});

    // Contrast 2 uses k = tan(1.99999 pi / 4) even though clampToRange keeps 2.
    CDLValue con = CDLValue::identity();
    con.con = 2;
    con.clampToRange();
    EXPECT_EQ(con.con, 2.0);
    // At contrast 2 the tangent would be taken at pi / 2, where it has a pole. Stopping at 1.99999
    // keeps k finite, at about 127,000, which is why the tolerances below scale with k.
    const double k = float(std::tan(1.99999 * std::numbers::pi / 4));
    s = con.sopValue();
    EXPECT_NEAR(s.slope.r, k, k * 1e-6);
    // The offset (1 - k) * pivot keeps the pivot, 0.4 by default, fixed: k * 0.4 + (1 - k) * 0.4 =
    // 0.4.
    EXPECT_NEAR(s.offset.g, (1 - k) * 0.4, k * 1e-6);
    con.con = 0.5;
    con.piv = 0.2;
    const double k2 = std::tan(0.5 * std::numbers::pi / 4);
    s = con.sopValue();
    EXPECT_NEAR(s.slope.b, k2, 1e-6);
    EXPECT_NEAR(s.offset.b, (1 - k2) * 0.2, 1e-6);
}

TEST(SOPValue, BackToCDLForms)
{
    CDLValue c = sampleCDL();
    c.sat = 1.2;
    c.name = "kept?";
    const SOPValue s = c.sopValue();

    // LGG form reproduces the SOP: lift = o / (s + o), gamma = 1 / p, gain = s + o.
    const CDLValue lgg = s.lggOnlyCDL();
    EXPECT_TRUE(lgg.plo.isZero());
    EXPECT_EQ(lgg.name, "");
    // Slope plus offset is (2.15, 1.1, 0.6), which becomes the gain. For red, (1 - 0.35 / 2.15) *
    // 2.15 returns the slope of 1.8.
    expectVec(lgg.lift.displayRGB(), {0.35f / 2.15f, 0.3f / 1.1f, 0.25f / 0.6f});
    expectVec(lgg.gain.displayRGB(), {2.15f, 1.1f, 0.6f});
    expectVec(lgg.gamma.displayRGB(), {2.0f, 1.0f, 0.5f});
    EXPECT_EQ(lgg.gain.controlMode(), Mode::Gain);
    const SOPValue back = lgg.sopValue();
    expectVec(back.slope, s.slope, 1e-5f);
    expectVec(back.offset, s.offset, 1e-5f);
    EXPECT_FLOAT_EQ(back.saturation, 1.2f);
    EXPECT_TRUE(c.lggOnlyCDL() == lgg) << "plo set: goes through the SOP";

    // This form keeps offset and saturation but drops slope and power, so unlike the LGG form it
    // cannot reproduce the grade. The offset goes into the colour lights and leaves l at 0.
    const CDLValue pl = s.printerLightsOnlyCDL();
    EXPECT_TRUE(pl.isIdentityLGG());
    EXPECT_FLOAT_EQ(pl.plo.r, 0.35f);
    EXPECT_FLOAT_EQ(pl.plo.b, 0.25f);
    EXPECT_EQ(pl.plo.l, 0.0);
    EXPECT_FLOAT_EQ(float(pl.sat), 1.2f);

    CDLValue plOnly = CDLValue::identity();
    plOnly.plo.g = 0.2f;
    plOnly.name = "printer lights";
    EXPECT_TRUE(plOnly.isPLOnly());
    EXPECT_EQ(plOnly.printerLightsOnlyCDL().name, "printer lights") << "returned unchanged";
    // Having printer lights and nothing else requires some printer light to be set, so the
    // identity does not qualify.
    EXPECT_FALSE(CDLValue::identity().isPLOnly());

    // Preferred form: unit slopes become printer lights, others lift/gain; gamma always 1 / p.
    SOPValue unit;
    unit.offset = {0.1f, 0.2f, 0.3f};
    unit.power = {2.0f, 2.0f, 2.0f};
    CDLValue pref = unit.printerLightsPreferredCDL();
    EXPECT_FLOAT_EQ(pref.plo.b, 0.3f);
    expectVec(pref.lift.displayRGB(), {0, 0, 0});
    expectVec(pref.gamma.displayRGB(), {0.5f, 0.5f, 0.5f});
    EXPECT_FLOAT_EQ(pref.gamma.master(), 0.5f);
    // None of the slopes 1.8, 0.8 and 0.35 is 1, so no channel goes to the printer lights and the
    // gain matches the LGG form.
    pref = s.printerLightsPreferredCDL();
    EXPECT_TRUE(pref.plo.isZero());
    expectVec(pref.gain.displayRGB(), {2.15f, 1.1f, 0.6f});
    EXPECT_EQ(pref.lift.controlMode(), Mode::Lift);

    const SOPValueStruct st = s.toSOPValueStruct();
    EXPECT_FLOAT_EQ(st.slope[0], s.slope.r);
    EXPECT_FLOAT_EQ(st.offset[2], s.offset.b);
    EXPECT_FLOAT_EQ(st.power[1], s.power.g);
    EXPECT_FLOAT_EQ(st.saturation, 1.2f);
}

TEST(CDLValue, PredicatesEqualityAndHash)
{
    CDLValue a = CDLValue::identity();
    EXPECT_TRUE(a.isIdentityCDL());
    EXPECT_TRUE(a.isIdentityLGG());
    EXPECT_TRUE(a.isIdentityPL());
    CDLValue b = a;
    b.name = "other";
    b.reserved = 0;
    EXPECT_TRUE(a == b) << "the name is not compared";
    // Equal values must hash alike or unordered containers would lose entries, so the hash has to
    // leave out whatever the comparison ignores.
    EXPECT_EQ(std::hash<CDLValue>{}(a), std::hash<CDLValue>{}(b));
    b.gamma.setMaster(3);
    EXPECT_FALSE(a == b);
    EXPECT_TRUE(b.isIdentityCDL()) << "a wheel's master does not matter for identity";
    b = a;
    // A changed pivot counts as non-identity even at contrast 1, where it has no effect on the
    // offset.
    b.piv = 0.5;
    EXPECT_FALSE(b.isIdentityCDL());
    b = a;
    b.plo.l = -0.0; // both zeros hash alike
    EXPECT_EQ(std::hash<CDLValue>{}(a), std::hash<CDLValue>{}(b));

    CDLValue wild = sampleCDL();
    wild.temp = 4000;
    wild.sat = -1;
    wild.piv = 2;
    wild.gain = ColorWheelValue({9, 9, 9}, 9, Mode::Gain);
    wild.clampToRange();
    EXPECT_EQ(wild.temp, 1500.0);
    EXPECT_EQ(wild.sat, 0.0);
    EXPECT_EQ(wild.piv, 1.0);
    expectVec(wild.gain.displayRGB(), {5, 5, 5});
}

TEST(GenerateLUT, IdentityCornersAndSaturation)
{
    const std::vector<glm::vec4> lut = GenerateLUT(CDLValue::identity(), 2);
    ASSERT_EQ(lut.size(), 8u);
    // (c - Y) * 1 + Y may round by one float ulp before the final clamp.
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(lut[i].r, float(i & 1), 1e-6f) << "red varies fastest";
        EXPECT_NEAR(lut[i].g, float((i >> 1) & 1), 1e-6f);
        EXPECT_NEAR(lut[i].b, float((i >> 2) & 1), 1e-6f);
        EXPECT_EQ(lut[i].a, 1.0f);
    }

    // Saturation 0 gives the luma Y in every channel; a negative base with power 2 is fine, with
    // power 0.5 it is NaN and reads as 0.
    CDLValue grey = CDLValue::identity();
    grey.sat = 0;
    const std::vector<glm::vec4> g3 = GenerateLUT(grey, 3);
    // The index is r + n * (g + n * b), here 1 + 3 * (1 + 3) = 13, the centre of the cube. Entry 2
    // below is pure red, so its green channel shows the red luma weight.
    const glm::vec4 mid = g3[1 + 3 * (1 + 3 * 1)];
    EXPECT_NEAR(mid.r, 0.5f, 1e-6f);
    EXPECT_NEAR(mid.g, 0.5f, 1e-6f);
    const glm::vec4 red = g3[2];
    EXPECT_NEAR(red.g, 0.2126f, 1e-6f);

    CDLValue neg = CDLValue::identity();
    neg.lift = wheel({0.5f, 0.5f, 0.5f}, Mode::Lift);
    neg.gain = wheel({-1.0f, -1.0f, -1.0f}, Mode::Gain); // slope -0.5, offset -0.5
    neg.gamma = wheel({2.0f, 2.0f, 2.0f}, Mode::Gamma);  // power 0.5
    // The base -0.5 * c - 0.5 lies between -1 and -0.5 for inputs from 0 to 1, so the square root
    // is NaN at each corner. A NaN that got through would fail the comparison with 0.
    for (const glm::vec4& v : GenerateLUT(neg, 2)) {
        EXPECT_EQ(v.r, 0.0f);
        EXPECT_EQ(v.a, 1.0f);
    }
}

TEST(ValueDictionaries, RoundTripsAndMissingKeys)
{
    PrinterLightsValue p;
    p.l = 0.123456789; // double member keeps full precision
    p.m = 0.25f;
    auto pBack = FromDValue<PrinterLightsValue>(ToDValue(p));
    ASSERT_TRUE(pBack.has_value());
    EXPECT_TRUE(*pBack == p);
    Dictionary pd = ToDictionary(p);
    EXPECT_EQ(pd.entries()[0].first, "r");
    EXPECT_EQ(pd.entries()[3].first, "l");
    // A missing key, or one holding text, rejects the whole value; no default is filled in.
    pd.erase("y");
    EXPECT_FALSE(FromDictionary<PrinterLightsValue>(pd).has_value());
    pd.set("y", "text");
    EXPECT_FALSE(FromDictionary<PrinterLightsValue>(pd).has_value());
    pd.set("y", 1); // integers convert
    EXPECT_TRUE(FromDictionary<PrinterLightsValue>(pd).has_value());

    // The master of 0.9 differs from the midpoint (0.1 + 0.6) / 2 = 0.35, which tells a stored
    // master from a derived one in the checks below.
    const ColorWheelValue w({0.1f, 0.2f, 0.6f}, 0.9f, Mode::Gamma);
    auto wBack = FromDictionary<ColorWheelValue>(ToDictionary(w));
    ASSERT_TRUE(wBack.has_value());
    EXPECT_EQ(wBack->controlMode(), Mode::Unassigned) << "the mode is not stored";
    EXPECT_FLOAT_EQ(wBack->master(), 0.9f);
    Dictionary wd = ToDictionary(w);
    wd.erase("m");
    EXPECT_FLOAT_EQ(FromDictionary<ColorWheelValue>(wd)->master(), 0.35f) << "preferred master";
    wd.erase("g");
    EXPECT_FALSE(FromDictionary<ColorWheelValue>(wd).has_value());

    CDLValue c = sampleCDL();
    c.name = "not serialised";
    c.temp = -200;
    c.piv = 0.3;
    auto cBack = FromDValue<CDLValue>(ToDValue(c));
    ASSERT_TRUE(cBack.has_value());
    EXPECT_TRUE(*cBack == c);
    // A wheel's own dictionary carries no mode, so the CDL conversion has to restore it from the
    // wheel's role.
    EXPECT_EQ(cBack->gamma.controlMode(), Mode::Gamma);
    EXPECT_EQ(cBack->name, "");
    Dictionary cd = ToDictionary(c);
    cd.erase("piv");
    EXPECT_FALSE(FromDictionary<CDLValue>(cd).has_value());
    EXPECT_FALSE(FromDValue<CDLValue>(DValue(1.0)).has_value());
}

TEST(TWParams, IdentityClampEqualityHash)
{
    TWParams p;
    EXPECT_TRUE(p.isIdentity());
    EXPECT_EQ(p.preProcess.mix, 1.0);
    EXPECT_EQ(p.negative.mix, 0.5);
    p.negative.uid = "";
    EXPECT_FALSE(p.isIdentity()) << "a present uid differs from none";

    TWParams q;
    q.pushPull = 0;
    q.temperature = 2000;
    q.subtractive.cyan = 0.2;
    q.saturation = -3;
    q.globalBlend = 1.2;
    q.lift.master = -4;
    q.gain.channels.r = 2;
    q.print.mix = -1;
    q.crunch = std::numeric_limits<double>::quiet_NaN();
    q.clampToRange();
    EXPECT_EQ(q.pushPull, 0.01);
    EXPECT_EQ(q.temperature, 1500.0);
    EXPECT_EQ(q.subtractive.cyan, 0.5);
    // The lower limit here is -1, while CDLValue stops its own saturation at 0; the two ranges are
    // not interchangeable.
    EXPECT_EQ(q.saturation, -1.0);
    EXPECT_EQ(q.globalBlend, 1.0);
    EXPECT_EQ(q.lift.master, -1.0);
    EXPECT_EQ(q.gain.channels.r, 1.0f);
    EXPECT_EQ(q.print.mix, 0.0);
    EXPECT_TRUE(std::isnan(q.crunch));
    EXPECT_FALSE(q == q) << "NaN is unequal to itself";

    TWParams a, b;
    b.cdl.name = "only the name";
    EXPECT_TRUE(a == b);
    EXPECT_EQ(a.hash(), b.hash());
    b.postProcess.uid = "X";
    EXPECT_FALSE(a == b);
    // Different values may share a hash in general, so this holds for the chosen pair and is no
    // guarantee for others.
    std::unordered_set<std::size_t> hashes{a.hash(), b.hash()};
    EXPECT_EQ(hashes.size(), 2u) << "a uid changes the hash here";
}

TEST(TWParams, BakeCDL)
{
    EXPECT_TRUE(bakeCDL(TWParams{}) == CDLValue::identity());

    TWParams p;
    p.cdl.plo.l = 0.3;
    p.cdl.plo.r = 0.2f;
    p.cdl.con = 1.5;
    p.cdl.piv = 0.6;
    p.cdl.sat = 1.3;
    p.lift.channels.r = 0.1f;
    p.lift.master = 0.2;
    // Switches off: trims ignored, offset colour channels and l zeroed, con/piv identity.
    CDLValue c = bakeCDL(p);
    EXPECT_TRUE(c.plo.isZero());
    EXPECT_TRUE(c.isIdentityLGG());
    EXPECT_EQ(c.con, 1.0);
    EXPECT_EQ(c.piv, 0.4);
    EXPECT_EQ(c.sat, 1.3) << "sat comes from the CDL";

    p.printerLightsEnabled = true;
    p.lggEnabled = true;
    p.cdlContrastEnabled = true;
    p.cdlPivotEnabled = true;
    p.gamma.channels.g = 0.25f;
    c = bakeCDL(p);
    EXPECT_EQ(c.plo.l, 0.3);
    EXPECT_FLOAT_EQ(c.plo.r, 0.2f);
    EXPECT_EQ(c.con, 1.5);
    EXPECT_EQ(c.piv, 0.6);
    // Lift: fromNormalized(channels + 0.5, 0.5 + master): master 0.4, red 0.1 + 0.4, others 0.4.
    EXPECT_FLOAT_EQ(c.lift.master(), 0.4f);
    expectVec(c.lift.displayRGB(), {0.5f, 0.4f, 0.4f});
    EXPECT_EQ(c.lift.controlMode(), Mode::Lift);
    // Gamma: normalized identity 0.5, master ln 2 / ln 4 = 0.5 -> master 1, scale 2.
    EXPECT_NEAR(c.gamma.master(), 1.0f, 1e-6f);
    // Green is (0.5 + 0.25) * 2 = 1.5. The untouched gain trim below returns to 1 by the same
    // route.
    expectVec(c.gamma.displayRGB(), {1.0f, 1.5f, 1.0f}, 1e-5f);
    expectVec(c.gain.displayRGB(), {1.0f, 1.0f, 1.0f}, 1e-5f);
}

TEST(TWParams, FlatStructLayout)
{
    TWParams p;
    p.saturation = 0.5;
    p.subtractive.magenta = 1.25;
    p.subtractiveEnabled = true;
    p.negative.mix = 0.75;
    p.globalBlend = 0.25;
    p.globalBlendEnabled = true;
    p.postProcess.enabled = true;
    TWParamsStruct s = p.toTWParamsStruct();

    // Copying the bytes out checks the layout itself, not the member names. The copy takes 37 * 4
    // = 148 bytes, so the struct must be at least that long.
    std::uint32_t words[37];
    std::memcpy(words, &s, sizeof words);
    // Word numbers start at 1, hence the subtraction. Both lambdas capture the array by reference
    // and therefore see the second copy made further down.
    const auto f = [&](int word) { float v; std::memcpy(&v, &words[word - 1], 4); return v; };
    const auto i = [&](int word) { return std::int32_t(words[word - 1]); };
    EXPECT_EQ(f(1), 1.0f);  // identity slope
    EXPECT_EQ(f(5), 0.0f);  // offset red
    EXPECT_EQ(f(12), 1.0f); // saturation of the SOP
    EXPECT_EQ(f(14), 1.25f);
    EXPECT_EQ(f(16), 1.0f);
    EXPECT_EQ(i(17), 1);
    EXPECT_EQ(f(19), 1.0f); // preProcess mix default
    EXPECT_EQ(i(24), 0);
    // A disabled control is written as its neutral 0 even though the parameter holds 0.5. This is
    // separate from word 12, which belongs to the baked CDL.
    EXPECT_EQ(f(25), 0.0f) << "saturation disabled";
    EXPECT_EQ(f(27), 0.75f);
    EXPECT_EQ(i(34), 1);
    EXPECT_EQ(i(36), 1);
    EXPECT_EQ(f(37), 0.25f);

    p.saturationEnabled = true;
    p.lggEnabled = true;
    p.gain.master = 0.5; // gain wheel master 2^(2 * (0.5 + 0.5)) - 1 = 3: slope 3
    s = p.toTWParamsStruct();
    std::memcpy(words, &s, sizeof words);
    EXPECT_EQ(f(25), 0.5f);
    // With the trims enabled, the normalized gain channel 0.5 becomes 0.5 * 2 * 3 = 3, and since
    // lift stays 0 the slope is 3 as well.
    EXPECT_NEAR(f(1), 3.0f, 1e-5f);
}
