// The engine interface against the entry points: the same bundle, the same library and the same
// values give the same frames, .cube bytes and look documents through PluginMain (driven by the
// rig's video host) and through the interface (loaded by name, as a host program loads it).

#include "EffectTestSupport.h"
#include "EngineTestSupport.h"

#include "desktop/Headless.h"
#include "twtest/Environment.h"
#include "twtest/Files.h"
#include "twtest/LogCapture.h"
#include "twtest/TempDir.h"

#include <gpu/Compute.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>

#ifndef TW_ENGINE_LIBRARY
#error "TW_ENGINE_LIBRARY names a sample library with the kernel library"
#endif
#ifndef TW_OTHER_LIBRARY
#error "TW_OTHER_LIBRARY names a second sample library"
#endif

namespace fs = std::filesystem;
using namespace enginetest;

using hosts::PixelFormat;
using hosts::World;

namespace {

using namespace tw;

// Bound while namespace-scope objects are initialised, so the bundle is loaded before any fixture
// sets its environment. An exception from engine() at that point ends the program instead of
// failing one test.
const tintwell::EngineFunctions& api = engine();

// One process library for the host (the root it scans) and the same root for the interface.
class EngineTest : public ::testing::Test {
protected:
    // The host side finds its library through this variable, while the interface is given its root
    // as an argument. Setting it in the constructor puts it in place before a test body can call
    // makeHost.
    EngineTest() : m_root(kLibraryRootVariable, TW_ENGINE_LIBRARY) {}

    // A host with the bundle loaded and set up, its GPU world memory on `device`.
    std::unique_ptr<hosts::Host> makeHost(gpu::Device* device = nullptr, gpu::CommandQueue* queue = nullptr)
    {
        // efftest::makeHost would not do here: it sets the library variable to TW_TEST_LIBRARY,
        // and the host would then grade from another library than the interface.
        auto host = std::make_unique<hosts::Host>();
        host->loadBundle(TW_BUNDLE_PATH);
        EXPECT_EQ(host->globalSetup(), PF_Err_NONE);
        EXPECT_EQ(host->paramsSetup(), PF_Err_NONE);
        EXPECT_EQ(host->sequenceSetup(), PF_Err_NONE);
        // Without a device the host keeps its default GPU options. With one, the caller still has
        // to run gpuDeviceSetup before a GPU render, and must keep the device and queue alive as
        // long as the host, which gets plain pointers.
        if (device != nullptr) {
            host->options().gpuFramework = PF_GPU_Framework_METAL;
            host->options().gpuDevice = device;
            host->options().gpuCommandQueue = queue;
        }
        return host;
    }

    twtest::ScopedEnv m_root;
};

// The looks of the end-to-end tests and the other test pictures, each alone (the pictures are
// placed by the frame).
void applyTonemap(hosts::ParamSet& p)
{
    p.setValue(kParamTonemap, 1);
    p.setValue(kParamGamma, 0.7);
}
void applySaturationRamp(hosts::ParamSet& p)
{
    p.setValue(kParamSaturationRamp, 1);
    p.setValue(kParamVarnelZones, 1);
}

// The function pointer holds no state, so a look can be applied to any number of parameter sets.
// The name is not copied and must outlive the case, as string literals do.
struct Case {
    const char* name;
    void (*apply)(hosts::ParamSet&);
};

std::vector<Case> looks()
{
    std::vector<Case> cases;
    for (const efftest::Look& look : efftest::kLooks)
        cases.push_back({look.name, look.apply});
    cases.push_back({"tonemap", &applyTonemap});
    cases.push_back({"saturation ramp", &applySaturationRamp});
    return cases;
}

// Starts from the library's defaults because copyValues sets only what differs from them.
// Parameters without a value, which read as NaN, are passed over.
ValuesHandle valuesOf(const tw_library* library, const hosts::ParamSet& set)
{
    ValuesHandle values = defaults(library);
    copyValues(set, values.get());
    return values;
}

// The world's pixels in the pipeline's floats (the effect's conversion), as an image of `order`.
Image imageOf(const World& world, tw_pixel_order order, bool bottomUp = false)
{
    // Integer worlds become fractions here: 255 in an 8-bit world gives 1.0, and 16384 in a 16-bit
    // world gives 16384 / 32768 = 0.5. Image::at takes care of channel order and row direction, so
    // the copy below is the same for every layout.
    Image image(world.width(), world.height(), order, bottomUp);
    for (int y = 0; y < world.height(); ++y)
        for (int x = 0; x < world.width(); ++x) {
            const rgba p = efftest::toPipeline(world.format(), world.get(x, y));
            const float c[4] = {p.red, p.green, p.blue, p.alpha};
            for (int k = 0; k < 4; ++k)
                image.at(x, y, k) = c[k];
        }
    return image;
}

// Pixels of `image` (x0, y0 onward) that differ from the world's after the effect's conversion
// back to world units; NaN equals NaN.
int mismatches(const Image& image, const World& world, int x0 = 0, int y0 = 0)
{
    // The comparison happens in world units, so integer formats are compared after clamping and
    // rounding, and float formats by exact value. The count rises only for a differing pixel; the
    // first three are described and the rest are just counted, which keeps a broken frame from
    // flooding the output.
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const rgba c{image.at(x, y, 0), image.at(x, y, 1), image.at(x, y, 2), image.at(x, y, 3)};
            const hosts::Pixel expected = world.get(x0 + x, y0 + y);
            const hosts::Pixel actual = efftest::toWorld(world.format(), c);
            if (!efftest::samePixel(expected, actual) && ++count <= 3)
                ADD_FAILURE() << "pixel (" << x0 + x << ", " << y0 + y << "): the entry point gives "
                              << efftest::describe(expected) << ", the interface " << efftest::describe(actual);
        }
    return count;
}

