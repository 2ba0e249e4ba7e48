#pragma once

// The pixel model: where each pixel format stores red, green, blue and alpha, how deep its
// channels are, and the one conversion between integer channel values and unit floats that the
// effect's render path, both hosts, the frei0r module and the tool share.
//
// Integer channels of full scale S (255 for 8 bits, 32768 for the hosts' 16-bit worlds, 65535 for
// 16-bit files) read as v / S in single precision. A float f is written as
// trunc(clamp(f) * S + 0.5f), every step in single precision: clamp takes f <= 0 and NaN to 0 and
// f >= 1 (+infinity included) to 1, and a value halfway between two codes goes up. Float
// channels pass unchanged both ways: negatives, values above 1, infinities and NaN included.

#include <cstddef>
#include <cstdint>
#include <limits>

namespace pixel {

// Where red, green, blue and alpha sit within a stored pixel, counted in channels.
struct Order {
    int red, green, blue, alpha;
    friend constexpr bool operator==(const Order&, const Order&) = default;
};

inline constexpr Order kARGB{1, 2, 3, 0};  // the first host's worlds
inline constexpr Order kBGRA{2, 1, 0, 3};  // the second host's worlds and the GPU frames
inline constexpr Order kRGBA{0, 1, 2, 3};  // frei0r frames, image files and the tool's images

// Int16 is the hosts' 16-bit channel (0..32768).
enum class Depth { Int8, Int16, Float };

// Full scales of integer channels.
inline constexpr float kScale8 = 255.0f;
inline constexpr float kScale16 = 32768.0f;      // the hosts' 16-bit worlds hold 0..32768
inline constexpr float kScale16File = 65535.0f;  // 16-bit files use every code

struct Format {
    Order order;
    Depth depth;
    friend constexpr bool operator==(const Format&, const Format&) = default;
};

inline constexpr Format kARGB8{kARGB, Depth::Int8};
inline constexpr Format kARGB16{kARGB, Depth::Int16};
inline constexpr Format kARGBFloat{kARGB, Depth::Float};
inline constexpr Format kBGRA8{kBGRA, Depth::Int8};
inline constexpr Format kBGRA16{kBGRA, Depth::Int16};
inline constexpr Format kBGRAFloat{kBGRA, Depth::Float};
inline constexpr Format kRGBA8{kRGBA, Depth::Int8};
inline constexpr Format kRGBAFloat{kRGBA, Depth::Float};

constexpr std::size_t channelBytes(Depth depth)
{
    return depth == Depth::Int8 ? 1 : depth == Depth::Int16 ? 2 : 4;
}

constexpr std::size_t pixelBytes(Format format)
{
    return 4 * channelBytes(format.depth);
}

// The full scale of a world's channel: 255, 32768, or 1 for floats.
constexpr float fullScale(Depth depth)
{
    return depth == Depth::Int8 ? kScale8 : depth == Depth::Int16 ? kScale16 : 1.0f;
}

// 0 for f <= 0 and NaN, 1 for f >= 1, else f.
inline float clampUnit(float f)
{
    if (!(f > 0.0f))
        return 0.0f;
    return f >= 1.0f ? 1.0f : f;
}

// The rounding of integer channels: half up, in single precision. `code` is within the codes
// of T (clamped, not NaN).
template <class T>
inline T roundHalfUp(float code)
{
    return static_cast<T>(code + 0.5f);
}

// A value already in codes into T: clamped to the codes of T (NaN gives 0), then rounded.
template <class T>
inline T roundCode(float code)
{
    constexpr float most = static_cast<float>(std::numeric_limits<T>::max());
    if (!(code > 0.0f))
        return 0;
    if (code >= most)
        return std::numeric_limits<T>::max();
    return roundHalfUp<T>(code);
}

// A unit float into an integer channel of full scale `scale` (at most the largest code of T).
template <class T>
inline T quantise(float f, float scale)
{
    return roundHalfUp<T>(clampUnit(f) * scale);
}

// An integer channel of full scale `scale` as a unit float.
template <class T>
inline float toUnit(T code, float scale)
{
    return static_cast<float>(code) / scale;
}

// Where a row's stores go. Cached keeps them for whatever reads the row next; Streaming sends them
// past the caches, for frames several times the last-level cache that are read again only once
// the whole frame is written (then they would only evict). A hint: a pair of formats without
// streaming stores, or a row into itself, is stored cached.
enum class Store { Cached, Streaming };

// `width` pixels from one format into another, each channel moved to where the target's order
// keeps it: integers read as unit floats, floats quantised, the same depth copied. Rows are
// aligned for their channel type and do not overlap, but for one depth into itself: `from` may
// then be `to` (each pixel is read before it is written).
void convertRow(const std::byte* from, Format fromFormat, std::byte* to, Format toFormat, int width,
                Store store = Store::Cached);

// `width` float pixels (channels at `order`) into 8-bit RGBA: red, green and blue quantised as
// quantise() does, each alpha byte taken from the 8-bit RGBA row `alpha` (which may be `bytes`
// itself: each pixel's alpha is read before its bytes are written).
void quantiseRowKeepingAlpha(const float* in, Order order, const std::uint8_t* alpha, std::uint8_t* bytes, int width);

} // namespace pixel
