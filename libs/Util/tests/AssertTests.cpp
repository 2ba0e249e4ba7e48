/*
 * Checks the assertion macros and checked_int_cast, including what the process prints as it dies.
 * The death tests run their statement in a child process, where PrepareChild sends the log to
 * stderr and installs a marker hook. The parent then expects SIGABRT and matches the text, which
 * proves both the message and its order relative to the hook. The recoverable form is tested
 * in-process with a log capture, and a parameterised table covers failing casts, both direct and
 * inside the codecs.
 */
#include "TestSupport.h"

#include "Util/Assert.h"
#include "Util/Base64.h"
#include "Util/Codecs.h"
#include "Util/checked_int_cast.h"

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <limits>

#include <sys/mman.h>

namespace {

using kst::test::LogToStderr;
using kst::test::RegexEscape;

void WriteHookMarker()
{
    std::fputs("terminate hook ran\n", stderr);
    std::fflush(stderr);
}

// The child logs to stderr and installs a hook that leaves a marker after the log line.
void PrepareChild()
{
    LogToStderr();
    kst::set_terminate(&WriteHookMarker);
}

// "[critical] <message>" followed by the hook's marker: the exact text, logged before the hook.
std::string CriticalThenHook(const std::string& message)
{
    // The message is escaped because conditions contain regex characters such as "+" and "(". The
    // optional group allows further output lines between the log line and the marker.
    return "\\[critical\\] " + RegexEscape(message) + "\n(.*\n)?terminate hook ran";
}

// Address space for a span whose length matters but whose bytes must never be read:
// PROT_NONE, so an assertion that fails to fire turns into a crash, not a pass.
std::span<const std::byte> Unreadable(std::size_t size)
{
    // MAP_NORESERVE lets the test map gigabytes without committing memory for them. The mapping is
    // not released, which is harmless as the callers here run in a child that is about to die.
    void* p = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED)
        std::abort();
    return {static_cast<const std::byte*>(p), size};
}