// The same image may be passed as in and out for a render in place. The views point into the
// images' own storage, so they are made afresh for each call.
tw_status render(const tw_look* look, Image& in, Image& out, const tw_window* window = nullptr)
{
    const tw_image source = in.view(), destination = out.view();
    return api.tw_look_render(look, window, &source, &destination);
}

}  // namespace

// Every look in 8-bit, 16-bit and float worlds: the CPU path equals PluginMain's smart render;
// in both pixel orders and both row directions.
TEST_F(EngineTest, CpuFramesEqualTheEntryPointsInEveryWorld)
{
    auto host = makeHost();
    const LibraryHandle library = openLibrary(TW_ENGINE_LIBRARY);
    constexpr int kWidth = 29, kHeight = 17;
    for (const Case& look : looks()) {
        // A new copy of the host's parameters for each look, so no setting carries over from the
        // look before. The host's own parameters stay as they are; the render gets this set
        // through its options.
        hosts::ParamSet set = host->paramsSnapshot();
        look.apply(set);
        const ValuesHandle values = valuesOf(library.get(), set);
        // One prepared look serves all three formats, because the interface works on float images
        // and only the conversions around it depend on the world.
        const LookHandle prepared = prepare(values.get(), TW_PATH_CPU);
        for (const PixelFormat format : {PixelFormat::ARGB8, PixelFormat::ARGB16, PixelFormat::ARGBFloat}) {
            SCOPED_TRACE(std::string(look.name) + ", " + std::string(hosts::formatName(format)));
            World source(format, kWidth, kHeight), destination(format, kWidth, kHeight);
            efftest::fillPattern(source, 7);
            hosts::RenderOptions options;
            options.params = &set;
            ASSERT_EQ(host->renderFrame(source, destination, options), PF_Err_NONE);
            for (const tw_pixel_order order : {TW_ORDER_RGBA, TW_ORDER_BGRA}) {
                // Order and direction change together: RGBA runs top-down and BGRA bottom-up. The
                // compute test pairs them the other way round, so the two tests between them cover
                // all four layouts.
                const bool bottomUp = order == TW_ORDER_BGRA;
                Image in = imageOf(source, order, bottomUp);
                Image out(kWidth, kHeight, order, bottomUp);
                ASSERT_EQ(render(prepared.get(), in, out), TW_OK) << api.tw_last_error();
                EXPECT_EQ(mismatches(out, destination), 0);
            }
        }
    }
}

