// The tool's building blocks in this process: pixels into and out of the host's worlds, and the
// JSON writer.

#include "Images.h"
#include "Json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>

namespace {

TEST(ToolImages, PixelsIntoAndOutOfEveryWorld)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // {stored, expected after the round trip in 8-bit, 16-bit and float worlds}. Integer worlds
    // clamp to 0..1 (NaN to 0) and round to their steps; float worlds keep everything.
    struct Row {
        float value, eight, sixteen;
    };
    const Row rows[] = {
        {0.0f, 0.0f, 0.0f},
        {1.0f, 1.0f, 1.0f},
        {-0.25f, 0.0f, 0.0f},
        {1.5f, 1.0f, 1.0f},
        {nan, 0.0f, 0.0f},
        {0.5f, 128 / 255.0f, 0.5f},
        {100 / 255.0f, 100 / 255.0f, std::round(100 / 255.0f * 32768) / 32768},
    };
    tintwell::Image image;
    image.width = static_cast<int>(std::size(rows));
    image.height = 1;
    for (const Row& row : rows)
        image.rgba.insert(image.rgba.end(), {row.value, 0.25f, 0.75f, row.value});
    for (const hosts::PixelFormat format : {hosts::PixelFormat::ARGB8, hosts::PixelFormat::ARGB16,
                                            hosts::PixelFormat::ARGBFloat, hosts::PixelFormat::GPUBGRAFloat}) {
        SCOPED_TRACE(hosts::formatName(format));
        hosts::World world(format, image.width, image.height, 12);
        tintwell::toWorld(image, world);
        // Channels land where the world keeps them.
        const hosts::Pixel second = world.get(1, 0);
        const float scale = hosts::fullScale(format);
        EXPECT_FLOAT_EQ(second.green, hosts::isFloat(format) ? 0.25f : std::round(0.25f * scale));
        EXPECT_FLOAT_EQ(second.blue, hosts::isFloat(format) ? 0.75f : std::round(0.75f * scale));
        tintwell::Image back;
        tintwell::fromWorld(world, back);
        ASSERT_EQ(back.rgba.size(), image.rgba.size());
        for (std::size_t i = 0; i < std::size(rows); ++i) {
            const float got = back.rgba[i * 4];
            const float alpha = back.rgba[i * 4 + 3];
            if (hosts::isFloat(format)) {
                if (std::isnan(rows[i].value)) {
                    EXPECT_TRUE(std::isnan(got) && std::isnan(alpha)) << i;
                } else {
                    EXPECT_EQ(got, rows[i].value) << i;
                    EXPECT_EQ(alpha, rows[i].value) << i;
                }
                continue;
            }
            const float expected = format == hosts::PixelFormat::ARGB8 ? rows[i].eight : rows[i].sixteen;
            EXPECT_FLOAT_EQ(got, expected) << i;
            EXPECT_FLOAT_EQ(alpha, expected) << i;
        }
    }
}

TEST(ToolJson, TextsAndNumbersAreWrittenSafely)
{
    std::ostringstream out;
    {
        tintwell::JsonWriter w(out);
        w.beginObject();
        w.key("text").value("a \"quoted\"\\ line\nwith\ttab and \x01");
        w.key("float").value(0.1f);
        w.key("double").value(0.1);
        w.key("nan").value(std::numeric_limits<double>::quiet_NaN());
        w.key("negativeZero").value(-0.0);
        w.key("empty").beginArray().endArray();
        w.endObject();
    }
    EXPECT_EQ(out.str(), "{\n  \"text\": \"a \\\"quoted\\\"\\\\ line\\nwith\\ttab and \\u0001\",\n  \"float\": 0.1,\n"
                         "  \"double\": 0.1,\n  \"nan\": null,\n  \"negativeZero\": 0,\n  \"empty\": []\n}\n");
}

} // namespace
