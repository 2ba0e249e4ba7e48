#include "Pixel/Pixel.h"

#include <array>
#include <stdexcept>
#include <type_traits>

namespace pixel {

namespace {

// Every 8-bit code as a unit float, the bits toUnit gives (a lookup is cheaper than a division).
const std::array<float, 256>& unitOf8()
{
    static const std::array<float, 256> table = [] {
        std::array<float, 256> values{};
        for (int v = 0; v < 256; ++v)
            values[static_cast<std::size_t>(v)] = toUnit(static_cast<std::uint8_t>(v), kScale8);
        return values;
    }();
    return table;
}

// Integer channels to unit floats, 8-bit ones through the table.
template <class T>
struct Reader {
    const std::array<float, 256>& unit8 = unitOf8();
    float operator()(T v) const
    {
        if constexpr (std::is_same_v<T, std::uint8_t>)
            return unit8[v];
        else if constexpr (std::is_same_v<T, std::uint16_t>)
            return toUnit(v, kScale16);
        else
            return v;
    }
};

template <class T>
T write(float f)
{
    if constexpr (std::is_same_v<T, std::uint8_t>)
        return quantise<std::uint8_t>(f, kScale8);
    else if constexpr (std::is_same_v<T, std::uint16_t>)
        return quantise<std::uint16_t>(f, kScale16);
    else
        return f;
}

// Rows of every format are aligned for their channel type (worlds, frames and images are).
template <class In, class Out>
void convertPixels(const std::byte* from, Order fromOrder, std::byte* to, Order toOrder, int width)
{
    const auto* in = reinterpret_cast<const In*>(from);
    auto* out = reinterpret_cast<Out*>(to);
    const Reader<In> read;
    for (int x = 0; x < width; ++x, in += 4, out += 4) {
        if constexpr (std::is_same_v<In, Out>) {
            const In r = in[fromOrder.red], g = in[fromOrder.green], b = in[fromOrder.blue], a = in[fromOrder.alpha];
            out[toOrder.red] = r;
            out[toOrder.green] = g;
            out[toOrder.blue] = b;
            out[toOrder.alpha] = a;
        } else {
            const float r = read(in[fromOrder.red]), g = read(in[fromOrder.green]), b = read(in[fromOrder.blue]),
                        a = read(in[fromOrder.alpha]);
            out[toOrder.red] = write<Out>(r);
            out[toOrder.green] = write<Out>(g);
            out[toOrder.blue] = write<Out>(b);
            out[toOrder.alpha] = write<Out>(a);
        }
    }
}

template <class In>
void convertFrom(const std::byte* from, Order fromOrder, std::byte* to, Format toFormat, int width)
{
    switch (toFormat.depth) {
    case Depth::Int8:
        return convertPixels<In, std::uint8_t>(from, fromOrder, to, toFormat.order, width);
    case Depth::Int16:
        return convertPixels<In, std::uint16_t>(from, fromOrder, to, toFormat.order, width);
    case Depth::Float:
        return convertPixels<In, float>(from, fromOrder, to, toFormat.order, width);
    }
    throw std::invalid_argument("unknown channel depth");
}

} // namespace

void convertRow(const std::byte* from, Format fromFormat, std::byte* to, Format toFormat, int width)
{
    switch (fromFormat.depth) {
    case Depth::Int8:
        return convertFrom<std::uint8_t>(from, fromFormat.order, to, toFormat, width);
    case Depth::Int16:
        return convertFrom<std::uint16_t>(from, fromFormat.order, to, toFormat, width);
    case Depth::Float:
        return convertFrom<float>(from, fromFormat.order, to, toFormat, width);
    }
    throw std::invalid_argument("unknown channel depth");
}

} // namespace pixel