// The compute path equals PluginMain's GPU smart render (the same kernel maths), whole frames
// and in place; its threads change nothing.
TEST_F(EngineTest, ComputeFramesEqualTheEntryPointsGpuRender)
{
    // Device and queue are declared before the host, so they are destroyed after it and the
    // pointers it holds stay valid to the end.
    const auto device = gpu::Device::create();
    const auto queue = device->newCommandQueue();
    auto host = makeHost(device.get(), queue.get());
    ASSERT_EQ(host->gpuDeviceSetup(PF_GPU_Framework_METAL), PF_Err_NONE);
    const LibraryHandle library = openLibrary(TW_ENGINE_LIBRARY);
    constexpr int kWidth = 300, kHeight = 7;  // rows of more than one threadgroup
    for (const Case& look : looks()) {
        SCOPED_TRACE(look.name);
        hosts::ParamSet set = host->paramsSnapshot();
        look.apply(set);
        World source(PixelFormat::GPUBGRAFloat, kWidth, kHeight), destination(PixelFormat::GPUBGRAFloat, kWidth, kHeight);
        efftest::fillPattern(source, 3);
        hosts::RenderOptions options;
        options.path = hosts::RenderPath::SmartGPU;
        options.params = &set;
        ASSERT_EQ(host->renderFrame(source, destination, options), PF_Err_NONE);

        const ValuesHandle values = valuesOf(library.get(), set);
        // Both thread counts are held against the same host frame, so they must also agree with
        // each other.
        for (const int threads : {1, 3}) {
            const LookHandle prepared = prepare(values.get(), TW_PATH_COMPUTE, threads);
            // prepare only records a failure and carries on, so this stops the test before a null
            // look would be rendered.
            ASSERT_TRUE(prepared) << api.tw_last_error();
            for (const tw_pixel_order order : {TW_ORDER_RGBA, TW_ORDER_BGRA}) {
                // Rendering in place overwrites the frame, so it is built again from the source
                // for each order and thread count.
                Image frame = imageOf(source, order, order == TW_ORDER_RGBA);
                ASSERT_EQ(render(prepared.get(), frame, frame), TW_OK) << api.tw_last_error();
                EXPECT_EQ(mismatches(frame, destination), 0) << threads << " threads, order " << order;
            }
        }
    }
}

// Tiles and windows placed in the frame give the whole frame's pixels: the pictures stay where
// the frame puts them, on both paths.
TEST_F(EngineTest, WindowsAndTilesEqualTheWholeFrame)
{
    const LibraryHandle library = openLibrary(TW_ENGINE_LIBRARY);
    auto host = makeHost();
    constexpr int kWidth = 64, kHeight = 40;
    World source(PixelFormat::ARGBFloat, kWidth, kHeight);
    efftest::fillPattern(source, 5);
    struct Tile {
        int x, y, width, height;
    };
    // The whole frame, a top-left tile, the tile that meets its corner and ends at the frame's
    // edges (20 + 44 = 64, 13 + 27 = 40), a single row reaching the right edge (33 + 31 = 64), and
    // the last pixel alone.
    const Tile tiles[] = {{0, 0, 64, 40}, {0, 0, 20, 13}, {20, 13, 44, 27}, {33, 0, 31, 1}, {63, 39, 1, 1}};
    for (const Case& look : looks()) {
        hosts::ParamSet set = host->paramsSnapshot();
        look.apply(set);
        const ValuesHandle values = valuesOf(library.get(), set);
        for (const tw_render_path path : {TW_PATH_CPU, TW_PATH_COMPUTE}) {
            SCOPED_TRACE(std::string(look.name) + (path == TW_PATH_CPU ? ", CPU" : ", compute"));
            const LookHandle prepared = prepare(values.get(), path, 2);
            const Image frame = imageOf(source, TW_ORDER_RGBA);
            // Rendered in place on a copy, so that frame keeps the ungraded pixels from which the
            // tiles are cut.
            Image whole = frame;
            ASSERT_EQ(render(prepared.get(), whole, whole), TW_OK) << api.tw_last_error();
            for (const Tile& t : tiles) {
                // The tiles are BGRA and the whole frame RGBA. That does not disturb the
                // comparison, since at() addresses channels by meaning and not by position.
                Image in(t.width, t.height, TW_ORDER_BGRA), out(t.width, t.height, TW_ORDER_BGRA);
                for (int y = 0; y < t.height; ++y)
                    for (int x = 0; x < t.width; ++x)
                        for (int c = 0; c < 4; ++c)
                            in.at(x, y, c) = frame.at(t.x + x, t.y + y, c);
                // Gives the size of the full frame and the tile's place in it. Without a window
                // the image counts as the frame itself, and a placed picture would be laid out for
                // the tile's size.
                const tw_window window{sizeof(tw_window), kWidth, kHeight, t.x, t.y};
                ASSERT_EQ(render(prepared.get(), in, out, &window), TW_OK) << api.tw_last_error();
                // Counts channels, not pixels. NaN has to equal NaN here, because the source's
                // first row contains some.
                int differ = 0;
                for (int y = 0; y < t.height; ++y)
                    for (int x = 0; x < t.width; ++x)
                        for (int c = 0; c < 4; ++c)
                            differ += !efftest::sameChannel(out.at(x, y, c), whole.at(t.x + x, t.y + y, c));
                EXPECT_EQ(differ, 0) << "tile at (" << t.x << ", " << t.y << ")";
            }
        }
    }
}

