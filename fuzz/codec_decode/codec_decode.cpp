// The payload decoders on arbitrary bytes. First byte: the decoder (0 LZ4 block framing, 1 .xz,
// 2 raw deflate, 3 single LZ4 block behind a length prefix; values modulo 8 above 3 repeat the
// cheap decoders, since the .xz decoder sets up megabytes per call and the uninstrumented liblzma
// gives no coverage to learn from); the rest is the stream. A decoder
// never yields kMaxDecodedSize bytes or more; what it yields re-encodes and decodes to itself
// (LZ4 and raw deflate), and a payload built from it decodes to the same triples.

#include "FuzzSupport.h"

#include <Util/Codecs.h>
#include <Util/CompressedLUT.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const auto stream = std::as_bytes(std::span(data + 1, size - 1));
    constexpr int kModes[8] = {0, 1, 2, 3, 0, 2, 3, 2};
    const int mode = kModes[data[0] % 8];

    if (mode == 3) {
        const auto decoded = kst::DecompressLZ4Safe(stream);
        if (!decoded)
            return 0;
        FUZZ_CHECK(decoded->size() < kst::kMaxDecodedSize);
        std::uint32_t declared = 0;
        for (int i = 3; i >= 0; --i)
            declared = declared << 8 | data[1 + i];
        FUZZ_CHECK(decoded->size() == declared);
        const auto again = kst::CompressLZ4Safe(*decoded);
        FUZZ_CHECK(again.has_value());
        const auto back = kst::DecompressLZ4Safe(*again);
        FUZZ_CHECK(back.has_value() && *back == *decoded);
        return 0;
    }

    const auto algorithm = static_cast<kst::CompressionAlgorithm>(mode);
    const auto decoded = kst::decompress(algorithm, stream);

    // The same bytes as a look-document payload (12-byte triples).
    kst::D01CompressedLUT payload;
    payload.compressed.assign(stream.begin(), stream.end());
    payload.algorithm = algorithm;
    payload.dimensions = 3;
    payload.size = 2;
    const bool asPayload = payload.processCompressedData();
    FUZZ_CHECK(asPayload == (decoded && !payload.compressed.empty() && decoded->size() % 12 == 0));
    if (asPayload) {
        FUZZ_CHECK(payload.values.size() * 12 == decoded->size());
        FUZZ_CHECK(payload.values.empty() ||
                   std::memcmp(payload.values.data(), decoded->data(), decoded->size()) == 0);
    }

    if (!decoded)
        return 0;
    FUZZ_CHECK(decoded->size() < kst::kMaxDecodedSize);
    // Re-encoding is only cheap enough for moderate outputs, and never for .xz, whose encoder
    // sets up about 100 MB per call; the round trip target covers the rest.
    if (decoded->size() > (std::size_t(1) << 20) || algorithm == kst::CompressionAlgorithm::LZMA)
        return 0;
    const auto encoded = kst::compress(algorithm, *decoded);
    if (algorithm != kst::CompressionAlgorithm::Zlib || decoded->size() >= 32)
        FUZZ_CHECK(encoded.has_value());
    if (encoded) {
        const auto back = kst::decompress(algorithm, *encoded);
        FUZZ_CHECK(back.has_value() && *back == *decoded);
    }
    return 0;
}
