// Base64 decoding of arbitrary text and encoding of arbitrary bytes. The decoder reads up to the
// first NUL and skips everything outside the alphabet: its output length follows from the number
// of alphabet characters. The encoder's text has lines of at most 76 characters and decodes back.

#include "FuzzSupport.h"

#include <Util/Base64.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::initialize();
    return 0;
}

namespace {

bool inAlphabet(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '/';
}

void checkEncoding(const std::vector<std::byte>& bytes)
{
    const std::string text = kst::base64encode(bytes);
    const std::size_t n = bytes.size();
    const std::size_t groups = (n + 2) / 3;
    FUZZ_CHECK(text.size() == 4 * groups + n / 57 + (n % 3 == 0 ? 1 : 0));
    std::size_t line = 0;
    for (const char c : text) {
        if (c == '\n') {
            line = 0;
            continue;
        }
        FUZZ_CHECK(inAlphabet(c) || c == '=');
        FUZZ_CHECK(++line <= 76);
    }
    FUZZ_CHECK(kst::base64decode(text) == bytes);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::vector<std::byte> decoded = kst::base64decode(text);

    std::size_t letters = 0;
    for (std::size_t i = 0; i < size && data[i] != 0; ++i)
        letters += inAlphabet(char(data[i])) ? 1 : 0;
    const std::size_t tail[4] = {0, 0, 1, 2};
    FUZZ_CHECK(decoded.size() == 3 * (letters / 4) + tail[letters % 4]);

    checkEncoding(decoded);
    checkEncoding(std::vector<std::byte>(reinterpret_cast<const std::byte*>(data),
                                         reinterpret_cast<const std::byte*>(data) + size));
    return 0;
}
