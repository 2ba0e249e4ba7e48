// The plug-in in a host of our own that speaks only the OpenFX ABI: found by scanning the build's
// plug-in folder, described, instanced in the Filter context, its parameters set by name, frames
// rendered and compared with `tintwell grade`, its buttons' files with the tool's.

#include "PluginSupport.h"

#include "session/Engine.h"
#include "session/Settings.h"
#include "twtest/Files.h"
#include "twtest/Process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <cmath>
#include <limits>
#include <map>
#include <mutex>
#include <optional>

namespace {

using namespace ofxtest;
using ofxhost::Image;
using ofxhost::Instance;

std::unique_ptr<Instance> filterInstance()
{
    return host().createInstance(kOfxImageEffectContextFilter);
}

// Renders the whole test frame at `time`.
Frame render(Instance& instance, double time = 0, const Frame& in = testFrame())
{
    const auto source = floatImage(in);
    const auto output = floatImage(Frame(in.size(), 0.0f));
    EXPECT_EQ(instance.render(time, {0, 0, kWidth, kHeight}, source.get(), output.get()), kOfxStatOK)
        << instance.persistentMessage();
    return frameOf(*output);
}

// Inside `window` the output holds the whole frame's pixels; outside, `untouched`.
void expectWindowOf(Image& output, const Frame& whole, const OfxRectI& w, float untouched)
{
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const bool inside = x >= w.x1 && x < w.x2 && y >= w.y1 && y < w.y2;
            for (int c = 0; c < 4; ++c) {
                const float got = output.floatPixel(x, y)[c];
                const float want = inside ? whole[(static_cast<std::size_t>(y) * kWidth + x) * 4 + c] : untouched;
                ASSERT_EQ(got, want) << x << "," << y << " channel " << c;
            }
        }
}

const ofxhost::Param& descriptorParam(const std::string& name)
{
    const ofxhost::Param* p = host().descriptor(kOfxImageEffectContextFilter)->param(name);
    if (p == nullptr)
        throw std::runtime_error("the descriptor has no parameter \"" + name + "\"");
    return *p;
}

TEST(OfxPlugin, IsFoundByScanningThePluginFolder)
{
    const std::vector<fs::path> binaries = ofxhost::Host::scan(TW_OFX_DIR);
    ASSERT_EQ(binaries.size(), 1u);
    EXPECT_EQ(binaries.front(), fs::path(TW_OFX_DIR) / "Tintwell.ofx.bundle/Contents/Linux-x86-64/Tintwell.ofx");
    // Self-contained: the effect and its kernel library travel inside.
    const fs::path resources = fs::path(TW_OFX_DIR) / "Tintwell.ofx.bundle/Contents/Resources";
    EXPECT_TRUE(fs::is_regular_file(resources / "Tintwell.so"));
    EXPECT_TRUE(fs::is_regular_file(resources / "default.metallib"));
    EXPECT_STREQ(host().plugin().pluginApi, kOfxImageEffectPluginApi);
    EXPECT_EQ(host().plugin().apiVersion, 1);
}

TEST(OfxPlugin, DescribesContextsDepthsAndThreading)
{
    const ofxhost::Properties& props = host().descriptor().props;
    EXPECT_EQ(props.texts(kOfxImageEffectPropSupportedContexts),
              (std::vector<std::string>{kOfxImageEffectContextFilter, kOfxImageEffectContextGeneral}));
    EXPECT_EQ(props.texts(kOfxImageEffectPropSupportedPixelDepths),
              (std::vector<std::string>{kOfxBitDepthFloat, kOfxBitDepthShort, kOfxBitDepthByte}));
    EXPECT_EQ(props.text(kOfxImageEffectPluginRenderThreadSafety), kOfxImageEffectRenderFullySafe);
    EXPECT_EQ(props.integer(kOfxImageEffectPluginPropHostFrameThreading), 0);
    EXPECT_EQ(props.integer(kOfxImageEffectPropSupportsTiles), 1);
    EXPECT_EQ(props.integer(kOfxImageEffectPropSupportsMultiResolution), 1);
    for (const char* context : {kOfxImageEffectContextFilter, kOfxImageEffectContextGeneral}) {
        const ofxhost::Effect* effect = host().descriptor(context);
        ASSERT_NE(effect, nullptr) << context;
        for (const char* clip : {kOfxImageEffectSimpleSourceClipName, kOfxImageEffectOutputClipName}) {
            ASSERT_TRUE(effect->clips.count(clip)) << context << " " << clip;
            EXPECT_EQ(effect->clips.at(clip).texts(kOfxImageEffectPropSupportedComponents),
                      (std::vector<std::string>{kOfxImageComponentRGBA, kOfxImageComponentRGB}));
        }
    }
}

