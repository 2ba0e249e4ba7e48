// compress then decompress gives the input back, for every codec. First byte: the codec (0 LZ4
// block framing, 1 .xz, 2 raw deflate, 3 single LZ4 block; values modulo 16 above 3 repeat the
// other codecs, since one .xz encoding sets up about 100 MB); second byte: how many times the rest
// is repeated (1..64), so that inputs also span several 64 KiB LZ4 chunks with references
// between them.

#include "FuzzSupport.h"

#include <Util/Codecs.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::initialize();
    return 0;
}

namespace {

bool startsWith(const std::vector<std::byte>& bytes, const char* tag)
{
    return bytes.size() >= 4 && std::memcmp(bytes.data(), tag, 4) == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    constexpr int kModes[16] = {0, 1, 2, 3, 0, 2, 3, 0, 2, 3, 0, 2, 3, 0, 2, 3};
    const int mode = kModes[data[0] % 16];
    const std::size_t repeats = 1 + data[1] % 64;
    std::vector<std::byte> input;
    input.reserve((size - 2) * repeats);
    for (std::size_t r = 0; r < repeats; ++r)
        input.insert(input.end(), reinterpret_cast<const std::byte*>(data + 2),
                     reinterpret_cast<const std::byte*>(data + size));

    if (mode == 3) {
        const auto encoded = kst::CompressLZ4Safe(input);
        FUZZ_CHECK(encoded.has_value());
        const auto back = kst::DecompressLZ4Safe(*encoded);
        FUZZ_CHECK(back.has_value() && *back == input);
        return 0;
    }

    const auto algorithm = static_cast<kst::CompressionAlgorithm>(mode);
    const auto encoded = kst::compress(algorithm, input);
    switch (algorithm) {
    case kst::CompressionAlgorithm::LZ4:
        // Always succeeds; the framed form is kept only when shorter, else stored blocks.
        FUZZ_CHECK(encoded.has_value());
        FUZZ_CHECK(startsWith(*encoded, "bv41") ? encoded->size() < input.size()
                                                : (startsWith(*encoded, "bv4-") || input.empty()));
        break;
    case kst::CompressionAlgorithm::LZMA:
        // Any input fits max(4n, 200) bytes of .xz.
        FUZZ_CHECK(encoded.has_value());
        break;
    case kst::CompressionAlgorithm::Zlib:
        // Raw deflate never needs twice the input once the input is not tiny.
        if (input.size() >= 32)
            FUZZ_CHECK(encoded.has_value());
        break;
    }
    if (!encoded)
        return 0;
    const auto back = kst::decompress(algorithm, *encoded);
    FUZZ_CHECK(back.has_value());
    FUZZ_CHECK(*back == input);
    return 0;
}
