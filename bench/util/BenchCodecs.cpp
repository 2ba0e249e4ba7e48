// Encode and decode of a 65-point 3D LUT payload per codec, next to the same bytes decoded by
// calling each library directly, so that the wrapper's overhead shows as a ratio.

#include "Util/Base64.h"
#include "Util/Codecs.h"

#include <benchmark/benchmark.h>
#include <lz4.h>
#include <lzma.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

using kst::CompressionAlgorithm;
using Bytes = std::vector<std::byte>;

// Measures compression and decompression of one generated table through the kst wrapper, and
// decompression of the same streams by direct LZ4, liblzma and zlib calls. Payload() makes the raw
// bytes once and Compressed() derives the three packed forms from them once, so the wrapper and
// the direct decoders read identical input. Both are reached before a timed loop starts, which
// keeps their cost out of the timings. The Base64 pair works on the LZ4 form. Codec throughput is
// counted in uncompressed bytes, so the rates of different codecs can be compared.
constexpr int kPoints = 65;
constexpr std::size_t kPayloadSize = std::size_t(kPoints) * kPoints * kPoints * 12; // 3295500

// A smooth film-like table (red fastest): channel cross-talk, an S-shaped density curve and
// slightly different toe and shoulder per channel, as a negative-to-print LUT looks.
const Bytes& Payload()
{
    static const Bytes bytes = [] {
        std::vector<std::array<float, 3>> table;
        table.reserve(std::size_t(kPoints) * kPoints * kPoints);
        // Output runs from lift at x = 0 to lift + gain at x = 1, for example 0.02 to 0.97 for
        // red. A larger gamma makes the middle steeper.
        const auto curve = [](double x, double gamma, double lift, double gain) {
            x = std::clamp(x, 0.0, 1.0);
            const double a = std::pow(x, gamma);
            return lift + gain * a / (a + std::pow(1.0 - x, gamma));
        };
        for (int b = 0; b < kPoints; ++b)
            for (int g = 0; g < kPoints; ++g)
                for (int r = 0; r < kPoints; ++r) {
                    // 65 points span 64 steps, so index 64 lands exactly on 1.0. The divisor has
                    // to follow kPoints.
                    const double R = r / 64.0, G = g / 64.0, B = b / 64.0;
                    table.push_back({float(curve(0.88 * R + 0.09 * G + 0.03 * B, 1.55, 0.02, 0.95)),
                                     float(curve(0.05 * R + 0.90 * G + 0.05 * B, 1.60, 0.015, 0.94)),
                                     float(curve(0.02 * R + 0.10 * G + 0.88 * B, 1.70, 0.03, 0.90))});
                }
        // Copies the floats out as raw host-order bytes: 274625 entries of 12 bytes, which must
        // equal kPayloadSize because the direct decoders size their output by it.
        const auto* p = reinterpret_cast<const std::byte*>(table.data());
        return Bytes(p, p + table.size() * sizeof(table[0]));
    }();
    return bytes;
}

// The first call packs all three codecs, whichever one is asked for. The enum value is the array
// index, so the three values must lie in 0 to 2.
const Bytes& Compressed(CompressionAlgorithm algorithm)
{
    static const std::array<Bytes, 3> forms = [] {
        std::array<Bytes, 3> f;
        for (const auto a :
             {CompressionAlgorithm::LZ4, CompressionAlgorithm::LZMA, CompressionAlgorithm::Zlib}) {
            auto packed = kst::compress(a, Payload());
            // A stream is kept only after it decodes back to the exact payload, so the benchmarks
            // never time a broken one.
            if (!packed || kst::decompress(a, *packed) != Payload())
                throw std::runtime_error("codec round trip failed");
            f[std::size_t(a)] = std::move(*packed);
        }
        return f;
    }();
    return forms[std::size_t(algorithm)];
}

void Encode(benchmark::State& state, CompressionAlgorithm algorithm)
{
    const Bytes& input = Payload();
    for (auto _ : state) {
        auto packed = kst::compress(algorithm, input);
        benchmark::DoNotOptimize(packed);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(kPayloadSize));
    // Packed size over raw size, so smaller is better: 0.5 means half the bytes.
    state.counters["ratio"] = double(Compressed(algorithm).size()) / double(kPayloadSize);
}

void Decode(benchmark::State& state, CompressionAlgorithm algorithm)
{
    const Bytes& input = Compressed(algorithm);
    for (auto _ : state) {
        auto bytes = kst::decompress(algorithm, input);
        benchmark::DoNotOptimize(bytes);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(kPayloadSize));
}

// Direct library calls on the same bytes into storage of the known decoded size, with no
// framing checks and no limits: `Out` is either the vector every decoder returns (zero-filled
// on creation, so it measures the wrapper alone) or uninitialised memory (the floor).
struct VectorOut
{
    Bytes bytes = Bytes(kPayloadSize);
    std::byte* data() { return bytes.data(); }
};
struct RawOut
{
    std::unique_ptr<std::byte[]> bytes = std::make_unique_for_overwrite<std::byte[]>(kPayloadSize);
    std::byte* data() { return bytes.get(); }
};

