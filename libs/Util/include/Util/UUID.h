#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace kst {

// A new random (version 4, RFC 4122 variant) UUID from the operating system's random source:
// 36 characters, upper-case hexadecimal in groups 8-4-4-4-12 separated by "-".
// Throws std::system_error when the system random source fails.
std::string GenerateUUID();

// The UUID text of 16 bytes (in text order) stamped as version 4, RFC 4122 variant, in the form
// GenerateUUID gives; the same bytes give the same text.
std::string FormatUUID(std::array<std::uint8_t, 16> bytes);

// True when the whole text matches
// ^[0-9a-f]{8}-[0-9a-f]{4}-[0-5][0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$ ignoring case.
bool ValidateUUID(const std::string& uuid);

} // namespace kst
