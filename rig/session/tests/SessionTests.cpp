// Process-wide facts of host sessions: the bundle reads one library per process, so a session on
// another library is refused while the same folder, however spelled, is accepted.

#include "session/Errors.h"
#include "session/Locations.h"
#include "session/Session.h"
#include "twtest/TempDir.h"

#include <gtest/gtest.h>

namespace {

using tintwell::HostSession;
using tintwell::SessionError;
using tintwell::SessionOptions;
using twtest::TempDir;

SessionOptions on(const std::filesystem::path& library)
{
    SessionOptions options;
    options.library = library;
    return options;
}

TEST(HostSession, AProcessReadsOneLibrary)
{
    // Empty folders are libraries without documents: the effect starts on them.
    const TempDir first;
    const TempDir second;
    const HostSession session(on(first.path()));
    EXPECT_EQ(session.libraryRoot(), first.path());

    EXPECT_NO_THROW(HostSession(on(first.path() / "")));
    EXPECT_NO_THROW(HostSession(on(first.path() / ".." / first.path().filename())));
    try {
        HostSession other(on(second.path()));
        FAIL() << "a second library was accepted";
    } catch (const SessionError& e) {
        EXPECT_EQ(std::string(e.what()), "library " + second.path().string() +
                                             " cannot be used: this process has already read library " +
                                             first.path().string() + " (the effect reads one library per process)");
    }
    EXPECT_THROW(tintwell::requireLibraryOfProcess(second.path()), SessionError);
    EXPECT_NO_THROW(tintwell::requireLibraryOfProcess(first.path()));
}

} // namespace
