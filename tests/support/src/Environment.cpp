/*
 * Copies the variable's prior value into an optional before changing it, because setenv may
 * invalidate getenv's pointer; an empty optional means it was unset, not blank.
 */
#include "twtest/Environment.h"

#include <cstdlib>
#include <utility>

namespace twtest {

ScopedEnv::ScopedEnv(std::string name, const std::optional<std::string>& value)
    : m_name(std::move(name))
{
    if (const char* previous = std::getenv(m_name.c_str()))
        m_previous = previous;
    if (value)
        ::setenv(m_name.c_str(), value->c_str(), 1);
    else
        ::unsetenv(m_name.c_str());
}

ScopedEnv::~ScopedEnv()
{
    if (m_previous)
        ::setenv(m_name.c_str(), m_previous->c_str(), 1);
    else
        ::unsetenv(m_name.c_str());
}

}  // namespace twtest
