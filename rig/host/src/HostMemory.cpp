/*
 * Hands out heap records as handles and keeps the live ones in a set, where a handle is looked up
 * before it is dereferenced. One mutex guards that set and the counters for failures and bad
 * calls; isLive expects it to be held already. Records enter the set in create, also when called
 * through createWith, and leave it in dispose; the destructor frees those left over.
 */
#include "HostMemory.h"

#include <cstring>
#include <new>

namespace hosts {

HandleStore::~HandleStore()
{
    for (PF_Handle handle : m_live) {
        delete handle;
    }
}

PF_Handle HandleStore::create(A_HandleSize size)
{
    std::lock_guard lock(m_mutex);
    // A pending failure is used up before anything is allocated: after failNext(2) the next two
    // calls return null, whatever their size.
    if (m_failNext > 0) {
        --m_failNext;
        return nullptr;
    }
    auto record = std::make_unique<PF_HandleRecord>();
    if (size > 0) {
        record->bytes.reset(new (std::nothrow) std::byte[size]);
        if (!record->bytes) {
            return nullptr;
        }
        // Fresh host memory is not zeroed; fill it with a visible pattern instead.
        std::memset(record->bytes.get(), 0xA5, size);
    }
    record->size = size;
    PF_Handle handle = record.release();
    m_live.insert(handle);
    return handle;
}

PF_Handle HandleStore::createWith(const std::vector<std::uint8_t>& bytes)
{
    // The mutex must not be held here, because create takes it and std::mutex is not recursive.
    PF_Handle handle = create(bytes.size());
    if (handle != nullptr && !bytes.empty()) {
        std::memcpy(handle->bytes.get(), bytes.data(), bytes.size());
    }
    return handle;
}

bool HandleStore::isLive(PF_Handle handle) const
{
    return handle != nullptr && m_live.contains(handle);
}

void* HandleStore::lock(PF_Handle handle)
{
    std::lock_guard lock(m_mutex);
    if (!isLive(handle)) {
        ++m_invalidCalls;
        return nullptr;
    }
    ++handle->locks;
    // A handle of size 0 gives null here too, although its lock has been counted.
    return handle->bytes.get();
}

void HandleStore::unlock(PF_Handle handle)
{
    std::lock_guard lock(m_mutex);
    if (!isLive(handle) || handle->locks == 0) {
        ++m_invalidCalls;
        return;
    }
    --handle->locks;
}

void HandleStore::dispose(PF_Handle handle)
{
    std::lock_guard lock(m_mutex);
    if (!isLive(handle)) {
        ++m_invalidCalls;
        return;
    }
    m_live.erase(handle);
    delete handle;
}

A_HandleSize HandleStore::size(PF_Handle handle)
{
    std::lock_guard lock(m_mutex);
    if (!isLive(handle)) {
        ++m_invalidCalls;
        return 0;
    }
    return handle->size;
}

std::vector<std::uint8_t> HandleStore::bytes(PF_Handle handle)
{
    std::lock_guard lock(m_mutex);
    if (!isLive(handle)) {
        // Unlike in size, a bad handle is not counted in m_invalidCalls.
        return {};
    }
    const auto* begin = reinterpret_cast<const std::uint8_t*>(handle->bytes.get());
    return std::vector<std::uint8_t>(begin, begin + handle->size);
}

void HandleStore::failNext(int count)
{
    std::lock_guard lock(m_mutex);
    m_failNext = count;
}

int HandleStore::live() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_live.size());
}

int HandleStore::invalidCalls() const
{
    std::lock_guard lock(m_mutex);
    return m_invalidCalls;
}

}  // namespace hosts
