// Prepared looks of the engine interface rendering on several threads at once: each frame equals
// the same look's frame rendered alone.

#include "EngineTestSupport.h"

#include "lutlib/LibraryLayout.h"
#include "lutlib/ParamLayout.h"

#include <thread>

#ifndef TW_ENGINE_LIBRARY
#error "TW_ENGINE_LIBRARY names a sample library with the kernel library"
#endif
#ifndef TW_OTHER_LIBRARY
#error "TW_OTHER_LIBRARY names a second sample library"
#endif

using namespace enginetest;
using namespace tw;

namespace {

// The remainder runs from 0 to 40, so channels span -0.2 to about 1.18 and pass both ends of 0..1.
// For example, pixel (1, 2) channel 1 gives (7 + 6 + 11) % 41 = 24, about 0.63. Nothing is random,
// so a thread can rebuild the same input for each frame.
Image pattern()
{
    Image image(48, 24, TW_ORDER_RGBA);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            for (int c = 0; c < 4; ++c)
                image.at(x, y, c) = static_cast<float>((x * 7 + y * 3 + c * 11) % 41) / 29.0f - 0.2f;
    return image;
}

// Odd and even variants differ in stock and ramp as well as saturation: 1 gives saturation 0.1,
// stock 4, ramp on; 2 gives 0.2, stock 3, ramp off.
ValuesHandle look(const tw_library* library, int variant)
{
    ValuesHandle values = defaults(library);
    const auto& api = engine();
    EXPECT_EQ(api.tw_values_set(values.get(), kParamSaturation, 0.1 * variant), TW_OK);
    EXPECT_EQ(api.tw_values_set(values.get(), kParamPrintStock, 3 + variant % 2), TW_OK) << api.tw_last_error();
    EXPECT_EQ(api.tw_values_set(values.get(), kParamLightnessRamp, variant % 2), TW_OK);
    return values;
}

}  // namespace

TEST(EngineConcurrency, PreparedLooksRenderOnSeveralThreadsAtOnce)
{
    const auto& api = engine();
    const LibraryHandle first = openLibrary(TW_ENGINE_LIBRARY);
    const LibraryHandle second = openLibrary(TW_OTHER_LIBRARY);
    struct Job {
        const tw_library* library;
        int variant;
        tw_render_path path;
        int threads;
    };
    // Jobs 1 and 3 share variant 2 but not the library. The second library gets a CPU job only, as
    // the compute path needs a kernel library.
    const Job jobs[] = {{first.get(), 1, TW_PATH_CPU, 1}, {second.get(), 2, TW_PATH_CPU, 2},
                        {first.get(), 3, TW_PATH_COMPUTE, 2}, {first.get(), 2, TW_PATH_CPU, 3}};
    std::vector<LookHandle> looks;
    std::vector<Image> expected;
    for (const Job& job : jobs) {
        const ValuesHandle values = look(job.library, job.variant);
        // The look outlives its values, which are destroyed at the end of this pass.
        looks.push_back(prepare(values.get(), job.path, job.threads));
        Image in = pattern(), out = pattern();
        const tw_image source = in.view(), destination = out.view();
        EXPECT_EQ(api.tw_look_render(looks.back().get(), nullptr, &source, &destination), TW_OK) << api.tw_last_error();
        expected.push_back(std::move(out));
    }
    // Every look on two threads of its own, all at once, frame after frame.
    std::vector<std::thread> threads;
    // Sized before the threads start, with one counter per thread, so counting needs no lock. With
    // four jobs, threads 1 and 5 both render look 1.
    std::vector<int> mismatches(2 * std::size(jobs), 0);
    for (std::size_t t = 0; t < mismatches.size(); ++t)
        threads.emplace_back([&, t] {
            const std::size_t j = t % std::size(jobs);
            for (int frame = 0; frame < 6; ++frame) {
                Image image = pattern();
                // Rendered onto itself, so the pattern has to be rebuilt for each frame; the
                // expected frames came from separate images.
                const tw_image view = image.view();
                if (api.tw_look_render(looks[j].get(), nullptr, &view, &view) != TW_OK) {
                    ++mismatches[t];
                    continue;
                }
                for (int y = 0; y < image.height(); ++y)
                    for (int x = 0; x < image.width(); ++x)
                        for (int c = 0; c < 4; ++c) {
                            const float a = image.at(x, y, c), b = expected[j].at(x, y, c);
                            mismatches[t] += !(a == b || (std::isnan(a) && std::isnan(b)));
                        }
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    for (std::size_t t = 0; t < mismatches.size(); ++t)
        EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}