class UtilAssertDeathTest : public ::testing::Test
{
protected:
    // In this style the child starts the test program afresh instead of continuing from a bare
    // fork, so it does not inherit the state of other threads.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(UtilAssertDeathTest, HardAssertionLogsConditionPathLineThenRunsHookAndAborts)
{
    // The offset counts source lines from here to the assertion, so it must change when a line is
    // added or removed in between.
    const int line = __LINE__ + 4;
    EXPECT_EXIT(
        {
            PrepareChild();
            KST_ASSERT_AT(1 + 1 == 3, "libs/Util/src/Color");
        },
        ::testing::KilledBySignal(SIGABRT),
        CriticalThenHook("Assertion failed: 1 + 1 == 3 in libs/Util/src/Color:" +
                         std::to_string(line)));
}

TEST_F(UtilAssertDeathTest, PlainAssertionNamesProjectRelativeFileWithoutExtension)
{
    const int line = __LINE__ + 5;
    EXPECT_EXIT(
        {
            PrepareChild();
            const int value = 2;
            KST_ASSERT(value < 0);
        },
        ::testing::KilledBySignal(SIGABRT),
        CriticalThenHook("Assertion failed: value < 0 in libs/Util/tests/AssertTests:" +
                         std::to_string(line)));
}

// Clearing the hook must not turn terminate into a return. The empty pattern accepts any output,
// so only the signal is checked.
TEST_F(UtilAssertDeathTest, TerminateWithoutHookStillAborts)
{
    EXPECT_EXIT(
        {
            LogToStderr();
            kst::set_terminate(nullptr);
            kst::terminate();
        },
        ::testing::KilledBySignal(SIGABRT), "");
}

TEST_F(UtilAssertDeathTest, RecoveryOverrunIsCritical)
{
    EXPECT_EXIT(
        {
            PrepareChild();
            kst::AssertRecoveryOverrun("libs/Shared/src/D01Doc", 42);
        },
        ::testing::KilledBySignal(SIGABRT),
        CriticalThenHook("ASSERT recovery branch did not bail out in libs/Shared/src/D01Doc:42"));
}

// The recovery statement is a macro argument and must leave the function; here it returns before
// the division by zero can happen.
int GuardedInverse(int divisor)
{
    KST_ASSERT_OR_AT(divisor != 0, "libs/Util/tests/AssertTests", return -1);
    return 100 / divisor;
}

TEST(UtilAssert, RecoverableAssertionLogsErrorAndTakesTheRecoveryBranch)
{
    kst::test::LogCapture capture;
    EXPECT_EQ(GuardedInverse(4), 25);
    // The capture is still empty after the passing call, so an assertion that holds logs nothing.
    EXPECT_EQ(capture.text(), "");
    EXPECT_EQ(GuardedInverse(0), -1);
    EXPECT_NE(capture.text().find("[error] Assertion failed: divisor != 0 in "
                                  "libs/Util/tests/AssertTests:"),
              std::string::npos)
        << capture.text();
}

// The statement (void)0 does not leave the scope, so control runs past the recovery branch and
// must end in the overrun message and an abort.
TEST_F(UtilAssertDeathTest, RecoveryBranchThatFallsThroughEndsTheProcess)
{
    const int line = __LINE__ + 4;
    EXPECT_EXIT(
        {
            PrepareChild();
            KST_ASSERT_OR_AT(false, "libs/Util/tests/AssertTests", (void)0);
        },
        ::testing::KilledBySignal(SIGABRT),
        CriticalThenHook("ASSERT recovery branch did not bail out in libs/Util/tests/AssertTests:" +
                         std::to_string(line)));
}

// checked_int_cast: values at the limits pass through unchanged.
TEST(UtilCheckedIntCast, ValuesWithinRangeConvertExactly)
{
    EXPECT_EQ(kst::checked_int_cast<std::uint32_t>(std::size_t{0xFFFFFFFFu}), 0xFFFFFFFFu);
    EXPECT_EQ(kst::checked_int_cast<int>(std::size_t{0x7FFFFFFF}), 0x7FFFFFFF);
    EXPECT_EQ(kst::checked_int_cast<std::uint8_t>(255), 255);
    EXPECT_EQ(kst::checked_int_cast<std::int8_t>(-128), -128);
    // Zero is the lowest value a signed source can bring into an unsigned target.
    EXPECT_EQ(kst::checked_int_cast<std::uint64_t>(std::int64_t{0}), 0u);
}

// One failing conversion: the name becomes the test's suffix, run triggers the failure, and
// condition is the exact source text the assertion prints.
struct CastDeathCase
{
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture anything.
    void (*run)();
    const char* condition;
};

class UtilCheckedIntCastDeathTest : public ::testing::TestWithParam<CastDeathCase>
{
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// The condition text tells which check in the header fired. The line is matched as any number, so
// edits to the header do not break the test.
TEST_P(UtilCheckedIntCastDeathTest, OutOfRangeIsAHardAssertionInTheHeader)
{
    const auto& c = GetParam();
    EXPECT_EXIT(
        {
            PrepareChild();
            c.run();
        },
        ::testing::KilledBySignal(SIGABRT),
        "\\[critical\\] Assertion failed: " + RegexEscape(c.condition) +
            " in libs/Util/include/Util/checked_int_cast:[0-9]+\n(.*\n)?terminate hook ran");
}

// The lengths sit right at the limits. 1 << 32 is one above the largest 32-bit unsigned value and
// 0x80000000 one above the largest int. The second Zlib case passes 1 << 31, which still fits as
// an input length, so its failure must come from the output buffer. Base64 turns 3 bytes into 4
// characters, so 0x60000000 bytes need 0x80000000 characters, again one more than an int can hold.
INSTANTIATE_TEST_SUITE_P(
    Util, UtilCheckedIntCastDeathTest,
    ::testing::Values(
        CastDeathCase{"UnsignedToNarrowerUnsigned",
                      [] { (void)kst::checked_int_cast<std::uint32_t>(std::size_t{1} << 32); },
                      "x <= std::numeric_limits<R>::max()"},
        CastDeathCase{"UnsignedToSigned",
                      [] { (void)kst::checked_int_cast<int>(std::size_t{0x80000000u}); },
                      "x <= T(std::numeric_limits<R>::max())"},
        CastDeathCase{"NegativeToUnsigned",
                      [] { (void)kst::checked_int_cast<unsigned>(-1); },
                      "x >= std::numeric_limits<R>::min()"},
        // Codec and base64 entry points: lengths are checked before any byte is read.
        CastDeathCase{"ZlibInputOf4GiB",
                      [] {
                          (void)kst::compress(kst::CompressionAlgorithm::Zlib,
                                              Unreadable(std::size_t{1} << 32));
                      },
                      "x <= std::numeric_limits<R>::max()"},
        CastDeathCase{"ZlibOutputBufferOver4GiB",
                      [] {
                          (void)kst::compress(kst::CompressionAlgorithm::Zlib,
                                              Unreadable(std::size_t{1} << 31));
                      },
                      "x <= std::numeric_limits<R>::max()"},
        CastDeathCase{"LZ4SafeInputOver2GiB",
                      [] { (void)kst::CompressLZ4Safe(Unreadable(std::size_t{0x80000000u})); },
                      "x <= T(std::numeric_limits<R>::max())"},
        CastDeathCase{"Base64InputAbove0x5fffffff",
                      [] { (void)kst::base64encode(Unreadable(std::size_t{0x60000000u})); },
                      "x <= T(std::numeric_limits<R>::max())"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
