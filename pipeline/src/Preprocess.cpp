/*
 * Builds the RenderParams of a frame from a PluginParams record and a library. Controls are folded
 * into per-channel values, while tables and pictures are stored as bare pointers with sizes, so
 * the library's data must outlive the use of the result. preprocessControls has to run before
 * fetchPictures, because it resets the whole output and would wipe pictures already set.
 */
#include <cstddef>
#include <string>

#include "lutlib/ImageContainer.h"
#include "lutlib/Library.h"
#include "lutlib/LUTLoader.h"
#include "lutlib/lut.h"
#include "pipeline/Pipeline.h"
#include "pipeline/Stages.h"

namespace {

// The defaults mean "absent": the chain skips a stage whose size is 0 and does not touch its
// pointer.
struct Table {
    const float* data = nullptr;
    std::uint32_t size = 0;
};

// The cached LUT at `path`, or an absent stage when it cannot be loaded. A table holding fewer
// floats than the stage samples (a 1D document chosen for a 3D stage) is absent too, so the
// samplers never read past its end.
Table fetch(const tw::Library& library, const std::string& path, tw::TableKind kind)
{
    const LUTLoader* lut = library.cachedLUT(path);
    if (lut == nullptr || lut->getPtr() == nullptr) return {};
    const std::uint32_t n = lut->getDimensions();
    // For size 33 a 3D stage needs 3 * 33 * 33 * 33 = 107811 floats, while a 1D table of that size
    // has 99 and is refused.
    if (n == 0 || lut->getDataSize() < tw::tableFloats(kind, n)) return {};
    return {lut->getPtr(), lut->getDimensions()};
}

void fetch3D(const tw::Library& library, const std::string& path, const float*& table, std::uint32_t& size)
{
    const Table t = fetch(library, path, tw::TableKind::Lut3D);
    table = t.data;
    size = t.size;
}

void fetchImage(const tw::Library& library, const char* name, int width, int height, const std::uint8_t*& data,
                std::uint32_t& size)
{
    const Image* image = library.picture(name, width, height);
    data = image->getImageData();
    size = image->getImageSize();
}

}  // namespace

void preprocessParams(const PluginParams& record, int width, int height, RenderParams& out)
{
    preprocessParams(tw::Library::process(), record, width, height, out);
}

void preprocessParams(const tw::Library& library, const PluginParams& record, int width, int height,
                      RenderParams& out)
{
    preprocessControls(library, record, out);
    fetchPictures(library, record, width, height, out);
}

