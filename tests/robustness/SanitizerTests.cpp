// Proves that a sanitizer build really runs with its sanitizers: each fault below must be caught
// and end the process. A check whose sanitizer the build lacks is skipped, unless the environment
// variable TINTWELL_EXPECT_SANITIZE (set by the test script's sanitizer stages, e.g.
// "address,undefined") names it: then the build is not what the stage meant to run, and it fails.

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <string_view>
#include <thread>

#ifndef __has_feature
#define __has_feature(x) 0
#endif

namespace {

#ifdef TINTWELL_SANITIZE_BUILD
constexpr std::string_view kSanitizers = TINTWELL_SANITIZE_BUILD;
#else
constexpr std::string_view kSanitizers = "";
#endif

bool enabled(std::string_view name)
{
    return kSanitizers.find(name) != std::string_view::npos;
}

bool expected(std::string_view name)
{
    const char* wanted = std::getenv("TINTWELL_EXPECT_SANITIZE");
    return wanted != nullptr && std::string_view(wanted).find(name) != std::string_view::npos;
}

// The compilers' own macros: the flags reached this translation unit, not only the definition.
constexpr bool kAddressCompiled =
#if defined(__SANITIZE_ADDRESS__) || __has_feature(address_sanitizer)
    true;
#else
    false;
#endif
constexpr bool kThreadCompiled =
#if defined(__SANITIZE_THREAD__) || __has_feature(thread_sanitizer)
    true;
#else
    false;
#endif

// Out of line and behind volatile, so that the optimiser cannot see through the faults. The
// allocation size is opaque too: only the address checks, not a static object-size check of the
// undefined-behaviour checks, can then catch the write.
__attribute__((noinline)) void overflowHeap()
{
    volatile std::size_t size = 16;
    char* block = new char[size];
    volatile char* const bytes = block;
    bytes[size] = 1;  // one past the end
    delete[] block;
}

__attribute__((noinline)) int overflowSignedInt(int value)
{
    const volatile int opaque = value;
    return opaque + 1;
}

// volatile: it is never read, so its writes would otherwise be removed.
volatile int g_shared = 0;

// A block whose last pointer lives on the stack of a thread that has ended: nothing reachable
// refers to it when the process exits.
__attribute__((noinline)) void leakFromThread()
{
    std::thread([] {
        volatile char* block = new char[4096];
        block[0] = 1;
        block = nullptr;
    }).join();
    std::exit(0);  // the leak report at exit must end the process unsuccessfully
}

// Two unsynchronised writes: the relaxed flag only orders them in time, it creates no
// happens-before relation, so the race detector must report them.
__attribute__((noinline)) void raceOnGlobal()
{
    std::atomic<bool> written{false};
    std::thread other([&] {
        g_shared = 1;
        written.store(true, std::memory_order_relaxed);
    });
    while (!written.load(std::memory_order_relaxed))
        std::this_thread::yield();
    g_shared = 2;
    other.join();
    std::exit(0);  // the report alone must end the process unsuccessfully
}

bool diedUnsuccessfully(int status)
{
    return !(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

class Sanitizer : public testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Skips the current test when the build lacks `name`, or fails it when the stage expected it.
#define REQUIRE_SANITIZER(name)                                                                    \
    do {                                                                                           \
        if (!enabled(name)) {                                                                      \
            if (expected(name))                                                                    \
                FAIL() << "TINTWELL_EXPECT_SANITIZE names " << (name) << " but the build has \""  \
                       << kSanitizers << "\"";                                                     \
            GTEST_SKIP() << "built with \"" << kSanitizers << "\"";                               \
        }                                                                                          \
    } while (false)

TEST_F(Sanitizer, AddressSanitizerCatchesHeapOverflow)
{
    REQUIRE_SANITIZER("address");
    EXPECT_TRUE(kAddressCompiled);
    EXPECT_EXIT(overflowHeap(), diedUnsuccessfully, "heap-buffer-overflow");
}

TEST_F(Sanitizer, LeakSanitizerCatchesLeakAtExit)
{
    REQUIRE_SANITIZER("address");
    EXPECT_EXIT(leakFromThread(), diedUnsuccessfully, "detected memory leaks");
}

TEST_F(Sanitizer, UndefinedBehaviourSanitizerCatchesSignedOverflow)
{
    REQUIRE_SANITIZER("undefined");
    EXPECT_EXIT(
        {
            const int result = overflowSignedInt(INT_MAX);
            std::exit(result == INT_MIN ? 0 : 3);
        },
        diedUnsuccessfully, "signed integer overflow");
}

TEST_F(Sanitizer, ThreadSanitizerCatchesDataRace)
{
    REQUIRE_SANITIZER("thread");
    EXPECT_TRUE(kThreadCompiled);
    EXPECT_EXIT(raceOnGlobal(), diedUnsuccessfully, "data race");
}

} // namespace
