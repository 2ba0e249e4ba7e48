#pragma once

// The suites a host serves through its basic suite. Both hosts keep one over their own table;
// only the basic suite's C signatures and error codes stay with each host.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>
#include <span>
#include <string>

namespace hosts {

struct OfferedSuite {
    const char* name;
    std::int32_t version;
    const void* table;
};

// Thread-safe: acquisitions and releases come from every render thread.
class SuiteRegistry {
public:
    // `offered` must outlive the registry (the hosts pass static tables).
    explicit SuiteRegistry(std::span<const OfferedSuite> offered) : m_offered(offered) {}
    SuiteRegistry(const SuiteRegistry&) = delete;
    SuiteRegistry& operator=(const SuiteRegistry&) = delete;

    // The table of an offered suite that is not withheld, counted as outstanding; null otherwise.
    const void* acquire(const char* name, std::int32_t version);
    // False for a suite the host does not offer (a withheld one may still be released).
    bool release(const char* name, std::int32_t version);

    void withhold(const std::string& name, bool withheld);
    // Acquisitions not yet released.
    int outstanding() const { return m_outstanding.load(); }

private:
    const OfferedSuite* find(const char* name, std::int32_t version) const;
    bool isWithheld(const char* name) const;

    const std::span<const OfferedSuite> m_offered;
    mutable std::mutex m_mutex;  // guards m_withheld
    std::set<std::string> m_withheld;
    std::atomic<int> m_outstanding{0};
};

}  // namespace hosts
