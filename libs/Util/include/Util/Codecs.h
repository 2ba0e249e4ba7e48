#pragma once

// Whole-buffer codecs of LUT payloads. Failure is an empty optional, never an exception
// (except std::bad_alloc). Every function is stateless and may run on several threads at once.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kst {

enum class CompressionAlgorithm : std::int32_t
{
    LZ4 = 0,  // "bv41"/"bv4-"/"bv4$" block framing of LZ4 blocks
    LZMA = 1, // .xz stream, LZMA2 preset 5, SHA-256 check
    Zlib = 2, // raw deflate (no zlib header or checksum), level 9
};

// Integer file codes of the algorithms: LZ4 1, LZMA 3, Zlib 4; 0 means no codec.
constexpr std::int32_t toFileCode(std::optional<CompressionAlgorithm> algorithm) noexcept
{
    if (!algorithm)
        return 0;
    switch (*algorithm) {
    case CompressionAlgorithm::LZ4: return 1;
    case CompressionAlgorithm::LZMA: return 3;
    case CompressionAlgorithm::Zlib: return 4;
    }
    return 0; // out-of-range enumerator value
}

// Inverse of toFileCode: every code other than 1, 3 and 4 yields no codec.
constexpr std::optional<CompressionAlgorithm> fromFileCode(std::int64_t code) noexcept
{
    switch (code) {
    case 1: return CompressionAlgorithm::LZ4;
    case 3: return CompressionAlgorithm::LZMA;
    case 4: return CompressionAlgorithm::Zlib;
    default: return std::nullopt;
    }
}

// Decoders never produce 100 MiB or more: xz and raw deflate fail once the output buffer would
// reach this size; LZ4 framing and DecompressLZ4Safe fail when the declared size reaches it.
inline constexpr std::size_t kMaxDecodedSize = 104857600;

// LZ4: always succeeds (stored "bv4-" blocks when compression does not shrink the input).
// LZMA: fails when the .xz stream does not fit in max(4 * input, 200) bytes.
// Zlib: fails when the raw deflate stream does not fit in 2 * input bytes (so empty and tiny
// inputs fail). Inputs of 4 GiB or more are a hard assertion failure (checked_int_cast).
std::optional<std::vector<std::byte>> compress(CompressionAlgorithm algorithm,
                                               std::span<const std::byte> input);

// Empty on malformed, truncated or oversized (kMaxDecodedSize) streams.
std::optional<std::vector<std::byte>> decompress(CompressionAlgorithm algorithm,
                                                 std::span<const std::byte> input);

// One LZ4 block behind a 4-byte little-endian prefix holding the decoded length.
std::optional<std::vector<std::byte>> CompressLZ4Safe(std::span<const std::byte> input);
std::optional<std::vector<std::byte>> DecompressLZ4Safe(std::span<const std::byte> input);

} // namespace kst
