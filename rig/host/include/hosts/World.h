#pragma once

// Frame buffers in the host's pixel formats.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "Pixel/Pixel.h"
#include "ae/AE_Effect.h"

namespace hosts {

enum class PixelFormat : std::uint32_t {
    ARGB8 = PF_PixelFormat_ARGB32,      // 'argb': 8-bit alpha, red, green, blue
    ARGB16 = PF_PixelFormat_ARGB64,     // 'ae16': 16-bit (0..32768) alpha, red, green, blue
    ARGBFloat = PF_PixelFormat_ARGB128, // 'ae32': float alpha, red, green, blue
    BGRA8 = PF_PixelFormat_BGRA32,      // 'bgra': 8-bit blue, green, red, alpha
    BGRA16 = PF_PixelFormat_BGRA64,     // 'Bgra': 16-bit (0..32768) blue, green, red, alpha
    BGRAFloat = PF_PixelFormat_BGRA128, // 'BGra': float blue, green, red, alpha
    GPUBGRAFloat = PF_PixelFormat_GPU_BGRA128,  // GPU float blue, green, red, alpha
};

// Every CPU format, first host's formats first.
inline constexpr PixelFormat kCpuPixelFormats[] = {PixelFormat::ARGB8,  PixelFormat::ARGB16, PixelFormat::ARGBFloat,
                                                   PixelFormat::BGRA8,  PixelFormat::BGRA16, PixelFormat::BGRAFloat};

// Channel order and depth of a format (the GPU float format stores as the BGRA float one).
pixel::Format pixelFormat(PixelFormat format);
std::size_t bytesPerPixel(PixelFormat format);
// Bytes per channel: 1, 2 or 4 (float).
std::size_t bytesPerChannel(PixelFormat format);
bool isFloat(PixelFormat format);
// Full scale of one channel: 255, 32768 or 1.
float fullScale(PixelFormat format);
std::string_view formatName(PixelFormat format);

// One pixel in channel units of its world (0..255, 0..32768, or floats), whatever the storage
// order.
struct Pixel {
    float red = 0, green = 0, blue = 0, alpha = 0;
    friend bool operator==(const Pixel&, const Pixel&) = default;
};

// A world of pixels it owns, or of a caller's memory that outlives it. Rows may carry padding
// (rowBytes >= width * bytesPerPixel). pfWorld() is the view handed to the effect; its host_ref
// leads back to this object, so a World is pinned: not copyable, not movable.
class World {
public:
    World(PixelFormat format, int width, int height, std::size_t rowPaddingBytes = 0);
    // Over `memory`: `height` rows `rowBytes` apart, the last one only as long as its pixels.
    World(PixelFormat format, int width, int height, std::byte* memory, std::size_t rowBytes);
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    PixelFormat format() const { return m_format; }
    int width() const { return m_pf.width; }
    int height() const { return m_pf.height; }
    std::size_t rowBytes() const { return static_cast<std::size_t>(m_pf.rowbytes); }
    std::span<std::byte> bytes() { return m_pixels; }
    std::span<const std::byte> bytes() const { return m_pixels; }
    std::byte* row(int y) { return m_pixels.data() + static_cast<std::size_t>(y) * rowBytes(); }
    const std::byte* row(int y) const { return m_pixels.data() + static_cast<std::size_t>(y) * rowBytes(); }

    // Channel values are stored as given: integers are clamped to the channel's storage range
    // (0..255 or 0..65535) and rounded half up (pixel::roundCode); floats are stored unchanged.
    Pixel get(int x, int y) const;
    void set(int x, int y, const Pixel& pixel);
    void fill(const Pixel& pixel);
    // Fills every byte, padding included, with `value` (to see what the effect leaves untouched);
    // over a caller's memory the padding is the caller's.
    void fillBytes(std::byte value);

    // The effect's view; the host passes it for both source and destination.
    PF_EffectWorld* pfWorld() const { return &m_pf; }
    // The World behind a view made by pfWorld(); null for any other world.
    static World* fromPF(const PF_EffectWorld* world);

private:
    void describe(int width, int height, std::span<std::byte> pixels, std::size_t rowBytes);

    PixelFormat m_format;
    std::vector<std::byte> m_owned;  // empty for a world over a caller's memory
    std::span<std::byte> m_pixels;
    mutable PF_EffectWorld m_pf{};
};

}  // namespace hosts
