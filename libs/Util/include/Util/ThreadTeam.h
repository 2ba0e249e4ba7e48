#pragma once

// Threads kept for their owner's life that run one piece of work at a time beside the calling
// thread. A thread made for each piece starts cold, wherever the system puts it; a team's helpers
// keep their cores and caches from one frame to the next.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kst {

class ThreadTeam
{
public:
    explicit ThreadTeam(std::size_t helpers);
    ~ThreadTeam();
    ThreadTeam(const ThreadTeam&) = delete;
    ThreadTeam& operator=(const ThreadTeam&) = delete;

    std::size_t helpers() const noexcept { return m_threads.size(); }

    // Calls work(i) once on every thread of the team: i is 0 on this thread and 1..helpers() on
    // the helpers (so that work shared out by i reaches every thread, however late a helper wakes).
    // Returns when all calls have returned. Runs of one team take turns; work must not throw.
    void run(const std::function<void(std::size_t)>& work);

private:
    void serve(std::size_t index);

    std::mutex m_runMutex;  // one run at a time
    std::mutex m_mutex;
    std::condition_variable m_start, m_done;
    const std::function<void(std::size_t)>* m_work = nullptr;
    std::uint64_t m_generation = 0;  // counts runs; a helper serves each once
    std::size_t m_busy = 0;          // helpers still in this run's work
    bool m_stopping = false;
    std::vector<std::thread> m_threads;  // last: they start once the rest is made
};

} // namespace kst