TEST(OfxPlugin, DescribesEveryParameterOfTheEffect)
{
    // The effect's own declarations, read through the engine on the same library.
    const std::shared_ptr<const tintwell::Library> declared = tintwell::Library::open(kLibrary);
    const tintwell::Settings settings(declared);
    std::string group;
    int described = 0, popups = 0;
    for (const auto& info : settings.all()) {
        if (info.kind == tintwell::ParamKind::GroupStart) {
            group = info.name + " group";
            const ofxhost::Param& g = descriptorParam(group);
            EXPECT_EQ(g.type, kOfxParamTypeGroup);
            EXPECT_EQ(g.props.text(kOfxPropLabel), info.name);
            continue;
        }
        if (info.kind == tintwell::ParamKind::GroupEnd) {
            group.clear();
            continue;
        }
        if (info.settingName.empty())
            continue;
        SCOPED_TRACE(info.settingName);
        const ofxhost::Param& p = descriptorParam(info.settingName);
        ++described;
        EXPECT_EQ(p.props.text(kOfxParamPropParent), group);
        EXPECT_EQ(p.props.text(kOfxPropLabel), info.name);
        const double value = declared->defaultValue(info.index);
        const auto range = declared->range(info.index);
        switch (info.kind) {
        case tintwell::ParamKind::Popup: {
            ++popups;
            EXPECT_EQ(p.type, kOfxParamTypeChoice);
            // The effect's entries in order, without its separators ("(-"), which OpenFX would
            // offer as options; first an option selecting nothing, the header where there is one.
            const std::vector<std::string> entries = declared->choices(info.index);
            const bool header = entries.size() >= 2 && entries[1] == "(-";
            std::vector<std::string> options = {header ? entries[0] : std::string("(none)")};
            for (std::size_t i = header ? 2 : 0; i < entries.size(); ++i)
                options.push_back(entries[i]);
            const std::vector<std::string> offered = p.props.texts(kOfxParamPropChoiceOption);
            EXPECT_EQ(offered, options);
            EXPECT_EQ(std::count(offered.begin(), offered.end(), "-"), 0);
            // A valid option with the effect's meaning: the default's entry; the header, the
            // separator and no choice at all (0) select nothing.
            const int position = p.props.integer(kOfxParamPropDefault);
            ASSERT_GE(position, 0);
            ASSERT_LT(position, static_cast<int>(offered.size()));
            const auto entry = static_cast<std::size_t>(value) - 1;
            const bool selects = value >= 1 && entry < entries.size() && entry >= (header ? 2u : 0u);
            EXPECT_EQ(offered[static_cast<std::size_t>(position)], selects ? entries[entry] : options.front());
            const ofxhost::Param& label = descriptorParam(info.settingName + " label");
            EXPECT_EQ(label.props.integer(kOfxParamPropSecret), 1);
            EXPECT_EQ(label.props.text(kOfxParamPropDefault), offered[static_cast<std::size_t>(position)]);
            break;
        }
        case tintwell::ParamKind::Checkbox:
            EXPECT_EQ(p.type, kOfxParamTypeBoolean);
            EXPECT_EQ(p.props.integer(kOfxParamPropDefault), value != 0 ? 1 : 0);
            break;
        case tintwell::ParamKind::FloatSlider:
            EXPECT_EQ(p.type, kOfxParamTypeDouble);
            EXPECT_EQ(p.props.number(kOfxParamPropDefault), value);
            EXPECT_EQ(p.props.number(kOfxParamPropMin), range->first);
            EXPECT_EQ(p.props.number(kOfxParamPropMax), range->second);
            EXPECT_EQ(p.props.number(kOfxParamPropDisplayMin), range->first);
            EXPECT_EQ(p.props.number(kOfxParamPropDisplayMax), range->second);
            EXPECT_EQ(p.props.integer(kOfxParamPropAnimates), 1);
            break;
        default:
            EXPECT_EQ(p.type, kOfxParamTypeInteger);
            EXPECT_EQ(p.props.integer(kOfxParamPropDefault), static_cast<int>(value));
            EXPECT_EQ(p.props.integer(kOfxParamPropMin), static_cast<int>(range->first));
            EXPECT_EQ(p.props.integer(kOfxParamPropMax), static_cast<int>(range->second));
            EXPECT_EQ(p.props.integer(kOfxParamPropAnimates), 1);
            break;
        }
    }
    EXPECT_GT(described, 50);
    EXPECT_EQ(popups, 12);

    // A few rows as a colourist reads them.
    struct Row {
        const char* name;
        const char* type;
        const char* parent;
    };
    for (const Row& row : std::vector<Row>{{"Look", kOfxParamTypeString, ""},
                                           {"Library", kOfxParamTypeString, ""},
                                           {"Export .cube", kOfxParamTypePushButton, ""},
                                           {"Export look", kOfxParamTypePushButton, ""},
                                           {"Import look", kOfxParamTypePushButton, ""},
                                           {"Saturation", kOfxParamTypeDouble, "Saturation group"},
                                           {"Temperature", kOfxParamTypeInteger, "Temperature group"},
                                           {"Gamut Limit Red enabled", kOfxParamTypeBoolean, "Gamut Limit group"},
                                           {"Print Stock", kOfxParamTypeChoice, "Print Options group"},
                                           {"Global Blend", kOfxParamTypeDouble, ""}}) {
        const ofxhost::Param& p = descriptorParam(row.name);
        EXPECT_EQ(p.type, row.type) << row.name;
        EXPECT_EQ(p.props.text(kOfxParamPropParent), row.parent) << row.name;
    }
    EXPECT_EQ(descriptorParam("Look").props.text(kOfxParamPropStringMode), kOfxParamStringIsFilePath);
    EXPECT_EQ(descriptorParam("Library").props.text(kOfxParamPropStringMode), kOfxParamStringIsDirectoryPath);
    const std::vector<std::string> stocks = descriptorParam("Print Stock").props.texts(kOfxParamPropChoiceOption);
    EXPECT_EQ(stocks.front(), "Select Print Stock");
    EXPECT_NE(std::find(stocks.begin(), stocks.end(), "Kodak Vision Color Print 2383"), stocks.end());
    const ofxhost::Param& output = descriptorParam("Output Profile");
    EXPECT_EQ(output.props.text(kOfxParamPropChoiceOption, output.props.integer(kOfxParamPropDefault)), "REC709");
    EXPECT_EQ(descriptorParam("PP Options").props.text(kOfxParamPropChoiceOption), "(none)");
}

