/*
 * Looks up suites by exact name and version in a fixed table, refuses those currently withheld,
 * and counts acquisitions against releases. The table is read without locking and the count is
 * atomic, so the mutex covers just the withheld names.
 */
#include "SuiteRegistry.h"

#include <cstring>

namespace hosts {

const void* SuiteRegistry::acquire(const char* name, std::int32_t version)
{
    const OfferedSuite* offered = find(name, version);
    // The lookup comes first because it turns away a null name, from which isWithheld could not
    // build its set key.
    if (offered == nullptr || isWithheld(name)) {
        return nullptr;
    }
    ++m_outstanding;
    return offered->table;
}

bool SuiteRegistry::release(const char* name, std::int32_t version)
{
    if (find(name, version) == nullptr) {
        return false;
    }
    --m_outstanding;
    return true;
}

void SuiteRegistry::withhold(const std::string& name, bool withheld)
{
    const std::lock_guard lock(m_mutex);
    if (withheld) {
        m_withheld.insert(name);
    } else {
        m_withheld.erase(name);
    }
}

const OfferedSuite* SuiteRegistry::find(const char* name, std::int32_t version) const
{
    if (name == nullptr) {
        return nullptr;
    }
    for (const OfferedSuite& suite : m_offered) {
        if (suite.version == version && std::strcmp(suite.name, name) == 0) {
            return &suite;
        }
    }
    return nullptr;
}

bool SuiteRegistry::isWithheld(const char* name) const
{
    const std::lock_guard lock(m_mutex);
    return m_withheld.contains(name);
}

}  // namespace hosts
