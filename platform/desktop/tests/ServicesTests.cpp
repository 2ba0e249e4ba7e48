/*
 * Checks the desktop services that work without a window: UUIDs, folder creation, finding the
 * documents folder, and opening web addresses. Environment variables and temporary directories
 * stand in for the user's setup, and a small script placed first on PATH takes the role of
 * xdg-open, so the exact arguments can be read back.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <regex>
#include <set>
#include <thread>

#include "desktop/Headless.h"
#include "twtest/Environment.h"
#include "twtest/Files.h"
#include "twtest/Process.h"
#include "twtest/TempDir.h"

using namespace desktop;
using twtest::ScopedEnv;
using twtest::TempDir;
namespace fs = std::filesystem;

TEST(DesktopServices, UUIDsAreUpperCaseVersion4AndDistinct)
{
    // The fixed 4 is the version digit, and [89AB] holds the variant bits of a random UUID.
    const std::regex form("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        const auto uuid = newUUID();
        EXPECT_TRUE(std::regex_match(uuid, form)) << uuid;
        seen.insert(uuid);
    }
    // The set drops duplicates, so 200 entries mean that no value repeated.
    EXPECT_EQ(seen.size(), 200u);
}

TEST(DesktopServices, FolderTestAndCreation)
{
    TempDir dir;
    const auto deep = dir / "a/b/c";
    EXPECT_FALSE(itemExists(deep));
    createDirectories(deep);
    EXPECT_TRUE(fs::is_directory(deep));
    createDirectories(deep);  // exists already: no error
    fs::create_symlink(dir / "missing", dir / "dangling");
    // The link's target doesn't exist, so the test must look at the link itself rather than follow
    // it.
    EXPECT_TRUE(itemExists(dir / "dangling"));
    twtest::writeFile(dir / "f", "x");
    createDirectories(dir / "f" / "g");  // errors are ignored
    EXPECT_FALSE(itemExists(dir / "f" / "g"));
}

TEST(DesktopServices, DocumentsFolderRules)
{
    TempDir dir;
    const ScopedEnv home("HOME", dir.path().string());
    const ScopedEnv config("XDG_CONFIG_HOME", (dir / "cfg").string());
    {
        // The inner scope restores the variable before the checks below, which need it unset.
        const ScopedEnv docs("XDG_DOCUMENTS_DIR", "/elsewhere/Docs");
        EXPECT_EQ(userDocumentsFolder(), fs::path("/elsewhere/Docs"));
    }
    const ScopedEnv docs("XDG_DOCUMENTS_DIR", std::nullopt);
    EXPECT_EQ(userDocumentsFolder(), dir / "Documents");
    fs::create_directories(dir / "cfg");
    twtest::writeFile(dir / "cfg/user-dirs.dirs", "# xdg\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
    EXPECT_EQ(userDocumentsFolder(), dir / "Dokumente");
    // A setting that names the home folder itself counts as no documents folder, so the default
    // returns.
    twtest::writeFile(dir / "cfg/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/\"\n");
    EXPECT_EQ(userDocumentsFolder(), dir / "Documents");
}

TEST(DesktopOpenURL, OpenerGetsTheAddressAsOneArgumentWithoutAShell)
{
    TempDir dir;
    const auto log = dir / "args.txt";
    // A stand-in opener that records how many arguments it got and each argument on its own line.
    twtest::writeFile(dir / "xdg-open",
                            "#!/bin/sh\n{ echo \"$#\"; for a in \"$@\"; do echo \"$a\"; done; } > \"" + log.string() +
                                ".tmp\"\nmv \"" + log.string() + ".tmp\" \"" + log.string() + "\"\n");
    chmod((dir / "xdg-open").c_str(), 0755);
    // The test folder comes first so its xdg-open is chosen; the system folders are still needed
    // for mv.
    const ScopedEnv path("PATH", dir.path().string() + ":/usr/bin:/bin");

    // Full of characters a shell would act on. If one were involved, $(id>x) would leave a file x
    // in the current folder.
    const std::string address = "https://example.com/help?a=1&b=$(id>x);c|d'e\"f";
    ASSERT_TRUE(launchURLOpener(address));
    // The opener runs on its own after launchURLOpener returns, so allow it up to 500 × 10 ms, or
    // five seconds.
    for (int i = 0; i < 500 && !fs::exists(log); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(twtest::readFile(log), "1\n" + address + "\n");
    EXPECT_FALSE(fs::exists(fs::current_path() / "x"));

    for (const char* refused : {"javascript:alert(1)", "-h", "file:///etc/passwd", "http://a b", "http://", "https://x\n",
                                "mailto:a@b", ""})
        EXPECT_FALSE(launchURLOpener(refused)) << refused;

    HeadlessDesktop::Options options;
    options.useEnvironment = false;
    options.launchURLs = false;
    HeadlessDesktop desktop(options);
    // The scheme is matched without regard to case. Nothing is launched here, yet the request is
    // still answered and recorded.
    EXPECT_TRUE(desktop.openURL("HTTPS://example.com"));
    EXPECT_FALSE(desktop.openURL("ftp://example.com"));
    const auto requests = desktop.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].kind, Request::Kind::URL);
    EXPECT_EQ(requests[0].answer, "opened");
    EXPECT_EQ(requests[1].answer, "refused");
}

TEST(DesktopOpenURL, MissingOpenerIsReported)
{
    TempDir dir;
    // PATH holds only an empty folder, so no xdg-open can be found.
    const ScopedEnv path("PATH", dir.path().string());
    EXPECT_FALSE(launchURLOpener("https://example.com"));
}
