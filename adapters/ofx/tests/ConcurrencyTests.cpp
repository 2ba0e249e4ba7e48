// Two instances with different looks rendering on two threads at once give what each gives alone.

#include "PluginSupport.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace ofxtest;

// The single results are taken first, before another thread exists, so the threaded frames are
// judged against a reference made without concurrency.
TEST(OfxPluginConcurrency, TwoInstancesOnTwoThreadsEqualTheirSingleResults)
{
    const std::vector<fs::path> looks = {kLooks / "warm-print.d01", kLooks / "cool-negative.d01"};
    std::vector<std::unique_ptr<ofxhost::Instance>> instances;
    for (const fs::path& look : looks) {
        instances.push_back(host().createInstance(kOfxImageEffectContextFilter));
        ASSERT_EQ(instances.back()->setString("Look", look.string()), kOfxStatOK)
            << instances.back()->persistentMessage();
    }
    const Frame in = testFrame();
    // A failed render returns an empty Frame, which maxDifference puts at infinity from a full
    // one, so a failure inside a thread still shows in the final comparison.
    const auto renderOnce = [&](ofxhost::Instance& instance) {
        const auto source = floatImage(in);
        const auto output = floatImage(Frame(in.size(), 0.0f));
        const OfxStatus status = instance.render(0, {0, 0, kWidth, kHeight}, source.get(), output.get());
        return status == kOfxStatOK ? frameOf(*output) : Frame();
    };
    const std::vector<Frame> alone = {renderOnce(*instances[0]), renderOnce(*instances[1])};
    ASSERT_FALSE(alone[0].empty());
    // Were the two results alike, a frame rendered with the other instance's look would pass
    // unnoticed.
    ASSERT_GT(maxDifference(alone[0], alone[1]), 0.01f) << "the looks grade alike";

    constexpr int kFrames = 6;
    // Both inner vectors exist before the threads start and each thread appends to its own, so no
    // lock is needed.
    std::vector<std::vector<Frame>> results(2);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < 2; ++i)
        threads.emplace_back([&, i] {
            for (int frame = 0; frame < kFrames; ++frame)
                results[i].push_back(renderOnce(*instances[i]));
        });
    // Results may be read only after both joins.
    for (std::thread& t : threads)
        t.join();
    for (std::size_t i = 0; i < 2; ++i)
        for (const Frame& frame : results[i])
            EXPECT_EQ(maxDifference(frame, alone[i]), 0.0f) << "instance " << i;  // the same path, bit for bit
}

} // namespace