// The same values set through the host and given to the tool, at three times of an animated double.
TEST(OfxPlugin, RendersWhatTheToolGrades)
{
    const twtest::TempDir dir;
    auto instance = filterInstance();
    ASSERT_EQ(instance->setChoice("Print Stock", "Kodak Vision Color Print 2383"), kOfxStatOK);
    ASSERT_EQ(instance->setInteger("Temperature", 450), kOfxStatOK);
    ASSERT_EQ(instance->setBoolean("Bypass Temperature", true), kOfxStatOK);
    ASSERT_EQ(instance->setDoubleKey("Saturation", 0, -0.5), kOfxStatOK);
    ASSERT_EQ(instance->setDoubleKey("Saturation", 10, 0.5), kOfxStatOK);
    EXPECT_EQ(instance->effect().param("Print Stock label")->value, ofxhost::Value(std::string("Kodak Vision Color Print 2383")));
    struct Row {
        double time;
        const char* saturation;
    };
    for (const Row& row : {Row{0, "-0.5"}, Row{5, "0"}, Row{10, "0.5"}}) {
        SCOPED_TRACE(row.time);
        const Frame tool = toolGrade(testFrame(),
                                     {"--set", "Print Stock=Kodak Vision Color Print 2383", "--set", "Temperature=450",
                                      "--set", "Bypass Temperature=on", "--set",
                                      std::string("Saturation=") + row.saturation},
                                     dir);
        // Both grade through the same effect on the same path; 1e-5 allows for the EXR files'
        // float round trip being the only other step.
        EXPECT_LE(maxDifference(render(*instance, row.time), tool), 1e-5f);
    }
    EXPECT_EQ(instance->persistentMessage(), "");
}

