// params and library list: what the effect declares against the scanned library.

#include "ToolTestSupport.h"
#include <lutlib/LibraryLayout.h>

namespace tooltest {
namespace {

// Entries are picked by their literal place in the array, so a parameter inserted or removed
// shifts every place after it. Such a change means going through each params[...] below as well as
// the count of 100.
TEST(ToolParams, JsonListsTheHundredParametersWithRangesDefaultsAndChoices)
{
    TempDir dir;
    const ProcessResult result = runTool({"params", "--json"}, dir.path());
    ASSERT_EQ(result.status, 0) << result.err;
    const Json params = parseJson(result.out);
    // An ASSERT, because the loop below reads 100 entries by position and has to stop here when
    // there are fewer.
    ASSERT_EQ(params.array().size(), 100u);
    for (std::size_t i = 0; i < 100; ++i) {
        const Json& p = params[i];
        // The index counts from 1 and the array from 0: params[6] carries index 7, params[99]
        // index 100.
        EXPECT_EQ(p["index"].number(), static_cast<double>(i + 1));
        // Only the presence of a key is asked for, not a value. A "group start" must still have
        // "min", and holds null there, as params[0] shows.
        for (const char* key : {"name", "kind", "min", "max", "default", "precision"})
            EXPECT_EQ(p.object().count(key), 1u) << key << " of " << i + 1;
        // Works in both directions: a popup without choices fails, and so does any other kind that
        // has them.
        EXPECT_EQ(p.object().count("choices"), p["kind"].string() == "popup" ? 1u : 0u) << i + 1;
    }
    const Json& gamut = params[6];  // index 7, the slider of "Gamut Limit Red"
    EXPECT_EQ(gamut["name"].string(), "Gamut Limit Red");
    EXPECT_EQ(gamut["kind"].string(), "float slider");
    EXPECT_EQ(gamut["min"].number(), 0);
    EXPECT_EQ(gamut["max"].number(), 100);
    EXPECT_EQ(gamut["default"].number(), 100);
    EXPECT_EQ(gamut["precision"].number(), 1);
    // EXPECT_EQ compares doubles exactly. The float 0.1 widened to a double is about 0.1000000015
    // and would fail, so the output has to carry the short decimal.
    const Json& gamma = params[27];
    EXPECT_EQ(gamma["min"].number(), 0.1);  // written as the float it is stored as reads: 0.1
    EXPECT_EQ(gamma["precision"].number(), 3);
    EXPECT_EQ(params[52]["kind"].string(), "slider");  // Temperature
    EXPECT_EQ(params[52]["min"].number(), -1500);
    EXPECT_EQ(params[0]["kind"].string(), "group start");
    EXPECT_TRUE(params[0]["min"].isNull());

    const Json& print = params[76];
    // Stops the test if the order has shifted, before the entries of some other parameter are
    // compared.
    ASSERT_EQ(print["name"].string(), "Print Stock");
    const JsonArray& choices = print["choices"].array();
    ASSERT_EQ(choices.size(), 4u);  // header, separator, the two sample print stocks
    EXPECT_EQ(choices[0].string(), "Select Print Stock");
    EXPECT_EQ(choices[1].string(), "(-");
    EXPECT_EQ(choices[2].string(), "Fuji CP 3510");
    EXPECT_EQ(choices[3].string(), "Kodak Vision Color Print 2383");
    // "Output Profile" preselects the sample REC709.
    const Json& output = params[2];
    // A popup's default counts its entries from 1, hence the - 1: a default of 3 names choices[2],
    // the first entry after a header and a separator.
    EXPECT_EQ(output["choices"][static_cast<std::size_t>(output["default"].number()) - 1].string(), "REC709");
    EXPECT_EQ(params[94]["kind"].string(), "button");
    EXPECT_EQ(params[94]["name"].string(), "Export 33");
}

TEST(ToolParams, APopupThatSelectsNothingByDefaultShowsNone)
{
    // Without the REC709 document "Output Profile" has nothing to preselect; "Input Profile"
    // never preselects.
    TempDir dir;
    // The document is removed from a copy in the temporary folder, so the library that other tests
    // scan keeps it.
    const fs::path library = copyTestLibrary(dir);
    fs::remove(library / "ODT" / "REC709.d01");
    const ProcessResult result = runTool({"params", "--library", library.string()}, dir.path());
    ASSERT_EQ(result.status, 0) << result.err;
    int profiles = 0;
    for (const std::string& line : lines(result.out))
        if (line.find("Input Profile") != std::string::npos || line.find("Output Profile") != std::string::npos) {
            ++profiles;
            EXPECT_NE(line.find("default (none); entries: Select "), std::string::npos) << line;
        }
    // The check inside the loop runs only on matching lines, so without this count an output
    // lacking both profiles would pass.
    EXPECT_EQ(profiles, 2);
}

TEST(ToolLibrary, ListShowsTheScannedCategories)
{
    TempDir dir;
    const ProcessResult result = runTool({"library", "list", "--json"}, dir.path());
    ASSERT_EQ(result.status, 0) << result.err;
    const Json library = parseJson(result.out);
    // No library is named on the command line, so this pins which one such a run scans; the counts
    // below hold for that library only.
    EXPECT_EQ(library["root"].string(), TINTWELL_TEST_LIBRARY);
    std::map<std::string, std::size_t> counts;
    for (const Json& category : library["categories"].array()) {
        counts[category["name"].string()] = category["entries"].array().size();
        for (const Json& entry : category["entries"].array())
            if (category["name"].string() != "g_negativeOptions") {
                EXPECT_EQ(entry["uid"].string().size(), 36u) << entry["name"].string();
            }
    }
    // Reading a category that was not listed gives 0 from the map, so a missing one fails here as
    // a wrong count.
    EXPECT_EQ(counts["g_printLutNames"], 2u);
    EXPECT_EQ(counts["g_negativeOptions"], 6u);
    EXPECT_EQ(counts["g_idtProfileLUTs"], 3u);
}

TEST(ToolLibrary, TheRootIsTheOptionThenTheVariableThenTheUsersDataFolder)
{
    struct Row {
        const char* name;
        std::vector<std::string> folders;             // made below the test's home folder
        std::map<std::string, std::string> environment;  // "{home}" stands for it
        std::vector<std::string> args;
        const char* root;  // the library used, or (when the command fails) named in the error
    };
    const char* const fixed = tw::kFixedLibraryRoot;
    // Where two folders are listed, both exist during the run, so the row proves which one wins
    // and not merely which one is there. "VariableFirst" makes env and the data folder, and
    // expects env.
    const Row rows[] = {
        {"DataFolder", {".local/share/tintwell/library"}, {}, {}, ".local/share/tintwell/library"},
        {"XdgDataHome", {"data/tintwell/library", ".local/share/tintwell/library"}, {{"XDG_DATA_HOME", "{home}/data"}},
         {}, "data/tintwell/library"},
        {"RelativeXdgDataHomeIsIgnored", {"data/tintwell/library", ".local/share/tintwell/library"},
         {{"XDG_DATA_HOME", "data"}}, {}, ".local/share/tintwell/library"},
        {"VariableFirst", {"env", ".local/share/tintwell/library"}, {{tw::kLibraryRootVariable, "{home}/env"}}, {}, "env"},
        {"OptionFirst", {"option", "env"}, {{tw::kLibraryRootVariable, "{home}/env"}}, {"--library", "{home}/option"},
         "option"},
        {"NoneNamesTheDataFolder", {}, {}, {}, ".local/share/tintwell/library"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new folder for each row, so that a library folder made for one cannot be found by the
        // next.
        TempDir dir;
        // Takes its text by value and replaces the first "{home}" only, 6 being its length. With a
        // home of /tmp/x, "{home}/env" becomes "/tmp/x/env"; text without it, such as "--library",
        // comes back unchanged.
        const auto expand = [&](std::string text) {
            if (const auto at = text.find("{home}"); at != std::string::npos)
                text.replace(at, 6, dir.path().string());
            return text;
        };
        for (const std::string& folder : row.folders)
            fs::create_directories(dir / folder);
        // Each run is handed both variables; a row's own value then overwrites the entry of the
        // same name, so rows list only what they are about.
        std::map<std::string, std::string> environment = {{tw::kLibraryRootVariable, ""}, {"XDG_DATA_HOME", ""}};
        for (const auto& [name, value] : row.environment)
            environment[name] = expand(value);
        std::vector<std::string> args = {"library", "list", "--json"};
        for (const std::string& arg : row.args)
            args.push_back(expand(arg));
        const ProcessResult result = runTool(args, dir.path(), environment);
        const std::string root = (dir / row.root).string();
        // An empty folder list marks the row that expects a failure. Both ways out of this block
        // continue with the next row, because the checks below are for runs that succeed.
        if (row.folders.empty()) {
            if (fs::exists(fixed))
                continue;  // a machine with the product installed uses it
            EXPECT_EQ(result.status, 1);
            EXPECT_NE(result.err.find("library folder " + root + " does not exist"), std::string::npos) << result.err;
            continue;
        }
        // A failure here ends the whole test, leaving later rows unrun, while a wrong root on the
        // next line is reported and the loop goes on.
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(parseJson(result.out)["root"].string(), root);
    }
}

} // namespace
} // namespace tooltest
