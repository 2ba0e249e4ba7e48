#include "Util/ThreadTeam.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <mutex>
#include <set>
#include <thread>

namespace {

// Each run calls the work once on every helper and once on the caller (index 0), each on its own
// thread with its own index, and returns only after every call has returned; runs in quick
// succession lose no wake-up.
TEST(ThreadTeam, RunsTheWorkOnceOnEveryThreadAndWaitsForAll)
{
    for (const std::size_t helpers : {0u, 1u, 3u}) {
        kst::ThreadTeam team(helpers);
        EXPECT_EQ(team.helpers(), helpers);
        for (int run = 0; run < 200; ++run) {
            std::mutex mutex;
            std::set<std::thread::id> threads;
            std::set<std::size_t> indices;
            std::thread::id first;
            int calls = 0;
            team.run([&](std::size_t index) {
                const std::lock_guard lock(mutex);
                threads.insert(std::this_thread::get_id());
                indices.insert(index);
                if (index == 0)
                    first = std::this_thread::get_id();
                ++calls;
            });
            ASSERT_EQ(calls, static_cast<int>(helpers) + 1) << helpers << " helpers, run " << run;
            ASSERT_EQ(threads.size(), helpers + 1);
            ASSERT_EQ(indices.size(), helpers + 1);
            ASSERT_EQ(*indices.rbegin(), helpers);  // 0..helpers, each once
            ASSERT_EQ(first, std::this_thread::get_id());
        }
    }
}

// Two callers of one team take turns: no more than one run's threads are ever inside the work.
TEST(ThreadTeam, RunsFromTwoCallersTakeTurns)
{
    constexpr std::size_t kHelpers = 2;
    constexpr int kRuns = 100;
    kst::ThreadTeam team(kHelpers);
    std::atomic<int> inside{0}, most{0}, calls{0};
    const auto caller = [&] {
        for (int run = 0; run < kRuns; ++run)
            team.run([&](std::size_t) {
                const int now = ++inside;
                int seen = most.load();
                while (now > seen && !most.compare_exchange_weak(seen, now)) {
                }
                ++calls;
                --inside;
            });
    };
    std::thread other(caller);
    caller();
    other.join();
    EXPECT_LE(most.load(), static_cast<int>(kHelpers) + 1);
    EXPECT_EQ(calls.load(), 2 * kRuns * static_cast<int>(kHelpers + 1));
}

} // namespace
