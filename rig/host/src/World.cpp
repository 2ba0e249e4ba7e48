/*
 * Holds pixel buffers in several channel orders and depths, either allocated here or laid over a
 * caller's memory, and presents each as a PF_EffectWorld. Both constructors check the geometry and
 * then call describe, which fills in the view and its pointer back to the World. Pixel access goes
 * through the layout that pixelFormat gives for the format, and values stay in that format's own
 * code range rather than being normalised. fromPF is the way back from a view to its World.
 */
#include "hosts/World.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace hosts {

namespace {

// Magic value in world_flags that marks views made by World, so fromPF rejects foreign worlds.
constexpr A_long kWorldMark = 0x54575744;  // "TWWD"

// describe narrows the row length to A_long, so a longer row has to be refused before that.
void checkRowBytes(std::size_t rowBytes)
{
    if (rowBytes > static_cast<std::size_t>(std::numeric_limits<A_long>::max())) {
        throw std::invalid_argument("world rows too wide");
    }
}

}  // namespace

pixel::Format pixelFormat(PixelFormat format)
{
    switch (format) {
    case PixelFormat::ARGB8:
        return pixel::kARGB8;
    case PixelFormat::ARGB16:
        return pixel::kARGB16;
    case PixelFormat::ARGBFloat:
        return pixel::kARGBFloat;
    case PixelFormat::BGRA8:
        return pixel::kBGRA8;
    case PixelFormat::BGRA16:
        return pixel::kBGRA16;
    case PixelFormat::BGRAFloat:
    // The GPU format has the same channel order and depth as BGRAFloat; the two differ in what
    // formatName returns.
    case PixelFormat::GPUBGRAFloat:
        return pixel::kBGRAFloat;
    }
    // Reached for a value outside the enumeration; the size helpers below throw through this too,
    // while formatName answers "unknown".
    throw std::invalid_argument("unknown pixel format");
}

std::size_t bytesPerChannel(PixelFormat format)
{
    return pixel::channelBytes(pixelFormat(format).depth);
}

std::size_t bytesPerPixel(PixelFormat format)
{
    return 4 * bytesPerChannel(format);
}

bool isFloat(PixelFormat format)
{
    return bytesPerChannel(format) == 4;
}

float fullScale(PixelFormat format)
{
    return pixel::fullScale(pixelFormat(format).depth);
}

std::string_view formatName(PixelFormat format)
{
    switch (format) {
    case PixelFormat::ARGB8:
        return "argb";
    case PixelFormat::ARGB16:
        return "ae16";
    case PixelFormat::ARGBFloat:
        return "ae32";
    case PixelFormat::BGRA8:
        return "bgra";
    case PixelFormat::BGRA16:
        return "Bgra";
    case PixelFormat::BGRAFloat:
        return "BGra";
    case PixelFormat::GPUBGRAFloat:
        return "GPU BGRA128";
    }
    return "unknown";
}

World::World(PixelFormat format, int width, int height, std::size_t rowPaddingBytes) : m_format(format)
{
    if (width < 0 || height < 0) {
        throw std::invalid_argument("world size must not be negative");
    }
    // Padding follows every row, the last one included: 3 ARGB8 pixels with 5 bytes of padding
    // make 17-byte rows, and two of them take 34 bytes.
    const std::size_t rowBytes = static_cast<std::size_t>(width) * bytesPerPixel(format) + rowPaddingBytes;
    checkRowBytes(rowBytes);
    m_owned.resize(rowBytes * static_cast<std::size_t>(height));
    describe(width, height, m_owned, rowBytes);
}

World::World(PixelFormat format, int width, int height, std::byte* memory, std::size_t rowBytes) : m_format(format)
{
    const std::size_t pixelBytes = static_cast<std::size_t>(width) * bytesPerPixel(format);
    if (width < 0 || height < 0 || rowBytes < pixelBytes || (memory == nullptr && width > 0 && height > 0)) {
        throw std::invalid_argument("world memory does not hold its rows");
    }
    checkRowBytes(rowBytes);
    // The last row counts without its padding, since the caller's memory may end with its last
    // pixel: two rows of two BGRA8 pixels 16 bytes apart span 16 + 8 = 24 bytes. Height 0 is split
    // off because height - 1 would wrap to a huge size.
    const std::size_t size = height == 0 ? 0 : rowBytes * static_cast<std::size_t>(height - 1) + pixelBytes;
    describe(width, height, std::span<std::byte>(memory, size), rowBytes);
}

