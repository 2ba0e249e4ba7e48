/*
 * Compares, clamps, hashes and converts the full set of look parameters. toTWParamsStruct flattens
 * them into floats and integer flags: it calls bakeCDL, which folds some of the switches into the
 * CDL values, and passes the other stages on with their own flags. Conversion does not limit
 * values; that is left to clampToRange. Equality and hashing list the members by hand, so a new
 * parameter has to be added to both.
 */
#include "Shared/TWParams.h"

#include "Shared/Hash.h"

#include <algorithm>

namespace kst {

namespace {

using Mode = ColorWheelValue::ControlMode;

// The uid counts as well as the numbers, so stages that share a mix but name different uids feed
// different input to the hash.
void hashStage(std::size_t& seed, const LUTStage& s)
{
    hash_combine(seed, hash_value(s.enabled));
    hash_combine(seed, hash_value(s.uid));
    hash_combine(seed, hash_value(s.mix));
}

void hashTrim(std::size_t& seed, const TrimGroup& t)
{
    hash_combine(seed, t.channels.hash());
    hash_combine(seed, hash_value(t.master));
}

ColorWheelValue bakeWheel(bool lggEnabled, const TrimGroup& group, Mode mode)
{
    // The identity of the given mode is the base to which the trims are added in normalized form,
    // so zero trims pass on the identity's own normalized values. With the switch off, the stored
    // trims are ignored.
    const ColorWheelValue w = ColorWheelValue::identity(mode);
    if (!lggEnabled)
        return w;
    return ColorWheelValue::fromNormalized(group.channels.valueAsColor() + w.normalizedColor(),
                                           float(w.normalizedMasterComponent() + group.master),
                                           mode);
}

std::int32_t flag(bool b) { return b ? 1 : 0; }

} // namespace

bool TWParams::operator==(const TWParams& o) const
{
    // Compares what is stored, not its effect: sets that differ only in the mix of a disabled
    // stage are unequal. Floating-point members are compared exactly, so a NaN crunch makes a set
    // unequal even to itself.
    return preProcess == o.preProcess && crunchEnabled == o.crunchEnabled && crunch == o.crunch &&
           printerLightsEnabled == o.printerLightsEnabled && lggEnabled == o.lggEnabled &&
           cdlContrastEnabled == o.cdlContrastEnabled && cdlPivotEnabled == o.cdlPivotEnabled &&
           lift == o.lift && gamma == o.gamma && gain == o.gain && cdl == o.cdl &&
           temperatureEnabled == o.temperatureEnabled && temperature == o.temperature &&
           pushPullEnabled == o.pushPullEnabled && pushPull == o.pushPull &&
           subtractiveEnabled == o.subtractiveEnabled && subtractive == o.subtractive &&
           saturationEnabled == o.saturationEnabled && saturation == o.saturation &&
           negative == o.negative && printContrast == o.printContrast && print == o.print &&
           postProcess == o.postProcess && globalBlendEnabled == o.globalBlendEnabled &&
           globalBlend == o.globalBlend;
}

void TWParams::clampToRange()
{
    // Limits the numbers and leaves the switches alone, so the value of a disabled stage is
    // brought into range too.
    preProcess.mix = std::clamp(preProcess.mix, 0.0, 1.0);
    crunch = std::clamp(crunch, 0.0, 1.0);
    for (TrimGroup* t : {&lift, &gamma, &gain}) {
        t->channels.clampToRange();
        t->master = std::clamp(t->master, -1.0, 1.0);
    }
    temperature = std::clamp(temperature, -1500.0, 1500.0);
    // The lower bound keeps this factor above zero: 0 becomes 0.01.
    pushPull = std::clamp(pushPull, 0.01, 3.0);
    subtractive.cyan = std::clamp(subtractive.cyan, 0.5, 1.5);
    subtractive.magenta = std::clamp(subtractive.magenta, 0.5, 1.5);
    subtractive.yellow = std::clamp(subtractive.yellow, 0.5, 1.5);
    saturation = std::clamp(saturation, -1.0, 1.0);
    // preProcess is a stage like these, but its mix was already limited at the top.
    for (LUTStage* s : {&negative, &printContrast, &print, &postProcess})
        s->mix = std::clamp(s->mix, 0.0, 1.0);
    globalBlend = std::clamp(globalBlend, 0.0, 1.0);
    cdl.clampToRange();
}

// The default-constructed set is the reference. A switch that differs from its default makes this
// false even when the value it controls is neutral.
bool TWParams::isIdentity() const { return *this == TWParams{}; }

std::size_t TWParams::hash() const
{
    // Covers the same members as operator==, so that equal sets get equal hashes. Hashing a member
    // that is not compared there would break this.
    std::size_t seed = 0;
    hashStage(seed, preProcess);
    hash_combine(seed, hash_value(crunchEnabled));
    hash_combine(seed, hash_value(crunch));
    hash_combine(seed, hash_value(printerLightsEnabled));
    hash_combine(seed, hash_value(lggEnabled));
    hash_combine(seed, hash_value(cdlContrastEnabled));
    hash_combine(seed, hash_value(cdlPivotEnabled));
    hashTrim(seed, lift);
    hashTrim(seed, gamma);
    hashTrim(seed, gain);
    hash_combine(seed, cdl.hash());
    hash_combine(seed, hash_value(temperatureEnabled));
    hash_combine(seed, hash_value(temperature));
    hash_combine(seed, hash_value(pushPullEnabled));
    hash_combine(seed, hash_value(pushPull));
    hash_combine(seed, hash_value(subtractiveEnabled));
    hash_combine(seed, hash_value(subtractive.cyan));
    hash_combine(seed, hash_value(subtractive.magenta));
    hash_combine(seed, hash_value(subtractive.yellow));
    hash_combine(seed, hash_value(saturationEnabled));
    hash_combine(seed, hash_value(saturation));
    hashStage(seed, negative);
    hashStage(seed, printContrast);
    hashStage(seed, print);
    hashStage(seed, postProcess);
    hash_combine(seed, hash_value(globalBlendEnabled));
    hash_combine(seed, hash_value(globalBlend));
    return seed;
}

TWParamsStruct TWParams::toTWParamsStruct() const
{
    TWParamsStruct s;
    // The printer lights, lgg, contrast and pivot switches reach the struct only through these
    // baked numbers; no flag is set for them here.
    s.sop = SOPValue::fromCDLValue(bakeCDL(*this)).toSOPValueStruct();
    s.subtractiveCyan = float(subtractive.cyan);
    s.subtractiveMagenta = float(subtractive.magenta);
    s.subtractiveYellow = float(subtractive.yellow);
    s.one = 1.0f;
    s.subtractiveEnabled = flag(subtractiveEnabled);
    s.preProcessEnabled = flag(preProcess.enabled);
    s.preProcessMix = float(preProcess.mix);
    s.temperatureEnabled = flag(temperatureEnabled);
    s.temperature = float(temperature);
    s.pushPullEnabled = flag(pushPullEnabled);
    s.pushPull = float(pushPull);
    s.saturationEnabled = flag(saturationEnabled);
    // Zeroed when switched off, unlike the other stages here, whose values are passed on whatever
    // their flag says.
    s.saturation = saturationEnabled ? float(saturation) : 0.0f;
    // For each LUT stage the flag and the mix are copied but not the uid, so choosing the LUT is
    // up to the code that uses the struct.
    s.negativeEnabled = flag(negative.enabled);
    s.negativeMix = float(negative.mix);
    s.crunchEnabled = flag(crunchEnabled);
    s.crunch = float(crunch);
    s.printContrastEnabled = flag(printContrast.enabled);
    s.printContrastMix = float(printContrast.mix);
    s.printEnabled = flag(print.enabled);
    s.printMix = float(print.mix);
    s.postProcessEnabled = flag(postProcess.enabled);
    s.postProcessMix = float(postProcess.mix);
    s.globalBlendEnabled = flag(globalBlendEnabled);
    s.globalBlend = float(globalBlend);
    return s;
}

CDLValue bakeCDL(const TWParams& p)
{
    const CDLValue id = CDLValue::identity();
    // Works on a copy, so the stored parameters survive and switching a group back on restores its
    // values.
    CDLValue c = p.cdl;
    // This switch governs l alone. The other six components of plo follow lggEnabled, the switch
    // that also gates the three wheels.
    if (!p.printerLightsEnabled)
        c.plo.l = id.plo.l;
    if (!p.lggEnabled) {
        c.plo.r = id.plo.r;
        c.plo.g = id.plo.g;
        c.plo.b = id.plo.b;
        c.plo.c = id.plo.c;
        c.plo.m = id.plo.m;
        c.plo.y = id.plo.y;
    }
    if (!p.cdlContrastEnabled)
        c.con = id.con;
    if (!p.cdlPivotEnabled)
        c.piv = id.piv;
    // Whatever p.cdl held for the wheels is overwritten: they are derived from the trim groups, or
    // set to identity when lggEnabled is off.
    c.lift = bakeWheel(p.lggEnabled, p.lift, Mode::Lift);
    c.gamma = bakeWheel(p.lggEnabled, p.gamma, Mode::Gamma);
    c.gain = bakeWheel(p.lggEnabled, p.gain, Mode::Gain);
    return c;
}

} // namespace kst
