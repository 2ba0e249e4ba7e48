// The plug-in in a process without a library: it still describes itself and makes instances, whose
// frames pass through unchanged with the message naming the folder to make, until the "Library"
// parameter names one.

#include "PluginSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace ofxtest;

TEST(OfxPluginWithoutLibrary, PassesFramesThroughWithTheMessage)
{
    ofxhost::Host& plugin = host(std::nullopt);
    ASSERT_NE(plugin.descriptor(kOfxImageEffectContextFilter), nullptr);
    ASSERT_NE(plugin.descriptor(kOfxImageEffectContextFilter)->param("Saturation"), nullptr);
    auto instance = plugin.createInstance(kOfxImageEffectContextFilter);
    EXPECT_NE(instance->persistentMessage().find("no-library does not exist"), std::string::npos)
        << instance->persistentMessage();

    // Other changes leave the library's message shown.
    instance->setString("Look", "");
    EXPECT_NE(instance->persistentMessage().find("no-library does not exist"), std::string::npos);

    const Frame in = testFrame();
    const auto source = floatImage(in);
    const auto output = floatImage(Frame(in.size(), 0.0f));
    ASSERT_EQ(instance->render(0, {0, 0, kWidth, kHeight}, source.get(), output.get()), kOfxStatOK);
    EXPECT_EQ(maxDifference(frameOf(*output), in), 0.0f);

    // Naming a library starts the grade.
    ASSERT_EQ(instance->setString("Library", kLibrary.string()), kOfxStatOK);
    EXPECT_EQ(instance->persistentMessage(), "");
    ASSERT_EQ(instance->setDouble("Saturation", -1.0), kOfxStatOK);
    ASSERT_EQ(instance->render(0, {0, 0, kWidth, kHeight}, source.get(), output.get()), kOfxStatOK);
    EXPECT_GT(maxDifference(frameOf(*output), in), 0.01f);
}

} // namespace
