// The tool's building blocks in this process: pixels rounded to the depths they are graded at,
// and the JSON writer.

#include "common/Json.h"
#include "images/Images.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>

namespace {

TEST(ToolImages, PixelsRoundedToEveryDepth)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // {stored, expected at 8 bits and at 16}. Integer depths clamp to 0..1 (NaN to 0) and round
    // to their steps (the 16-bit depth's are 1/32768); float keeps everything.
    struct Row {
        float value, eight, sixteen;
    };
    // The 0.5 row shows why the depths need separate columns: 0.5 * 255 = 127.5 goes up to step
    // 128, while 0.5 * 32768 = 16384 is already a whole step. For 100/255 it is the reverse: exact
    // at 8 bits, but about 12850.2 steps at 16, so 12850 / 32768 is expected.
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
    // Red and alpha both carry the row's value, so the checks below show that alpha is rounded and
    // clamped just like colour.
    for (const Row& row : rows)
        image.rgba.insert(image.rgba.end(), {row.value, 0.25f, 0.75f, row.value});
    for (const tintwell::Depth depth : {tintwell::Depth::Eight, tintwell::Depth::Sixteen, tintwell::Depth::Float}) {
        SCOPED_TRACE(static_cast<int>(depth));
        // roundToDepth works in place, so each depth starts from a fresh copy; otherwise the float
        // pass would see values already rounded to 16 bits.
        tintwell::Image rounded = image;
        tintwell::roundToDepth(rounded, depth);
        ASSERT_EQ(rounded.rgba.size(), image.rgba.size());
        for (std::size_t i = 0; i < std::size(rows); ++i) {
            const float got = rounded.rgba[i * 4];
            const float alpha = rounded.rgba[i * 4 + 3];
            if (depth == tintwell::Depth::Float) {
                // NaN compares unequal even to itself, so EXPECT_EQ could not confirm that it was
                // kept.
                if (std::isnan(rows[i].value)) {
                    EXPECT_TRUE(std::isnan(got) && std::isnan(alpha)) << i;
                } else {
                    EXPECT_EQ(got, rows[i].value) << i;
                    EXPECT_EQ(alpha, rows[i].value) << i;
                }
                continue;
            }
            const float expected = depth == tintwell::Depth::Eight ? rows[i].eight : rows[i].sixteen;
            EXPECT_FLOAT_EQ(got, expected) << i;
            EXPECT_FLOAT_EQ(alpha, expected) << i;
        }
    }
}

TEST(ToolJson, TextsAndNumbersAreWrittenSafely)
{
    std::ostringstream out;
    {
        // The inner scope destroys the writer before the text is compared, so output from its
        // destructor would count too.
        tintwell::JsonWriter w(out);
        w.beginObject();
        w.key("text").value("a \"quoted\"\\ line\nwith\ttab and \x01");
        // Widened to double, 0.1f is about 0.100000001490116, so the expected 0.1 requires floats
        // to be formatted at their own precision.
        w.key("float").value(0.1f);
        w.key("double").value(0.1);
        // JSON has no literal for NaN, hence the null expected below.
        w.key("nan").value(std::numeric_limits<double>::quiet_NaN());
        w.key("negativeZero").value(-0.0);
        w.key("empty").beginArray().endArray();
        w.endObject();
    }
    EXPECT_EQ(out.str(), "{\n  \"text\": \"a \\\"quoted\\\"\\\\ line\\nwith\\ttab and \\u0001\",\n  \"float\": 0.1,\n"
                         "  \"double\": 0.1,\n  \"nan\": null,\n  \"negativeZero\": 0,\n  \"empty\": []\n}\n");
}

} // namespace
