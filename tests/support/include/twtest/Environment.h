#pragma once

// Environment variables set for one scope.

#include <optional>
#include <string>

namespace twtest {

// Sets `name` to `value` (or unsets it, for no value) and restores what it was when destroyed.
class ScopedEnv {
public:
    ScopedEnv(std::string name, const std::optional<std::string>& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_previous;
};

}  // namespace twtest
