// Frames rendered at the same time, as a host's render threads do.

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "EffectTestSupport.h"

namespace {

using namespace tw;

using hosts::PixelFormat;
using hosts::World;

// Two looks in different pixel formats are rendered through one host at the same time, and each
// result must match a render made alone, byte for byte.
TEST(Concurrency, TwoFramesWithDifferentParametersAtOnce)
{
    efftest::scanReferenceLibrary();
    auto host = efftest::makeHost();
    host->options().iteratorThreads = 2;

    hosts::ParamSet full = host->paramsSnapshot();
    efftest::applyFullLook(full);
    hosts::ParamSet pictures = host->paramsSnapshot();
    efftest::applyPictures(pictures);
    // Gives this look a grade of its own besides its pictures; the record at the end repeats the
    // value.
    pictures.setValue(kParamSaturation, -0.5);

    struct Frame {
        // Points at the parameter sets above, which must outlive the frames.
        const hosts::ParamSet* params;
        PixelFormat format;
        std::unique_ptr<World> source, reference, result;
    };
    std::vector<Frame> frames;
    frames.push_back({&full, PixelFormat::ARGBFloat, nullptr, nullptr, nullptr});
    frames.push_back({&pictures, PixelFormat::ARGB16, nullptr, nullptr, nullptr});
    for (Frame& f : frames) {
        f.source = std::make_unique<World>(f.format, 64, 48);
        efftest::fillPattern(*f.source, 21);
        f.reference = std::make_unique<World>(f.format, 64, 48);
        f.result = std::make_unique<World>(f.format, 64, 48);
        hosts::RenderOptions options;
        options.params = f.params;
        // One at a time first: the references (and the caches warm for one of the looks only).
        if (f.params == &full) {
            ASSERT_EQ(host->renderFrame(*f.source, *f.reference, options), PF_Err_NONE);
        }
    }

    constexpr int kRounds = 2;
    for (int round = 0; round < kRounds; ++round) {
        std::vector<std::thread> threads;
        // Starts at a value other than PF_Err_NONE, so a slot no thread has written fails the
        // check. Each thread writes only its own slot, so no lock is needed.
        std::vector<PF_Err> errors(frames.size(), -1);
        for (std::size_t i = 0; i < frames.size(); ++i) {
            // The index is captured by value because the loop changes it while the threads run.
            threads.emplace_back([&, i] {
                hosts::RenderOptions options;
                options.params = frames[i].params;
                errors[i] = host->renderFrame(*frames[i].source, *frames[i].result, options);
            });
        }
        // All threads are joined before the first assertion: a failed ASSERT returns from the
        // test, and destroying a thread still joinable would end the process.
        for (std::thread& t : threads) {
            t.join();
        }
        for (std::size_t i = 0; i < frames.size(); ++i) {
            ASSERT_EQ(errors[i], PF_Err_NONE);
        }
        // The second look's reference waits until the first round is over, so that round meets the
        // look before any render of it alone; it must still precede the comparison below.
        if (round == 0) {
            hosts::RenderOptions options;
            options.params = &pictures;
            ASSERT_EQ(host->renderFrame(*frames[1].source, *frames[1].reference, options), PF_Err_NONE);
        }
        for (const Frame& f : frames) {
            EXPECT_EQ(std::memcmp(f.result->bytes().data(), f.reference->bytes().data(), f.result->bytes().size()), 0)
                << hosts::formatName(f.format) << " frame, round " << round;
        }
    }
    // And each equals the pipeline on its own values.
    efftest::expectGraded(*frames[0].source, *frames[0].result, efftest::fullLookRecord());
    PluginParams picturesRecord = efftest::picturesRecord();
    // Matches the saturation set in the host's parameters above.
    picturesRecord.saturation = -0.5f;
    efftest::expectGraded(*frames[1].source, *frames[1].result, picturesRecord);
}

}  // namespace