// "Export 33", "Export 65" and "Export D01" write what the interface returns, and "Import D01"
// writes the values the interface imports.
TEST_F(EngineTest, BakesAndLookDocumentsEqualTheButtons)
{
    // Declared first and so destroyed last, after the host and the variables that point into the
    // directory.
    const twtest::TempDir dir;
    const twtest::ScopedEnv script(desktop::kScriptVariable, (dir.path() / "script").string());
    const twtest::ScopedEnv transcript(desktop::kTranscriptVariable, (dir.path() / "transcript").string());
    // Both XDG folders lie in the temporary directory, so a lookup through these variables does
    // not lead to the user's own settings or documents.
    const twtest::ScopedEnv config("XDG_CONFIG_HOME", (dir.path() / "config").string());
    const twtest::ScopedEnv documents("XDG_DOCUMENTS_DIR", dir.path().string());
    auto host = makeHost();
    const LibraryHandle library = openLibrary(TW_ENGINE_LIBRARY);
    hosts::ParamSet set = host->paramsSnapshot();
    efftest::applyFullLook(set);
    // A button press takes no parameter set, unlike renderFrame, so the look has to be stored in
    // the host itself.
    host->setParams(set);
    const ValuesHandle values = valuesOf(library.get(), set);

    for (const int points : {33, 65}) {
        const fs::path cube = dir.path() / ("look-" + std::to_string(points) + ".cube");
        // The script answers the save dialog that the button opens, so it must be on disk before
        // the press. It is rewritten each time because the target file changes.
        twtest::writeFile(dir.path() / "script", "save ok \"" + cube.string() + "\"\n");
        ASSERT_EQ(host->pressButton(points == 33 ? kParamExport33 : kParamExport65), PF_Err_NONE);
        tw_bytes baked{};
        ASSERT_EQ(api.tw_values_bake(values.get(), points, &baked), TW_OK) << api.tw_last_error();
        // Compared as a plain condition so that a mismatch does not print both texts: a 65-point
        // cube has 65 * 65 * 65 = 274625 entries.
        EXPECT_TRUE(std::string(baked.data, baked.size) == twtest::readFile(cube)) << points;
        // The bytes belong to the interface and go back through its own function, after the
        // comparison has copied them into a string.
        api.tw_bytes_free(&baked);
    }

    const fs::path document = dir.path() / "LookHandle.d01";
    twtest::writeFile(dir.path() / "script", "dialog ok nameField=LookHandle noteField=\"a note\" categoriesField=\"Warm, Film\" "
                                             "tagsField=night\nsave ok \"" + document.string() + "\"\n");
    ASSERT_EQ(host->pressButton(kParamExportD01), PF_Err_NONE);
    const std::string written = twtest::readFile(document);
    std::smatch uid;
    // The UID in the button's file is not known beforehand, so it is read from there and handed to
    // the interface. With the same UID, and the same name, note, categories and tags as in the
    // dialog script, the documents can be compared byte for byte.
    ASSERT_TRUE(std::regex_search(written, uid, std::regex("<UID>([^<]*)</UID>")));
    // A copy of its own, because the metadata keeps only a pointer to the characters.
    const std::string uidText = uid[1];
    const tw_look_metadata metadata{sizeof(tw_look_metadata), "LookHandle", "a note", "Warm, Film", "night", uidText.c_str()};
    tw_bytes exported{};
    ASSERT_EQ(api.tw_values_export_look(values.get(), &metadata, &exported), TW_OK) << api.tw_last_error();
    EXPECT_EQ(std::string(exported.data, exported.size), written);
    api.tw_bytes_free(&exported);

    // Back to the defaults on both sides, then the document imported by each.
    const hosts::ParamSet fresh = makeHost()->paramsSnapshot();
    // The host still holds the full look. Without this reset, a value the import failed to write
    // would already be right and go unnoticed.
    host->setParams(fresh);
    twtest::writeFile(dir.path() / "script", "open ok \"" + document.string() + "\"\n");
    ASSERT_EQ(host->pressButton(kParamImportD01), PF_Err_NONE);
    const ValuesHandle imported = defaults(library.get());
    // Indexed by parameter like the values, so it needs room for kParamCount entries; the import
    // marks the parameters it sets.
    std::uint8_t flags[kParamCount] = {};
    ASSERT_EQ(api.tw_values_import_look(imported.get(), document.c_str(), flags), TW_OK) << api.tw_last_error();
    const auto& hostWrote = host->lastStats().writtenParams;
    // Values are compared only where the interface has one, but the flags are compared for every
    // index. A parameter written by one side alone is thus caught even if the document holds its
    // default.
    for (int i = 1; i < kParamCount; ++i) {
        const double value = api.tw_values_get(imported.get(), i);
        if (!std::isnan(value)) {
            EXPECT_EQ(value, host->param(i)) << "parameter " << i;
        }
        EXPECT_EQ(flags[i] != 0, std::find(hostWrote.begin(), hostWrote.end(), i) != hostWrote.end()) << i;
    }
}

