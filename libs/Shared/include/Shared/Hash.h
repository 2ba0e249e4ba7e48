// Hash folding shared by the value types, the look parameter record and the look document.
// Hash values are never persisted; only equal values must hash equally.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace kst {

// seed = seed XOR (value + 0x9e3779b9 + (seed << 6) + (seed >> 2)).
inline void hash_combine(std::size_t& seed, std::size_t value) noexcept
{
    seed ^= value + 0x9e3779b9u + (seed << 6) + (seed >> 2);
}

// Bit pattern of the number, with both zeros giving 0 so that 0.0 == -0.0 hash alike.
inline std::size_t hash_value(float v) noexcept
{
    return v == 0.0f ? 0 : std::size_t(std::bit_cast<std::uint32_t>(v));
}

inline std::size_t hash_value(double v) noexcept
{
    return v == 0.0 ? 0 : std::size_t(std::bit_cast<std::uint64_t>(v));
}

inline std::size_t hash_value(bool v) noexcept { return v ? 1 : 0; }

inline std::size_t hash_value(const std::string& s) noexcept { return std::hash<std::string>{}(s); }

inline std::size_t hash_value(const std::optional<std::string>& s) noexcept
{
    return s ? hash_value(*s) : 0;
}

} // namespace kst