template <typename Out>
Out DirectLZ4(const Bytes& in)
{
    Out out;
    // The stream decoder lets a block refer back to earlier output. That works here because the
    // blocks are written one after another into a single buffer that stays in place.
    LZ4_streamDecode_t decoder{};
    LZ4_setStreamDecode(&decoder, nullptr, 0);
    std::size_t pos = 0, written = 0;
    // Each block is a 4-byte marker, the decoded size, the encoded size, then the data. The loop
    // ends at the first different marker, so the stream has to close with one.
    while (std::memcmp(in.data() + pos, "bv41", 4) == 0) {
        std::uint32_t decoded, encoded;
        std::memcpy(&decoded, in.data() + pos + 4, 4);
        std::memcpy(&encoded, in.data() + pos + 8, 4);
        const int n = LZ4_decompress_safe_continue(
            &decoder, reinterpret_cast<const char*>(in.data() + pos + 12),
            reinterpret_cast<char*>(out.data() + written), int(encoded), int(decoded));
        if (n != int(decoded))
            throw std::runtime_error("lz4");
        written += decoded;
        // Steps over the 12-byte header and the data: a block with 1000 encoded bytes moves pos by
        // 1012.
        pos += 12 + encoded;
    }
    return out;
}

template <typename Out>
Out DirectXz(const Bytes& in)
{
    Out out;
    std::uint64_t memlimit = UINT64_MAX;
    std::size_t inPos = 0, outPos = 0;
    // Decodes the whole stream in one call, with the memory limit set to its maximum and the
    // default allocator. This function reports success as LZMA_OK, not LZMA_STREAM_END.
    if (lzma_stream_buffer_decode(&memlimit, 0, nullptr,
                                  reinterpret_cast<const std::uint8_t*>(in.data()), &inPos,
                                  in.size(), reinterpret_cast<std::uint8_t*>(out.data()), &outPos,
                                  kPayloadSize) != LZMA_OK)
        throw std::runtime_error("xz");
    return out;
}

template <typename Out>
Out DirectZlib(const Bytes& in)
{
    Out out;
    z_stream s{};
    // Negative window bits select raw deflate with a 32 KiB window, so no zlib header or checksum
    // is expected. The zeroed z_stream selects the default allocator.
    inflateInit2(&s, -15);
    s.next_in = reinterpret_cast<Bytef*>(const_cast<std::byte*>(in.data()));
    s.avail_in = uInt(in.size());
    s.next_out = reinterpret_cast<Bytef*>(out.data());
    s.avail_out = uInt(kPayloadSize);
    // Z_FINISH suits a single call, as the output buffer already has room for everything; anything
    // but Z_STREAM_END means the stream did not complete.
    const int ret = inflate(&s, Z_FINISH);
    // Runs before the result is tested so that the inflate state is freed even when the throw
    // follows.
    inflateEnd(&s);
    if (ret != Z_STREAM_END)
        throw std::runtime_error("zlib");
    return out;
}

template <typename Out>
void DecodeDirect(benchmark::State& state, CompressionAlgorithm algorithm)
{
    const Bytes& input = Compressed(algorithm);
    const auto decode = algorithm == CompressionAlgorithm::LZ4    ? &DirectLZ4<Out>
                        : algorithm == CompressionAlgorithm::LZMA ? &DirectXz<Out>
                                                                  : &DirectZlib<Out>;
    // One untimed decode is compared with the payload first; on a mismatch the benchmark is marked
    // as failed and the timed loop does not run.
    Out check = decode(input);
    if (std::memcmp(check.data(), Payload().data(), kPayloadSize) != 0)
        state.SkipWithError("direct decode differs");
    for (auto _ : state) {
        // Out is created inside the loop, so its allocation, and for VectorOut the zero fill,
        // count towards the time.
        auto bytes = decode(input);
        benchmark::DoNotOptimize(bytes.data());
        // With the pointer exposed above, this forces the decoded bytes to count as used, so the
        // writes cannot be optimised away.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(kPayloadSize));
}

void DecodeDirectVector(benchmark::State& state, CompressionAlgorithm algorithm)
{
    DecodeDirect<VectorOut>(state, algorithm);
}

void DecodeDirectRaw(benchmark::State& state, CompressionAlgorithm algorithm)
{
    DecodeDirect<RawOut>(state, algorithm);
}

void Base64Encode(benchmark::State& state)
{
    const Bytes& input = Compressed(CompressionAlgorithm::LZ4);
    for (auto _ : state) {
        auto text = kst::base64encode(input);
        benchmark::DoNotOptimize(text);
    }
    // Counts binary input, while Base64Decode counts text characters. Three bytes become four
    // characters, so equal times would show a rate about a third higher for decoding.
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(input.size()));
}

void Base64Decode(benchmark::State& state)
{
    const std::string text = kst::base64encode(Compressed(CompressionAlgorithm::LZ4));
    for (auto _ : state) {
        auto bytes = kst::base64decode(text);
        benchmark::DoNotOptimize(bytes);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
}

void Configure(benchmark::internal::Benchmark* b)
{
    // Seven repetitions are run and only their summary, such as mean, median and standard
    // deviation, is printed.
    b->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true);
}

// Registers fn once per codec under names such as Encode/LZ4. The last line has no semicolon
// because the place of use supplies it.
#define TW_CODEC_BENCH(fn)                                                                        \
    BENCHMARK_CAPTURE(fn, LZ4, CompressionAlgorithm::LZ4)->Apply(Configure);                     \
    BENCHMARK_CAPTURE(fn, LZMA, CompressionAlgorithm::LZMA)->Apply(Configure);                   \
    BENCHMARK_CAPTURE(fn, Zlib, CompressionAlgorithm::Zlib)->Apply(Configure)

TW_CODEC_BENCH(Encode);
TW_CODEC_BENCH(Decode);
TW_CODEC_BENCH(DecodeDirectVector);
TW_CODEC_BENCH(DecodeDirectRaw);
BENCHMARK(Base64Encode)->Apply(Configure);
BENCHMARK(Base64Decode)->Apply(Configure);

} // namespace

BENCHMARK_MAIN();