void preprocessControls(const tw::Library& library, const PluginParams& record, RenderParams& out)
{
    // Starting from defaults keeps pointers and sizes of an earlier frame from surviving in stages
    // that the code below skips.
    out = RenderParams{};

    // Element 0 acts on all three channels and elements 1 to 3 on one each. Lift adds the two, the
    // others multiply them: gamma 1.1 overall and 1.2 for red gives 1.32. A control that is off
    // gets its neutral value, which is 0 for lift and printer lights because the chain adds them.
    for (int c = 0; c < 3; ++c) {
        out.lift[c] = record.liftEnabled ? record.lift[c + 1] + record.lift[0] : 0.0f;
        out.gamma[c] = record.gammaEnabled ? record.gamma[c + 1] * record.gamma[0] : 1.0f;
        out.gain[c] = record.gainEnabled ? record.gain[c + 1] * record.gain[0] : 1.0f;
        out.printerLights[c] =
            record.printerLightsEnabled ? record.printerLights[c + 1] * record.printerLights[0] : 0.0f;
        out.cmy[c] = record.cmyEnabled ? record.cmy[c + 1] * record.cmy[0] : 1.0f;
    }
    out.pushPull = record.pushPullEnabled ? record.pushPull : 1.0f;

    // Start value + (end - start) * t / 3000 over t = offset + 1500, in double, then narrowed.
    const double t = double(record.temperature) + 1500.0;
    // At temperature 0, t is 1500, halfway, and all three channels come to 1.0, for example 0.93 +
    // 0.14 / 2 for red. At 1500 they reach kEnd. Nothing is clamped here, so values beyond 1500
    // either way extrapolate.
    constexpr double kStart[3] = {0.93, 1.01, 1.14};
    constexpr double kEnd[3] = {1.07, 0.99, 0.86};
    for (int c = 0; c < 3; ++c) {
        out.temperature[c] = record.temperatureEnabled
                                 ? float((kEnd[c] - kStart[c]) * t / 3000.0 + kStart[c])
                                 : 1.0f;
    }

    out.saturation = record.saturationEnabled ? record.saturation : 0.0f;
    // The constants depend on gamma, push/pull and saturation, so this must come after those are
    // set. The chain ignores constants whose controls have changed since.
    out.derived = pixelmath::deriveFrameConstants(out);

    out.crunch = record.crunchEnabled ? record.crunch : 0.0f;

    for (const tw::LutStage& stage : tw::kLutStages) {
        const bool on = stage.enabled == nullptr || record.*stage.enabled;
        // Post processing switched off with intensity 0.5 still passes on 0.5 but has no table,
        // whereas contrast switched off passes on 0 for both.
        if (stage.renderIntensity != nullptr && (on || stage.stageSwitch == tw::StageSwitch::Table))
            out.*stage.renderIntensity = record.*stage.intensity;
        const std::string& file = record.*stage.file;
        if (!on || file.empty())
            continue;
        // A failed load gives null and size 0, so the stage drops out even though its intensity is
        // already set.
        const Table table = fetch(library, file, stage.kind);
        out.*stage.table = table.data;
        out.*stage.size = table.size;
    }

    const LUT* const gamutRows[3] = {&g_gamutRLUT, &g_gamutGLUT, &g_gamutBLUT};
    const bool gamutEnabled[3] = {record.gamutLimitRedEnabled, record.gamutLimitGreenEnabled,
                                  record.gamutLimitBlueEnabled};
    const float gamutAmount[3] = {record.gamutLimitRed, record.gamutLimitGreen,
                                  record.gamutLimitBlue};
    for (int c = 0; c < 3; ++c) {
        if (!gamutEnabled[c]) continue;
        fetch3D(library, "GAMUT LIMIT/" + gamutRows[c]->file + ".cube", out.gamutLimitLUT[c],
                out.gamutLimitSize[c]);
        // The chain weighs the incoming pixel by this amount and the table by the rest, so 1 keeps
        // the pixel and 0 takes the table in full.
        out.gamutLimit[c] = gamutAmount[c];
    }

    // 1 shows the graded result alone, and 0 shows the ungraded base.
    out.globalBlend = record.globalBlendEnabled ? record.globalBlend : 1.0f;

    if (record.showZones)
        fetch3D(library, "VN/" + g_paletteVNTestLUT.file + ".cube", out.zonesLUT, out.zonesSize);
}

bool drawsPictures(const PluginParams& record)
{
    // These conditions mirror those in fetchPictures and must change with them. The guide needs
    // both of its flags.
    return (record.showZones && record.showZonesGuide) || record.showLightnessRamp || record.showSaturationRamp ||
           record.showTonemap;
}

void fetchPictures(const tw::Library& library, const PluginParams& record, int width, int height, RenderParams& out)
{
    // Clearing only the picture fields lets this run again on a filled record without touching its
    // tables.
    out.zonesGuideImage = out.testImage = nullptr;
    out.zonesGuideImageSize = out.testImageSize = 0;
    if (record.showZones && record.showZonesGuide)
        fetchImage(library, vnOverlayFile, width, height, out.zonesGuideImage, out.zonesGuideImageSize);

    // At most one test picture is shown, and the first flag in this order wins: with lightness
    // ramp and tonemap both set, the lightness ramp is drawn.
    const char* testPicture = record.showLightnessRamp    ? testLightRampFile
                              : record.showSaturationRamp ? testSatRampFile
                              : record.showTonemap        ? testToneMapFile
                                                          : nullptr;
    if (testPicture != nullptr)
        fetchImage(library, testPicture, width, height, out.testImage, out.testImageSize);
}
