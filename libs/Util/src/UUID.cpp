/*
 * Makes and checks UUID text. Generation fills 16 bytes from the system and passes them to the
 * formatter, which stamps version and variant before writing hex. Validation is separate and
 * looser: it takes either case and versions 0 to 5.
 */
#include "Util/UUID.h"

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <system_error>

#include <sys/random.h>

namespace kst {
namespace {

void fillRandom(std::uint8_t* data, std::size_t size)
{
    while (size > 0) {
        // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop
        // advances by what arrived and retries on EINTR.
        const ssize_t n = ::getrandom(data, size, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw std::system_error(errno, std::generic_category(), "getrandom");
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

} // namespace

std::string GenerateUUID()
{
    std::array<std::uint8_t, 16> bytes{};
    fillRandom(bytes.data(), bytes.size());
    return FormatUUID(bytes);
}

std::string FormatUUID(std::array<std::uint8_t, 16> bytes)
{
    // Only the high bits are overwritten: 0xFF becomes 0x4F here and 0xBF in byte 8, so the text
    // has 4 as version digit and 8, 9, A or B as variant digit.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40); // version 4
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80); // RFC 4122 variant

    constexpr char kHex[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Dashes go before these bytes, giving 32 digits and 4 dashes, the 36 characters reserved.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text.push_back('-');
        text.push_back(kHex[bytes[i] >> 4]);
        text.push_back(kHex[bytes[i] & 0x0F]);
    }
    return text;
}

// Matches ^[0-9a-f]{8}-[0-9a-f]{4}-[0-5][0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$ ignoring
// case. The pattern is a constant table: 'x' any hex digit, 'v' a version 0..5, 'n' a variant
// 8, 9, a or b, '-' itself.
bool ValidateUUID(const std::string& uuid)
{
    static constexpr std::string_view kPattern = "xxxxxxxx-xxxx-vxxx-nxxx-xxxxxxxxxxxx";
    // The equal length keeps uuid[i] in range below.
    if (uuid.size() != kPattern.size())
        return false;
    for (std::size_t i = 0; i < kPattern.size(); ++i) {
        char c = uuid[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        const bool digit = c >= '0' && c <= '9';
        bool ok = false;
        switch (kPattern[i]) {
        case '-': ok = c == '-'; break;
        case 'x': ok = digit || (c >= 'a' && c <= 'f'); break;
        case 'v': ok = c >= '0' && c <= '5'; break;
        // An all-zero UUID passes the version position but fails here, since its variant digit is
        // 0.
        case 'n': ok = c == '8' || c == '9' || c == 'a' || c == 'b'; break;
        }
        if (!ok)
            return false;
    }
    return true;
}

} // namespace kst