TEST(OfxPlugin, RenderWindowsAndTilesEqualTheWholeFrame)
{
    auto instance = filterInstance();
    ASSERT_EQ(instance->setString("Look", (kLooks / "warm-print.d01").string()), kOfxStatOK);
    const Frame in = testFrame();
    const Frame whole = render(*instance, 0, in);
    constexpr float kUntouched = 7.0f;
    struct Row {
        OfxRectI window;
        bool tile;  // the source image covers the window alone
        OfxPointD scale;
    };
    for (const Row& row : {Row{{0, 0, kWidth, kHeight}, false, {0.5, 0.5}}, Row{{5, 3, 20, 17}, false, {1, 1}},
                           Row{{5, 3, 20, 17}, true, {1, 1}}, Row{{0, kHeight - 1, kWidth, kHeight}, true, {1, 1}},
                           Row{{kWidth - 1, 0, kWidth, kHeight}, false, {1, 1}}}) {
        const OfxRectI w = row.window;
        SCOPED_TRACE(std::to_string(w.x1) + "," + std::to_string(w.y1) + "," + std::to_string(w.x2) + "," +
                     std::to_string(w.y2) + (row.tile ? " tile" : ""));
        auto source = floatImage(in);
        if (row.tile) {
            auto tile = std::make_unique<Image>(kOfxBitDepthFloat, kOfxImageComponentRGBA, w);
            for (int y = w.y1; y < w.y2; ++y)
                for (int x = w.x1; x < w.x2; ++x)
                    std::memcpy(tile->floatPixel(x, y), source->floatPixel(x, y), 4 * sizeof(float));
            source = std::move(tile);
        }
        const auto output = floatImage(Frame(in.size(), kUntouched));
        ASSERT_EQ(instance->render(0, w, source.get(), output.get(), row.scale), kOfxStatOK);
        expectWindowOf(*output, whole, w, kUntouched);
    }
}

// The test pictures and the zones guide are placed by the whole frame: while one is on, the
// instance asks for whole frames, and a window of a whole source is that window of the whole frame
// (graded as a frame of its own, the window held the whole picture, shrunk).
TEST(OfxPlugin, PicturesOverTheFrameKeepTheirPlaceInAWindow)
{
    auto instance = filterInstance();
    const auto tiles = [&] { return instance->effect().props.integer(kOfxImageEffectPropSupportsTiles); };
    EXPECT_EQ(tiles(), 1);
    for (const char* picture : {"Lightness Ramp", "Tonemap"}) {
        SCOPED_TRACE(picture);
        ASSERT_EQ(instance->setBoolean(picture, true), kOfxStatOK);
        EXPECT_EQ(tiles(), 0);
        const Frame in = testFrame();
        const Frame whole = render(*instance, 0, in);
        for (const OfxRectI w : {OfxRectI{5, 3, 20, 17}, OfxRectI{0, kHeight - 1, kWidth, kHeight}}) {
            const auto source = floatImage(in);
            const auto output = floatImage(Frame(in.size(), 7.0f));
            ASSERT_EQ(instance->render(0, w, source.get(), output.get()), kOfxStatOK);
            expectWindowOf(*output, whole, w, 7.0f);
        }
        ASSERT_EQ(instance->setBoolean(picture, false), kOfxStatOK);
        EXPECT_EQ(tiles(), 1);
    }
}

// 8-bit, 16-bit and RGB images grade as the float frame does, to the nearest code.
TEST(OfxPlugin, RendersEveryDepthAndComponents)
{
    auto instance = filterInstance();
    ASSERT_EQ(instance->setString("Look", (kLooks / "cool-negative.d01").string()), kOfxStatOK);
    // Inputs on the codes of the depth, so that the float frame sees the same values.
    struct Row {
        const char* depth;
        const char* components;
        float full;
    };
    for (const Row& row : {Row{kOfxBitDepthByte, kOfxImageComponentRGBA, 255.0f},
                           Row{kOfxBitDepthShort, kOfxImageComponentRGBA, 65535.0f},
                           Row{kOfxBitDepthShort, kOfxImageComponentRGB, 65535.0f},
                           Row{kOfxBitDepthFloat, kOfxImageComponentRGB, 0.0f}}) {
        SCOPED_TRACE(std::string(row.depth) + " " + row.components);
        const int channels = std::string(row.components) == kOfxImageComponentRGBA ? 4 : 3;
        Frame in = testFrame();
        for (std::size_t i = 0; i < in.size(); ++i) {
            if (row.full > 0)
                in[i] = std::round(std::clamp(in[i], 0.0f, 1.0f) * row.full) / row.full;
            if (channels == 3 && i % 4 == 3)
                in[i] = 1.0f;
        }
        const Frame want = render(*instance, 0, in);
        Image source(row.depth, row.components, {0, 0, kWidth, kHeight});
        Image output(row.depth, row.components, {0, 0, kWidth, kHeight});
        for (std::size_t p = 0; p < in.size() / 4; ++p)
            for (int c = 0; c < channels; ++c) {
                const float v = in[p * 4 + c];
                if (row.full == 255.0f)
                    source.data[p * 4 + c] = static_cast<unsigned char>(std::lround(v * 255));
                else if (row.full > 0)
                    reinterpret_cast<std::uint16_t*>(source.data.data())[p * channels + c] =
                        static_cast<std::uint16_t>(std::lround(v * 65535));
                else
                    reinterpret_cast<float*>(source.data.data())[p * channels + c] = v;
            }
        ASSERT_EQ(instance->render(0, {0, 0, kWidth, kHeight}, &source, &output), kOfxStatOK);
        for (std::size_t p = 0; p < in.size() / 4; ++p)
            for (int c = 0; c < channels; ++c) {
                const float expected = row.full > 0 ? std::clamp(want[p * 4 + c], 0.0f, 1.0f) : want[p * 4 + c];
                float got = 0;
                if (row.full == 255.0f)
                    got = output.data[p * 4 + c] / 255.0f;
                else if (row.full > 0)
                    got = reinterpret_cast<std::uint16_t*>(output.data.data())[p * channels + c] / 65535.0f;
                else
                    got = reinterpret_cast<float*>(output.data.data())[p * channels + c];
                // Half a code of the depth: the rounding of the output.
                const float tolerance = row.full > 0 ? 0.5f / row.full + 1e-6f : 0.0f;
                ASSERT_LE(std::abs(got - expected), tolerance) << "pixel " << p << " channel " << c;
            }
    }
}