void World::describe(int width, int height, std::span<std::byte> pixels, std::size_t rowBytes)
{
    m_pixels = pixels;
    m_pf.world_flags = kWorldMark;
    m_pf.data = m_pixels.empty() ? nullptr : m_pixels.data();
    m_pf.rowbytes = static_cast<A_long>(rowBytes);
    m_pf.width = width;
    m_pf.height = height;
    m_pf.extent_hint = PF_Rect{0, 0, width, height};
    m_pf.host_ref = this;
}

World* World::fromPF(const PF_EffectWorld* world)
{
    if (world == nullptr || world->world_flags != kWorldMark) {
        return nullptr;
    }
    World* owner = static_cast<World*>(world->host_ref);
    // A copy of a view carries the mark and the pointer too, but sits at another address, so it is
    // not taken for the World's own view.
    return owner != nullptr && owner->pfWorld() == world ? owner : nullptr;
}

Pixel World::get(int x, int y) const
{
    if (x < 0 || y < 0 || x >= width() || y >= height()) {
        throw std::out_of_range("pixel outside the world");
    }
    const pixel::Order l = pixelFormat(m_format).order;
    const std::size_t channelBytes = bytesPerChannel(m_format);
    const std::byte* p = row(y) + static_cast<std::size_t>(x) * bytesPerPixel(m_format);
    auto read = [&](int channel) -> float {
        const std::byte* c = p + static_cast<std::size_t>(channel) * channelBytes;
        switch (channelBytes) {
        case 1:
            return static_cast<float>(std::to_integer<std::uint8_t>(*c));
        case 2: {
            std::uint16_t v;
            // Copied rather than dereferenced because row padding can leave a channel at an
            // address not aligned for its type.
            std::memcpy(&v, c, sizeof v);
            return static_cast<float>(v);
        }
        default: {
            float v;
            std::memcpy(&v, c, sizeof v);
            return v;
        }
        }
    };
    return Pixel{read(l.red), read(l.green), read(l.blue), read(l.alpha)};
}

void World::set(int x, int y, const Pixel& pixel)
{
    if (x < 0 || y < 0 || x >= width() || y >= height()) {
        throw std::out_of_range("pixel outside the world");
    }
    const pixel::Order l = pixelFormat(m_format).order;
    const std::size_t channelBytes = bytesPerChannel(m_format);
    std::byte* p = row(y) + static_cast<std::size_t>(x) * bytesPerPixel(m_format);
    // Integer formats round and clamp the value to the channel's range; float formats store it
    // unchanged, beyond full scale too.
    auto write = [&](int channel, float value) {
        std::byte* c = p + static_cast<std::size_t>(channel) * channelBytes;
        switch (channelBytes) {
        case 1: {
            const std::uint8_t v = pixel::roundCode<std::uint8_t>(value);
            std::memcpy(c, &v, sizeof v);
            break;
        }
        case 2: {
            const std::uint16_t v = pixel::roundCode<std::uint16_t>(value);
            std::memcpy(c, &v, sizeof v);
            break;
        }
        default:
            std::memcpy(c, &value, sizeof value);
        }
    };
    write(l.red, pixel.red);
    write(l.green, pixel.green);
    write(l.blue, pixel.blue);
    write(l.alpha, pixel.alpha);
}

void World::fill(const Pixel& pixel)
{
    for (int y = 0; y < height(); ++y) {
        for (int x = 0; x < width(); ++x) {
            set(x, y, pixel);
        }
    }
}

// Unlike fill, this covers the whole span, so the bytes between rows change as well.
void World::fillBytes(std::byte value)
{
    std::fill(m_pixels.begin(), m_pixels.end(), value);
}

}  // namespace hosts
