// Process environment helpers shared by the desktop sources.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace desktop::internal {

/// The value of an environment variable, or nothing when unset or empty.
std::optional<std::string> environmentValue(const char* name);
/// $HOME when absolute, else the password database's home folder, else the current folder.
std::filesystem::path homeFolder();

}  // namespace desktop::internal