// A look document with its one <UID> element emptied.
std::string withoutUid(std::string document)
{
    const std::size_t start = document.find("<UID>");
    const std::size_t end = document.find("</UID>");
    if (start != std::string::npos && end != std::string::npos && end > start)
        document.erase(start + 5, end - start - 5);
    return document;
}

TEST(OfxPlugin, ButtonsWriteTheFilesTheToolWrites)
{
    const twtest::TempDir dir;
    fs::create_directories(dir / "ofx");
    fs::create_directories(dir / "tool");
    auto instance = filterInstance();
    ASSERT_EQ(instance->setChoice("Print Stock", "Kodak Vision Color Print 2383"), kOfxStatOK);
    ASSERT_EQ(instance->setDouble("Saturation", -0.25), kOfxStatOK);
    const std::vector<std::string> settings = {"--set", "Print Stock=Kodak Vision Color Print 2383", "--set",
                                               "Saturation=-0.25"};
    struct Row {
        const char* file;
        const char* button;
        const char* fileParam;
        const char* cubePoints;  // for .cube files
        std::vector<std::string> tool;
    };
    const std::vector<Row> rows = {
        {"grade33.cube", "Export .cube", "Export .cube File", "33", {"bake", "--size", "33"}},
        {"grade65.cube", "Export .cube", "Export .cube File", "65", {"bake", "--size", "65"}},
        {"warm look.d01", "Export look", "Export look File", nullptr, {"look", "export"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        if (row.cubePoints != nullptr) {
            ASSERT_EQ(instance->setChoice("Cube Points", row.cubePoints), kOfxStatOK);
        }
        ASSERT_EQ(instance->setString(row.fileParam, (dir / "ofx" / row.file).string()), kOfxStatOK);
        ASSERT_EQ(instance->press(row.button), kOfxStatOK) << instance->persistentMessage();
        // The tool's command, its output, then the same library and values.
        std::vector<std::string> arguments = row.tool;
        arguments.insert(arguments.begin() + (arguments.front() == "look" ? 2 : 1), (dir / "tool" / row.file).string());
        arguments.insert(arguments.end(), {"--library", kLibrary.string()});
        arguments.insert(arguments.end(), settings.begin(), settings.end());
        runTool(arguments, dir);
        const std::string written = twtest::readFile(dir / "ofx" / row.file);
        const std::string tool = twtest::readFile(dir / "tool" / row.file);
        EXPECT_FALSE(written.empty());
        // Every look export draws a fresh document UID (two runs of the tool differ there too);
        // all else is byte for byte.
        EXPECT_TRUE(withoutUid(written) == withoutUid(tool)) << "the files differ";
        if (row.cubePoints == nullptr) {
            EXPECT_NE(written, tool) << "the UID was not drawn afresh";
        }
    }
}

TEST(OfxPlugin, ImportedLooksGradeAsTheToolsLookOption)
{
    const twtest::TempDir dir;
    // The look's folder and name hold blanks and non-ASCII letters.
    const fs::path folder = dir / "looks with spaces";
    fs::create_directories(folder);
    const fs::path warm = folder / "chaud é.d01";
    fs::copy_file(kLooks / "warm-print.d01", warm);
    struct Row {
        const char* how;
        fs::path look;
    };
    for (const Row& row : {Row{"Look", warm}, Row{"Import look", kLooks / "cool-negative.d01"}}) {
        SCOPED_TRACE(row.how);
        auto instance = filterInstance();
        if (std::string(row.how) == "Look") {
            ASSERT_EQ(instance->setString("Look", row.look.string()), kOfxStatOK) << instance->persistentMessage();
        } else {
            ASSERT_EQ(instance->setString("Import look File", row.look.string()), kOfxStatOK);
            ASSERT_EQ(instance->press("Import look"), kOfxStatOK) << instance->persistentMessage();
        }
        const Frame tool = toolGrade(testFrame(), {"--look", row.look.string()}, dir);
        EXPECT_LE(maxDifference(render(*instance), tool), 1e-5f);  // as in RendersWhatTheToolGrades
    }
    // Imported by the engine, without a desktop that remembers the folder in the home.
    EXPECT_TRUE(fs::is_empty(home()));
    // The look's values are in the parameters, where the colourist sees them.
    auto instance = filterInstance();
    ASSERT_EQ(instance->setString("Look", warm.string()), kOfxStatOK);
    EXPECT_EQ(instance->effect().param("Temperature")->value, ofxhost::Value(450));
    EXPECT_EQ(instance->effect().param("Print Stock label")->value,
              ofxhost::Value(std::string("Kodak Vision Color Print 2383")));
}

// Each instance grades with the library its Library names, several open at once, each choice's
// entry taken by its text there: without the first print stock, the other library lists Kodak
// 2383 as another popup entry than the library the plug-in was described with.
TEST(OfxPlugin, InstancesGradeWithTheLibraryTheyName)
{
    const twtest::TempDir dir;
    const fs::path other = dir / "other library";
    fs::create_directories(other);
    for (const fs::directory_entry& entry : fs::directory_iterator(kLibrary)) {
        if (entry.is_directory())
            fs::copy(entry.path(), other / entry.path().filename(), fs::copy_options::recursive);
        else
            fs::create_symlink(entry.path(), other / entry.path().filename());  // the archive and kernels
    }
    ASSERT_TRUE(fs::remove(other / "tintwell_print_gamut" / "Fuji CP 3510.d01"));
    const std::vector<fs::path> libraries = {kLibrary, other};
    std::vector<std::unique_ptr<Instance>> instances;
    for (const fs::path& library : libraries) {
        instances.push_back(filterInstance());
        ASSERT_EQ(instances.back()->setString("Library", library.string()), kOfxStatOK)
            << instances.back()->persistentMessage();
        ASSERT_EQ(instances.back()->setChoice("Print Stock", "Kodak Vision Color Print 2383"), kOfxStatOK);
    }
    for (std::size_t i = 0; i < libraries.size(); ++i) {
        SCOPED_TRACE(libraries[i].string());
        const Frame tool = toolGrade(testFrame(), {"--set", "Print Stock=Kodak Vision Color Print 2383"}, dir,
                                     libraries[i]);
        EXPECT_LE(maxDifference(render(*instances[i]), tool), 1e-5f);  // as in RendersWhatTheToolGrades
        EXPECT_EQ(instances[i]->persistentMessage(), "");
    }
}

// A saved project holds a choice's position and its label; reopened after the library's entries
// moved, the label wins, and a label the library lost leaves the position.
TEST(OfxPlugin, ReopenedProjectsKeepChoicesByTheirLabel)
{
    const std::vector<std::string> stocks = descriptorParam("Print Stock").props.texts(kOfxParamPropChoiceOption);
    const auto position = [&](const std::string& label) {
        return static_cast<int>(std::find(stocks.begin(), stocks.end(), label) - stocks.begin());
    };
    const int kodak = position("Kodak Vision Color Print 2383");
    ASSERT_LT(kodak, static_cast<int>(stocks.size()));
    struct Row {
        int saved;
        std::string label;
        int reopened;
    };
    for (const Row& row : {Row{kodak, "Kodak Vision Color Print 2383", kodak},
                           Row{2, "Kodak Vision Color Print 2383", kodak},
                           Row{2, "A Stock Since Removed", 2},
                           Row{kodak, "", kodak}}) {
        SCOPED_TRACE(row.label + " at " + std::to_string(row.saved));
        auto instance = host().createInstance(kOfxImageEffectContextFilter,
                                              {{"Print Stock", row.saved}, {"Print Stock label", row.label}});
        EXPECT_EQ(instance->effect().param("Print Stock")->value, ofxhost::Value(row.reopened));
    }
}

// The values of every parameter of `instance` but the push buttons, as a host saves a project.
std::map<std::string, ofxhost::Value> projectOf(Instance& instance)
{
    std::map<std::string, ofxhost::Value> saved;
    for (const auto& p : instance.effect().params)
        if (p->type != kOfxParamTypePushButton && p->type != kOfxParamTypeGroup && p->type != kOfxParamTypePage)
            saved[p->name] = p->value;
    return saved;
}

// A project reopened with its Look set before the instance is made grades with that look, under
// the values the project sets: those of a project that never held the look's values (written by
// hand or by a script), and those of one that did, where a value put back on its default stays
// there. Changing a parameter then writes the look's values into the others.
TEST(OfxPlugin, ReopenedProjectsGradeWithTheirLook)
{
    const twtest::TempDir dir;
    const std::string warm = (kLooks / "warm-print.d01").string();
    std::map<std::string, ofxhost::Value> held;
    {
        auto saving = filterInstance();
        ASSERT_EQ(saving->setString("Look", warm), kOfxStatOK);
        ASSERT_EQ(saving->effect().param("Temperature")->value, ofxhost::Value(450));  // the look's
        ASSERT_EQ(saving->setInteger("Temperature", 0), kOfxStatOK);
        held = projectOf(*saving);
    }
    struct Row {
        const char* what;
        std::map<std::string, ofxhost::Value> saved;
        std::vector<std::string> tool;
    };
    const std::vector<Row> rows = {
        {"the Look alone", {{"Look", warm}}, {"--look", warm}},
        {"the Look and a value", {{"Look", warm}, {"Saturation", 0.3}}, {"--look", warm, "--set", "Saturation=0.3"}},
        {"the look's values", held, {"--look", warm, "--set", "Temperature=0"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        auto instance = host().createInstance(kOfxImageEffectContextFilter, row.saved);
        EXPECT_EQ(instance->persistentMessage(), "");
        const Frame tool = toolGrade(testFrame(), row.tool, dir);
        EXPECT_LE(maxDifference(render(*instance), tool), 1e-5f);  // as in RendersWhatTheToolGrades
    }

    auto instance = host().createInstance(kOfxImageEffectContextFilter, {{"Look", warm}});
    ASSERT_EQ(instance->setDouble("Saturation", 0.3), kOfxStatOK);
    EXPECT_EQ(instance->effect().param("Temperature")->value, ofxhost::Value(450));
    EXPECT_EQ(instance->effect().param("Print Stock label")->value,
              ofxhost::Value(std::string("Kodak Vision Color Print 2383")));
    EXPECT_EQ(instance->effect().param("Saturation")->value, ofxhost::Value(0.3));
    EXPECT_EQ(instance->effect().param("Look imported")->value, ofxhost::Value(warm));
    const Frame tool = toolGrade(testFrame(), {"--look", warm, "--set", "Saturation=0.3"}, dir);
    EXPECT_LE(maxDifference(render(*instance), tool), 1e-5f);
    // Reopened again, the parameters hold the look.
    auto reopened = host().createInstance(kOfxImageEffectContextFilter, projectOf(*instance));
    EXPECT_LE(maxDifference(render(*reopened), tool), 1e-5f);
}

// The plug-in sets values only in the instance-changed action, as OpenFX has it: not while an
// instance is made, new or from a project, nor while it renders.
TEST(OfxPlugin, SetsValuesOnlyWhenParametersChange)
{
    const std::string warm = (kLooks / "warm-print.d01").string();
    std::map<std::string, ofxhost::Value> held;
    {
        auto saving = filterInstance();
        ASSERT_EQ(saving->setString("Look", warm), kOfxStatOK);
        held = projectOf(*saving);
    }
    for (const auto& saved : std::vector<std::map<std::string, ofxhost::Value>>{{}, {{"Look", warm}}, held}) {
        auto instance = host().createInstance(kOfxImageEffectContextFilter, saved);
        render(*instance);
        const std::lock_guard lock(instance->effect().messageMutex);
        EXPECT_EQ(instance->effect().setOutsideChanges, std::vector<std::string>()) << saved.size();
    }
}

int occurrences(const std::string& in, const std::string& text)
{
    int count = 0;
    for (std::size_t at = in.find(text); at != std::string::npos; at = in.find(text, at + text.size()))
        ++count;
    return count;
}

// Standard output is the host's; in the plug-in the effect's log goes to standard error when
// asked, each line once. A link leading back into the library makes its scan log a line.
TEST(OfxPlugin, StandardOutputCarriesOnlyTheHostsOwnOutput)
{
    const twtest::TempDir dir;
    const fs::path library = dir / "library";
    fs::create_directories(library);
    for (const fs::directory_entry& entry : fs::directory_iterator(kLibrary))
        fs::create_symlink(entry.path(), library / entry.path().filename());
    fs::create_directory_symlink(library, library / "loop");
    const std::string skipped = "tintwell log: Skipping folder " + (library / "loop").string() + ": ";
    struct Case {
        std::optional<std::string> log;  // TINTWELL_LOG
        int skippedLines;
    };
    for (const Case& c : {Case{std::nullopt, 0}, Case{"1", 1}}) {
        SCOPED_TRACE(c.log.value_or("unset"));
        const twtest::ProcessResult ran =
            twtest::runProcess({TW_OFX_HOST_PROGRAM, TW_OFX_DIR, (kLooks / "warm-print.d01").string()},
                               {{"HOME", dir.path().string()},
                                {"XDG_DATA_HOME", std::nullopt},
                                {"TINTWELL_BUNDLE", std::nullopt},
                                {"TINTWELL_LIBRARY_ROOT", library.string()},
                                {"TINTWELL_LOG", c.log}});
        ASSERT_EQ(ran.status, 0) << ran.err;
        EXPECT_EQ(ran.out, "rendered\n");
        EXPECT_EQ(occurrences(ran.err, skipped), c.skippedLines) << ran.err;
    }
}

// Bad input gives the persistent message naming the file and problem, and the host goes on.
TEST(OfxPlugin, BadInputsGiveTheMessage)
{
    const twtest::TempDir dir;
    const fs::path corrupt = dir / "corrupt.d01";
    twtest::writeFile(corrupt, "not a look document\n");
    struct Row {
        const char* param;
        std::string value;
        const char* button;  // pressed after the value is set
        std::string message;
    };
    const std::vector<Row> rows = {
        {"Look", "/nonexistent/look.d01", nullptr, "look document /nonexistent/look.d01 does not exist"},
        {"Look", corrupt.string(), nullptr, "look document " + corrupt.string() + " is not valid"},
        {"Import look File", "", "Import look", "name the file in \"Import look File\" first"},
        {"Library", "/nonexistent/library", nullptr, "library folder /nonexistent/library does not exist"},
        {"Export .cube File", (dir / "missing" / "a.cube").string(), "Export .cube",
         "folder " + (dir / "missing").string() + " does not exist"},
        {"Export look File", (dir / "look.txt").string(), "Export look", "must end in .d01"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.param) + "=" + row.value);
        auto instance = filterInstance();
        OfxStatus status = instance->setString(row.param, row.value);
        if (row.button != nullptr)
            status = instance->press(row.button);
        EXPECT_NE(instance->persistentMessage().find(row.message), std::string::npos) << instance->persistentMessage();
        EXPECT_TRUE(status == kOfxStatFailed || status == kOfxStatOK) << status;
        // The instance still grades, with its previous library.
        const Frame out = render(*instance);
        EXPECT_LT(maxDifference(out, out), 1.0f);
    }

    auto instance = filterInstance();
    const auto source = floatImage(testFrame());
    const auto output = floatImage(testFrame());
    EXPECT_EQ(instance->render(0, {0, 0, kWidth + 10, kHeight}, source.get(), output.get()), kOfxStatFailed);
    EXPECT_NE(instance->persistentMessage().find("render window (0, 0)-(58, 32) lies outside the output image"),
              std::string::npos)
        << instance->persistentMessage();
}

// Values a host can send: each frame still renders, with finite pixels, as the value's nearest
// valid one does.
TEST(OfxPlugin, TakesAnyValueAHostSends)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Row {
        const char* param;
        ofxhost::Value value;
        const char* same;  // a setting with the same result, for the tool; null: the defaults
    };
    const std::vector<Row> rows = {
        {"Saturation", nan, nullptr},
        {"Saturation", 1e9, "Saturation=1"},
        {"Saturation", -inf, "Saturation=-1"},
        {"Temperature", INT_MAX, "Temperature=1500"},
        {"Temperature", INT_MIN, "Temperature=-1500"},
        {"Print Stock", -1, nullptr},
        {"Print Stock", 100000, nullptr},
        {"Gamut Limit Red enabled", 7, "Gamut Limit Red enabled=on"},
        {"Look", std::string(), nullptr},
        {"Library", std::string(), nullptr},
    };
    const twtest::TempDir dir;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.param);
        auto instance = filterInstance();
        instance->setRaw(row.param, row.value);
        const Frame out = render(*instance);
        const std::vector<std::string> settings =
            row.same ? std::vector<std::string>{"--set", row.same} : std::vector<std::string>{};
        EXPECT_LE(maxDifference(out, toolGrade(testFrame(), settings, dir)), 1e-5f);
        EXPECT_EQ(instance->persistentMessage(), "");
    }
}

} // namespace
