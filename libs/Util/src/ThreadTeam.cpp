/*
 * The caller publishes work under m_mutex, wakes the helpers, does its own share as index 0 and
 * waits until m_busy is back to zero.
 */
#include "Util/ThreadTeam.h"

namespace kst {

ThreadTeam::ThreadTeam(std::size_t helpers)
{
    m_threads.reserve(helpers);
    for (std::size_t i = 0; i < helpers; ++i)
        m_threads.emplace_back([this, i] { serve(i + 1); });
}

ThreadTeam::~ThreadTeam()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_start.notify_all();
    for (std::thread& thread : m_threads)
        thread.join();
}

void ThreadTeam::run(const std::function<void(std::size_t)>& work)
{
    // Held for the whole run, so work must not call run on its own team.
    const std::lock_guard turn(m_runMutex);
    if (m_threads.empty()) {
        work(0);
        return;
    }
    {
        const std::lock_guard lock(m_mutex);
        m_work = &work;
        m_busy = m_threads.size();
        ++m_generation;
    }
    m_start.notify_all();
    work(0);
    std::unique_lock lock(m_mutex);
    // Helpers use the caller's work through a pointer, so returning earlier could leave them a
    // dangling one.
    m_done.wait(lock, [this] { return m_busy == 0; });
    m_work = nullptr;
}

void ThreadTeam::serve(std::size_t index)
{
    std::uint64_t served = 0;
    for (;;) {
        const std::function<void(std::size_t)>* work = nullptr;
        {
            std::unique_lock lock(m_mutex);
            // Comparing generations lets a helper that was not yet waiting at the notify still
            // find its run. None is skipped, as the next run needs this helper's decrement first.
            m_start.wait(lock, [&] { return m_stopping || m_generation != served; });
            if (m_stopping)
                return;
            served = m_generation;
            work = m_work;
        }
        (*work)(index);
        const std::lock_guard lock(m_mutex);
        if (--m_busy == 0)
            m_done.notify_one();
    }
}

} // namespace kst
