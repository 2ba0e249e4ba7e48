#pragma once

// Host memory handed to the effect through the handle suite.

#include <cstddef>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "ae/AE_Effect.h"

// A host handle: exactly `size` bytes (so reading past the end is caught by memory checkers),
// no bytes at all for size 0.
struct PF_HandleRecord {
    std::unique_ptr<std::byte[]> bytes;
    A_HandleSize size = 0;
    int locks = 0;
};

namespace hosts {

class HandleStore {
public:
    HandleStore() = default;
    ~HandleStore();
    HandleStore(const HandleStore&) = delete;
    HandleStore& operator=(const HandleStore&) = delete;

    PF_Handle create(A_HandleSize size);
    PF_Handle createWith(const std::vector<std::uint8_t>& bytes);
    void* lock(PF_Handle handle);
    void unlock(PF_Handle handle);
    void dispose(PF_Handle handle);
    A_HandleSize size(PF_Handle handle);
    std::vector<std::uint8_t> bytes(PF_Handle handle);

    void failNext(int count);
    int live() const;
    int invalidCalls() const;

private:
    bool isLive(PF_Handle handle) const;  // caller holds m_mutex

    mutable std::mutex m_mutex;
    std::set<PF_Handle> m_live;
    int m_failNext = 0;
    int m_invalidCalls = 0;
};

}  // namespace hosts
