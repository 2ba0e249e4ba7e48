/*
 * Converts bytes to Base64 text in lines of 76 characters, and back. Encoding computes the exact
 * text length first, then fills the string through a moving pointer, four characters for three
 * bytes. Decoding gathers six bits from each alphabet character and passes over all others, so
 * line breaks and padding need no handling of their own.
 */
#include "Util/Base64.h"

#include "Util/checked_int_cast.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace kst {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::size_t kGroupsPerLine = 19; // 76 characters

// Lies outside the decoded values 0 to 63, so it cannot be mistaken for one.
constexpr std::uint8_t kSkip = 0xFF;
constexpr std::array<std::uint8_t, 256> makeDecodeTable()
{
    std::array<std::uint8_t, 256> table{};
    for (auto& entry : table)
        entry = kSkip;
    for (std::uint8_t i = 0; i < 64; ++i)
        table[static_cast<unsigned char>(kAlphabet[i])] = i;
    return table;
}
constexpr auto kDecode = makeDecodeTable();

} // namespace

std::string base64encode(std::span<const std::byte> data)
{
    const std::size_t n = data.size();
    // The encoded text (about 4n/3 characters) must stay addressable by a 32-bit int:
    // inputs above 0x5fffffff bytes end the process.
    checked_int_cast<std::int32_t>(n + n / 3);

    const std::size_t fullGroups = n / 3;
    const std::size_t tail = n % 3;
    // Each 19 full groups add a newline, and one more ends the text when there is no tail. So 57
    // bytes give 76 + 1 + 1 = 78 characters, 58 bytes give 80 + 1 = 81, and empty input gives a
    // lone newline.
    const std::size_t length =
        4 * (fullGroups + (tail ? 1 : 0)) + fullGroups / kGroupsPerLine + (tail ? 0 : 1);
    std::string text(length, '\0');

    const auto* in = reinterpret_cast<const unsigned char*>(data.data());
    char* out = text.data();
    for (std::size_t g = 0; g < fullGroups; ++g, in += 3) {
        const std::uint32_t v = std::uint32_t(in[0]) << 16 | std::uint32_t(in[1]) << 8 | in[2];
        *out++ = kAlphabet[v >> 18];
        *out++ = kAlphabet[(v >> 12) & 63];
        *out++ = kAlphabet[(v >> 6) & 63];
        *out++ = kAlphabet[v & 63];
        if ((g + 1) % kGroupsPerLine == 0)
            *out++ = '\n';
    }
    if (tail == 0) {
        *out++ = '\n';
    } else {
        const std::uint32_t v = std::uint32_t(in[0]) << 16 | (tail == 2 ? std::uint32_t(in[1]) << 8 : 0);
        *out++ = kAlphabet[v >> 18];
        *out++ = kAlphabet[(v >> 12) & 63];
        *out++ = tail == 2 ? kAlphabet[(v >> 6) & 63] : '=';
        *out++ = '=';
    }
    return text;
}

std::string base64encode(const std::vector<std::byte>& data)
{
    return base64encode(std::span<const std::byte>(data));
}

std::vector<std::byte> base64decode(const std::string& text)
{
    const std::size_t end = std::strlen(text.c_str()); // stops at the first NUL
    std::vector<std::byte> bytes;
    bytes.reserve(end / 4 * 3 + 2);
    std::uint32_t accumulator = 0;
    int count = 0;
    for (std::size_t i = 0; i < end; ++i) {
        const std::uint8_t d = kDecode[static_cast<unsigned char>(text[i])];
        if (d == kSkip)
            continue;
        accumulator = accumulator << 6 | d;
        if (++count == 4) {
            bytes.push_back(std::byte(accumulator >> 16));
            bytes.push_back(std::byte(accumulator >> 8));
            bytes.push_back(std::byte(accumulator));
            accumulator = 0;
            count = 0;
        }
    }
    // Two leftover characters hold 12 bits, one byte plus 4 dropped bits; three hold 18, two bytes
    // plus 2 dropped. TWE= ends with count 3 and yields 0x4D 0x61. A single leftover character is
    // too short for a byte and is discarded.
    if (count == 2) {
        bytes.push_back(std::byte(accumulator >> 4));
    } else if (count == 3) {
        bytes.push_back(std::byte(accumulator >> 10));
        bytes.push_back(std::byte(accumulator >> 2));
    }
    return bytes;
}

} // namespace kst
