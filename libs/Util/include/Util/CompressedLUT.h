#pragma once

// A LUT payload of a look document: RGB float triples and their compressed form. The XML form
// (XL_ND, XL_S, XL_C, XL_TW) belongs to the look document; toFileCode/fromFileCode map XL_C.

#include "Util/Codecs.h"

#include <array>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <vector>

namespace kst {

// One LUT entry: red, green, blue as 32-bit floats, 12 bytes, no padding. The decoded bytes of
// every codec are an array of these exactly as in memory (little-endian IEEE 754 singles).
using RGBTriple = std::array<float, 3>;
static_assert(sizeof(RGBTriple) == 12 && std::is_trivially_copyable_v<RGBTriple>);

struct D01CompressedLUT
{
    std::vector<RGBTriple> values;                     // decoded entries, consumer's order
    std::vector<std::byte> compressed;                 // XL_TW, compressed form of values
    std::int32_t dimensions = 0;                       // XL_ND: 1 (1D) or 3 (3D)
    std::int32_t size = 0;                             // XL_S: points per axis
    std::optional<CompressionAlgorithm> algorithm;     // XL_C; unset means no codec

    // compressed -> values. False without a message when compressed is empty, algorithm unset,
    // dimensions or size 0. Otherwise logs "Unable to decompress data of length {}" at error
    // level (length of compressed) when decoding fails or the decoded length is not a multiple
    // of 12, leaving values unchanged. The entry count is not checked against size/dimensions.
    bool processCompressedData();

    // values -> compressed with algorithm. False when values is empty, algorithm unset,
    // dimensions or size 0, or compression fails (compressed then unchanged).
    bool processUncompressedData();

    // Decodes first when values is empty, then sets algorithm and re-encodes.
    bool recompress(CompressionAlgorithm newAlgorithm);

    friend bool operator==(const D01CompressedLUT&, const D01CompressedLUT&) = default;
};

} // namespace kst
