#include "Pixel/Pixel.h"

#include <array>
#include <cstring>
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

template <class T>
float read(T v)
{
    if constexpr (std::is_same_v<T, std::uint8_t>)
        return unitOf8()[v];
    else if constexpr (std::is_same_v<T, std::uint16_t>)
        return toUnit(v, kScale16);
    else
        return v;
}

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

template <class In, class Out>
void convertPixels(const std::byte* from, Order fromOrder, std::byte* to, Order toOrder, int width)
{
    for (int x = 0; x < width; ++x, from += 4 * sizeof(In), to += 4 * sizeof(Out)) {
        In in[4];
        std::memcpy(in, from, sizeof in);
        Out out[4];
        if constexpr (std::is_same_v<In, Out>) {
            out[toOrder.red] = in[fromOrder.red];
            out[toOrder.green] = in[fromOrder.green];
            out[toOrder.blue] = in[fromOrder.blue];
            out[toOrder.alpha] = in[fromOrder.alpha];
        } else {
            out[toOrder.red] = write<Out>(read(in[fromOrder.red]));
            out[toOrder.green] = write<Out>(read(in[fromOrder.green]));
            out[toOrder.blue] = write<Out>(read(in[fromOrder.blue]));
            out[toOrder.alpha] = write<Out>(read(in[fromOrder.alpha]));
        }
        std::memcpy(to, out, sizeof out);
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
