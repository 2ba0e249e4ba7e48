/*
 * Checks the preferences store at three levels: the text form of its entries, the folder its file
 * lives in, and reads and writes through PreferencesStore. Each store test points the
 * configuration folder, or the store itself, at a temporary directory, so the user's own
 * preferences stay untouched. Separate store objects and a child process show that values travel
 * through the file.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "desktop/Desktop.h"
#include "desktop/Preferences.h"
#include "twtest/Environment.h"
#include "twtest/Files.h"
#include "twtest/Process.h"
#include "twtest/TempDir.h"

using namespace desktop;
using twtest::ScopedEnv;
using twtest::TempDir;

TEST(DesktopPreferences, ValuesSurviveTheTextForm)
{
    // Keys and values contain the format's own special characters: '=', line breaks and
    // backslashes. Unescaped, "a=b" would be split at the wrong place.
    const std::map<std::string, std::string> entries = {
        {"lastOpenedFolder", "/home/u/My Looks"},
        {"a=b", "c=d"},
        {"multi\nline", "x\r\ny\\n"},
        {"empty", ""},
        {"back\\", "\\"},
        {"Ünïcode", "✓"},
    };
    EXPECT_EQ(parsePreferences(formatPreferences(entries)), entries);
}

TEST(DesktopPreferences, DamagedLinesCostOnlyThemselves)
{
    // Four kinds of line are skipped: one without '=', one with the unknown escape \q, a comment,
    // and one ending in a lone backslash. The entries around them must still load.
    const auto entries = parsePreferences("good=1\nno equals\nbad=\\q\n# note\ntrail=\\\n\nlast=2");
    EXPECT_EQ(entries, (std::map<std::string, std::string>{{"good", "1"}, {"last", "2"}}));
}

TEST(DesktopPreferences, StoreLivesUnderConfigHome)
{
    TempDir dir;
    const ScopedEnv config("XDG_CONFIG_HOME", dir.path().string());
    EXPECT_EQ(configHome(), dir.path());

    PreferencesStore store("com.example.Test");
    EXPECT_EQ(store.file(), dir.path() / "com.example.Test.prefs");
    EXPECT_FALSE(store.stringForKey("lastOpenedFolder"));
    ASSERT_TRUE(store.setString("lastOpenedFolder", "/a/b"));
    ASSERT_TRUE(store.setString("other", "x"));
    // A second store object has no memory of the first, so the value must come from the file.
    EXPECT_EQ(PreferencesStore("com.example.Test").stringForKey("lastOpenedFolder"), "/a/b");
    ASSERT_TRUE(store.removeKey("other"));
    EXPECT_FALSE(store.stringForKey("other"));
    EXPECT_EQ(store.entries().size(), 1u);
}

TEST(DesktopPreferences, ConfigHomeFallsBackToHome)
{
    TempDir dir;
    const ScopedEnv home("HOME", dir.path().string());
    // Unset, empty and relative values all count as no setting.
    for (const std::optional<std::string>& value : {std::optional<std::string>(), std::optional<std::string>(""),
                                                   std::optional<std::string>("relative/dir")}) {
        const ScopedEnv config("XDG_CONFIG_HOME", value);
        EXPECT_EQ(configHome(), dir.path() / ".config");
    }
    // The folder is created on the first write.
    const ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
    ASSERT_TRUE(PreferencesStore("s").setString("k", "v"));
    EXPECT_TRUE(std::filesystem::exists(dir.path() / ".config" / "s.prefs"));
}

TEST(DesktopPreferences, RejectsNamesThatLeaveTheFolder)
{
    for (const char* name : {"", ".", "..", "a/b", "../x"})
        EXPECT_THROW(PreferencesStore{name}, std::invalid_argument) << name;
}

TEST(DesktopPreferences, PersistAcrossProcesses)
{
    TempDir dir;
    const ScopedEnv config("XDG_CONFIG_HOME", dir.path().string());

    ASSERT_TRUE(PreferencesStore("cross").setString("lastOpenedFolder", "/from parent"));
    // The child inherits XDG_CONFIG_HOME, so it opens the same file. It prints the value without a
    // newline, which allows the exact comparison.
    twtest::ProcessResult probe = twtest::runProcess({DESKTOP_PREFS_PROBE, "get", "cross", "lastOpenedFolder"});
    EXPECT_EQ(probe.status, 0);
    EXPECT_EQ(probe.out, "/from parent");

    probe = twtest::runProcess({DESKTOP_PREFS_PROBE, "set", "cross", "lastOpenedFolder", "/from child"});
    EXPECT_EQ(probe.status, 0);
    EXPECT_EQ(PreferencesStore("cross").stringForKey("lastOpenedFolder"), "/from child");
}

TEST(DesktopPreferences, FailedWriteKeepsTheOldStore)
{
    TempDir dir;
    PreferencesStore store("keep", dir.path());
    ASSERT_TRUE(store.setString("lastOpenedFolder", "/old"));
    const std::string before = twtest::readFile(store.file());

    // A file size limit makes the write fail even for root; the child process carries the limit.
    const int status = twtest::runInChild(
        [&] { return store.setString("lastOpenedFolder", std::string(4096, 'x')) ? 1 : 0; }, /*fileSizeLimit=*/16);
    EXPECT_EQ(status, 0) << "the write should have failed";
    EXPECT_EQ(twtest::readFile(store.file()), before);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << "temporary file left behind";
}

TEST(DesktopPreferences, WriteFailsWhenTheFolderCannotExist)
{
    TempDir dir;
    twtest::writeFile(dir / "file", "x");
    // A regular file stands where a parent folder is needed, so creating the folder fails whatever
    // the user's rights.
    PreferencesStore store("s", dir / "file" / "sub");
    EXPECT_FALSE(store.setString("k", "v"));
    // A value that couldn't be written must not be readable from the store either.
    EXPECT_FALSE(store.stringForKey("k"));
}
