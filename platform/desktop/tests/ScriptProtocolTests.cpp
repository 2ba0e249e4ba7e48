/*
 * Checks that well-formed script steps come back unchanged from parsing and formatting, and that
 * malformed ones throw ScriptError.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/ScriptProtocol.h"

using namespace desktop;

TEST(ScriptSteps, ParseAndFormat)
{
    const std::vector<std::string> lines = {
        "save ok", "save ok \"/a b/c.cube\"", "save cancel", "open ok x.d01", "open cancel",
        "dialog ok nameField=\"My look\" tagsField=a,b", "dialog cancel", "dialog close"};
    for (const auto& line : lines)
        EXPECT_EQ(formatScriptStep(parseScriptStep(line)), line);

    // "save ok" may omit its path, but "open ok" may not, having no proposed name to accept.
    for (const char* bad : {"save", "save maybe", "open ok", "save cancel x", "save ok a b", "dialog ok noequals",
                            "print ok", "dialog ok =x", "save ok \"\""})
        EXPECT_THROW(parseScriptStep(bad), ScriptError) << bad;
}