// Two libraries in one process, each with its own entries, tables and frames; closing one leaves
// the other whole.
TEST_F(EngineTest, TwoLibrariesOpenAtOnce)
{
    // Not const, unlike the second handle, because it is closed halfway through the test.
    LibraryHandle first = openLibrary(TW_ENGINE_LIBRARY);
    const LibraryHandle second = openLibrary(TW_OTHER_LIBRARY);
    EXPECT_EQ(fs::path(api.tw_library_root(first.get())), fs::path(TW_ENGINE_LIBRARY));
    EXPECT_EQ(fs::path(api.tw_library_root(second.get())), fs::path(TW_OTHER_LIBRARY));
    EXPECT_EQ(std::string(api.tw_library_problems(first.get())), "");
    EXPECT_NE(std::string(api.tw_library_problems(second.get())).find("no kernel library"), std::string::npos);

    // Both libraries get the same numbers from a freshly set up host, so a popup value is a
    // position in the list and may stand for a different entry in each library.
    const auto fullLook = [&](const tw_library* library) {
        auto host = makeHost();
        hosts::ParamSet set = host->paramsSnapshot();
        efftest::applyFullLook(set);
        return valuesOf(library, set);
    };
    // The largest numerator is 15 * 4 + 3 + 3 = 66, so all values lie from 0 to just under 1 and
    // no NaN can upset the plain comparisons below.
    Image source(16, 4, TW_ORDER_RGBA);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 16; ++x)
            for (int c = 0; c < 4; ++c)
                source.at(x, y, c) = static_cast<float>(x * 4 + c + y) / 67.0f;
    Image a = source, b = source, again = source;
    {
        // The values are a temporary that is gone once this statement ends, so the look must not
        // depend on them. Both looks use the CPU path because the second library has no kernel
        // library.
        const LookHandle lookA = prepare(fullLook(first.get()).get(), TW_PATH_CPU);
        const LookHandle lookB = prepare(fullLook(second.get()).get(), TW_PATH_CPU);
        ASSERT_EQ(render(lookA.get(), a, a), TW_OK);
        ASSERT_EQ(render(lookB.get(), b, b), TW_OK);
        // Closes the first library while lookA still exists. lookA is destroyed at the end of the
        // block, so destroying a look must work after its library is closed.
        first.reset();
        ASSERT_EQ(render(lookB.get(), again, again), TW_OK);
    }
    // Alpha is left out of both counts, which makes the full number of equal channels 16 * 4 * 3 =
    // 192.
    int differ = 0, same = 0;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 16; ++x)
            for (int c = 0; c < 3; ++c) {
                differ += a.at(x, y, c) != b.at(x, y, c);
                same += b.at(x, y, c) == again.at(x, y, c);
            }
    EXPECT_GT(differ, 0) << "the libraries' tables are of other sizes, so their frames differ";
    EXPECT_EQ(same, 16 * 4 * 3);
}

