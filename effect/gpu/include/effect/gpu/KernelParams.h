#pragma once

// The contract between the GPU dispatch and the kernel "applyEffectKernel": the 200-byte kernel
// parameter block (little-endian, filled field by field) and the buffer argument indices.
// Three-element fields hold red, green, blue in that order. Bytes 18-19 are never written;
// the reserved fields and buffer index 4 carry nothing the kernel uses.
//
// The kernel "gradeWindowKernel" of the same library reads the block followed by the window
// extension below (kWindowBlockSize bytes in all) and the same bindings.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kernelparams {

static_assert(std::endian::native == std::endian::little,
              "the block is little-endian and is written with the host's byte order");

inline constexpr std::size_t kBlockSize = 200;

// Byte offsets in the block.
enum Offset : std::size_t {
    kWidth = 0,               // int32, frame width in pixels
    kHeight = 4,              // int32
    kSourcePitch = 8,         // int32, row pitch in pixels
    kDestinationPitch = 12,   // int32
    kHalfFloat = 16,          // uint8, 1: 16-bit half-float pixels, 0: 32-bit floats
    kFlag = 17,               // uint8, 1 when the caller's last argument is non-zero
    kLift = 20,               // float32 x 3
    kGamma = 32,              // float32 x 3
    kGain = 44,               // float32 x 3
    kPrinterLights = 56,      // float32 x 3
    kPushPull = 68,           // float32 x 3, the one value repeated
    kTemperature = 80,        // float32 x 3
    kSaturation = 92,         // float32
    kCmy = 96,                // float32 x 3
    kGamutLimit = 108,        // float32 x 3
    kPostIntensity = 120,     // float32
    kContrastIntensity = 124, // float32
    kNegativeIntensity = 128, // float32
    kPrintIntensity = 132,    // float32
    kGlobalBlend = 136,       // float32
    kCrunch = 140,            // float32
    kReserved144 = 144,       // int32
    kIdtSize = 148,           // uint32, points per axis
    kContrastSize = 152,      // uint32, entries of the 1D table
    kNegativeSize = 156,      // uint32
    kPrintSize = 160,         // uint32
    kOdtSize = 164,           // uint32
    kGamutLimitSize = 168,    // uint32 x 3
    kPostSize = 180,          // uint32
    kReserved184 = 184,       // uint32
    kTestImageSize = 188,     // uint32, bytes
    kZonesSize = 192,         // uint32
    kZonesGuideImageSize = 196,  // uint32, bytes
};

// The window extension: "gradeWindowKernel" grades a window of the frame held anywhere in the
// bound source and destination buffers. In that entry the block's width and height (0, 4) are
// the whole frame's, by which the pictures are placed; its pitches (8, 12) are not read; byte 16
// must be 0 (32-bit floats only). Window pixel (wx, wy) is frame pixel (x + wx, y + wy), not
// drawn where that lies outside the frame, and lies at element offset + wy * pitch + wx of its
// buffer (16-byte elements). Source and destination are the same memory in the same layout (in
// place) or do not overlap.
inline constexpr std::size_t kWindowBlockSize = 248;

enum WindowOffset : std::size_t {
    kPixelOrder = 200,                // uint32, a PixelOrder
    kWindowX = 204,                   // int32, the window's origin in the frame
    kWindowY = 208,                   // int32
    kWindowWidth = 212,               // int32, pixels; the grid covers the window
    kWindowHeight = 216,              // int32
    kWindowSourcePitch = 220,         // int32, pixels from a row to the next, negative when rows run down in memory
    kWindowDestinationPitch = 224,    // int32
    kReserved228 = 228,               // uint32, not read: aligns the offsets below
    kWindowSourceOffset = 232,        // uint64, pixels from the binding's start to the window's pixel (0, 0)
    kWindowDestinationOffset = 240,   // uint64
};

enum PixelOrder : std::uint32_t {
    kBgra = 0,  // blue, green, red, alpha (applyEffectKernel's)
    kRgba = 1,  // red, green, blue, alpha
};

// Buffer argument indices, all bound at offset 0; nothing is bound where a table is absent.
enum Binding : std::uint32_t {
    kParamsBuffer = 0,       // the block, kBlockSize bytes (kWindowBlockSize for the window entry)
    kSourceBuffer = 1,       // the host's source pixels
    kDestinationBuffer = 2,  // the host's destination pixels
    kTestImageBuffer = 3,    // testImageSize bytes of RGBA8
    kReservedBuffer = 4,     // nothing bound
    kIdtBuffer = 10,         // idtSize^3 entries of 12 bytes
    kContrastBuffer = 11,    // contrastSize entries (1D)
    kNegativeBuffer = 12,
    kPrintBuffer = 13,
    kGamutLimitBuffer = 14,  // 14, 15, 16: red, green, blue
    kPostBuffer = 17,
    kOdtBuffer = 18,
    kZonesBuffer = 19,
    kZonesGuideBuffer = 20,  // zonesGuideImageSize bytes of RGBA8
};

// Bytes of one table entry: three 32-bit floats, red, green, blue.
inline constexpr std::size_t kLutEntryBytes = 12;

template <class T>
inline void store(std::uint8_t* block, std::size_t offset, T value) noexcept
{
    std::memcpy(block + offset, &value, sizeof(T));
}

template <class T>
inline T load(const std::uint8_t* block, std::size_t offset) noexcept
{
    T value;
    std::memcpy(&value, block + offset, sizeof(T));
    return value;
}

}  // namespace kernelparams