// Failures come back as a status and one line naming the problem; nothing reaches standard
// output, and the log goes to the host's function.
TEST_F(EngineTest, FailuresAreReportedAndNothingIsPrinted)
{
    std::vector<std::string> lines;
    // A lambda without captures converts to the plain function pointer the interface takes, so the
    // vector travels through the context pointer instead.
    api.tw_set_log_function([](void* context, int32_t, const char* line) {
        static_cast<std::vector<std::string>*>(context)->push_back(line);
    }, &lines);
    twtest::StdoutCapture out;
    const twtest::TempDir dir;
    // An existing folder without an archive still opens, unlike the missing folder in the table
    // below, which is refused.
    fs::create_directories(dir.path() / "IDT");
    const LibraryHandle empty = openLibrary(dir.path().string());
    const LibraryHandle library = openLibrary(TW_ENGINE_LIBRARY);
    const ValuesHandle values = defaults(library.get());

    // The calls capture the test's locals by reference and run in the loop further down, not while
    // the table is built, so each message can be read right after its own failure.
    struct Failure {
        const char* what;
        std::function<tw_status()> call;
        tw_status status;
        const char* text;
    };
    tw_library* none = nullptr;
    Image small(2, 2, TW_ORDER_RGBA), other(3, 2, TW_ORDER_RGBA);
    const LookHandle look = prepare(values.get(), TW_PATH_CPU);
    // The frame is 2 pixels wide and the image starts at column 1, so its 2 columns would end at
    // 3, one past the edge.
    const tw_window outside{sizeof(tw_window), 2, 2, 1, 0};
    const Failure failures[] = {
        {"missing library", [&] { return api.tw_library_open((dir.path() / "nowhere").c_str(), &none); },
         TW_ERROR_LIBRARY, "does not exist"},
        {"no such choice", [&] { return api.tw_values_set(values.get(), kParamPrintStock, 99); },
         TW_ERROR_ARGUMENT, "has no choice 99"},
        {"checkbox", [&] { return api.tw_values_set(values.get(), kParamTonemap, 0.5); }, TW_ERROR_ARGUMENT,
         "takes 0 or 1"},
        {"fractional temperature", [&] { return api.tw_values_set(values.get(), kParamTemperature, 0.5); },
         TW_ERROR_ARGUMENT, "whole number"},
        {"NaN", [&] { return api.tw_values_set(values.get(), kParamGain, std::nan("")); }, TW_ERROR_ARGUMENT,
         "finite"},
        {"no such entry", [&] { return api.tw_values_set_choice(values.get(), kParamPrintStock, "Nope"); },
         TW_ERROR_NOT_FOUND, "has no entry \"Nope\""},
        {"no such index", [&] { return api.tw_values_set(values.get(), 101, 0); }, TW_ERROR_NOT_FOUND, "index 101"},
        {"missing document", [&] { return api.tw_values_import_look(values.get(), "/nowhere/x.d01", nullptr); },
         TW_ERROR_FILE, "/nowhere/x.d01"},
        {"bake size", [&] { tw_bytes b{}; return api.tw_values_bake(values.get(), 1, &b); }, TW_ERROR_ARGUMENT,
         "1 points"},
        {"sizes differ", [&] { return render(look.get(), small, other); }, TW_ERROR_ARGUMENT, "differ in size"},
        {"window outside", [&] { return render(look.get(), small, small, &outside); }, TW_ERROR_ARGUMENT,
         "not inside the frame"},
        {"compute without kernel", [&] {
             // Calls the interface directly because the prepare helper expects success. The values
             // are destroyed as the lambda returns, so the error text read in the loop has to
             // survive that.
             tw_look* l = nullptr;
             const ValuesHandle v = defaults(empty.get());
             const tw_prepare_options o{sizeof(tw_prepare_options), TW_PATH_COMPUTE, 1};
             return api.tw_look_prepare(v.get(), &o, &l);
         }, TW_ERROR_DEVICE, "kernel library"},
    };
    for (const Failure& f : failures) {
        // The call comes first, since tw_last_error describes the latest failure. Only a part of
        // the message is matched, which leaves its wording free around that part.
        EXPECT_EQ(f.call(), f.status) << f.what;
        EXPECT_NE(std::string(api.tw_last_error()).find(f.text), std::string::npos) << f.what << ": " << api.tw_last_error();
    }
    // A library without its archive serves no LUT and says why, in the log and its problems.
    const ValuesHandle emptyValues = defaults(empty.get());
    const LookHandle plain = prepare(emptyValues.get(), TW_PATH_CPU);
    EXPECT_NE(std::string(api.tw_library_problems(empty.get())).find("no resource archive"), std::string::npos);
    EXPECT_EQ(out.take(), "");
    // The interface holds a pointer to lines, so the function is taken off before the vector goes
    // out of scope.
    api.tw_set_log_function(nullptr, nullptr);
    EXPECT_FALSE(lines.empty());
}

// A popup by its entry's text; a checkbox sharing a slider's name answers to "<name> enabled".
TEST_F(EngineTest, ParametersByNameAndEntry)
{
    const LibraryHandle library = openLibrary(TW_ENGINE_LIBRARY);
    const ValuesHandle values = defaults(library.get());
    // Names match whatever their case, and 0 stands for no match. A near miss such as "Saturaton"
    // is not corrected.
    EXPECT_EQ(api.tw_param_find("Gamut Limit Red"), kParamGamutRed);
    EXPECT_EQ(api.tw_param_find("gamut limit red ENABLED"), kParamGamutRedOn);
    EXPECT_EQ(api.tw_param_find("Export 33"), 0) << "buttons have no value";
    EXPECT_EQ(api.tw_param_find("Saturaton"), 0);

    tw_param_info info{};
    // The caller states the structure's size before the call, and the same structure then serves
    // the later calls too.
    info.struct_size = sizeof(tw_param_info);
    ASSERT_EQ(api.tw_param_describe(library.get(), kParamPrintStock, &info), TW_OK);
    EXPECT_EQ(info.kind, TW_PARAM_POPUP);
    // Entries count from 1, and the first two are the header and the separator, so at least three
    // are needed for one real stock. Stopping here also keeps a null entry from being turned into
    // a string below.
    ASSERT_GE(info.choice_count, 3);
    EXPECT_STREQ(api.tw_param_choice(library.get(), kParamPrintStock, 1), "Select Print Stock");
    EXPECT_STREQ(api.tw_param_choice(library.get(), kParamPrintStock, 2), "(-");
    const std::string third = api.tw_param_choice(library.get(), kParamPrintStock, 3);
    std::string shouted = third;
    // The cast matters because toupper is undefined for negative values, which a plain char can
    // hold.
    for (char& c : shouted)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    ASSERT_EQ(api.tw_values_set_choice(values.get(), kParamPrintStock, shouted.c_str()), TW_OK) << api.tw_last_error();
    EXPECT_EQ(api.tw_values_get(values.get(), kParamPrintStock), 3);
    EXPECT_EQ(api.tw_values_set_choice(values.get(), kParamPrintStock, "(-"), TW_ERROR_NOT_FOUND)
        << "the separator is no entry";

    ASSERT_EQ(api.tw_param_describe(library.get(), kParamVersion, &info), TW_OK);
    EXPECT_STREQ(info.name, "Version 3.1.1");
    // The version line is described like a parameter but has no value, which the interface reports
    // as NaN.
    EXPECT_TRUE(std::isnan(api.tw_values_get(values.get(), kParamVersion)));

    // Without a library the popups hold their header and separator alone; "Output Profile" then
    // preselects the separator, as the parameter setup does with an empty library.
    ASSERT_EQ(api.tw_param_describe(nullptr, kParamOutputProfile, &info), TW_OK);
    EXPECT_EQ(info.choice_count, 2);
    EXPECT_EQ(info.default_value, 2);
    EXPECT_STREQ(api.tw_param_choice(nullptr, kParamOutputProfile, 1), "Select Output");
    // Asking beyond the last entry gives null, so a caller must check before using the text.
    EXPECT_EQ(api.tw_param_choice(nullptr, kParamOutputProfile, 3), nullptr);

    tw_effect_info about{};
    about.struct_size = sizeof about;
    ASSERT_EQ(api.tw_effect_describe(&about), TW_OK);
    EXPECT_STREQ(about.name, "Tintwell");
    EXPECT_STREQ(about.version, "3.1.1");
    // Joins the first two parts of the version text: 3 * 10 + 1 = 31.
    EXPECT_EQ(about.major_version * 10 + about.minor_version, 31);
}
