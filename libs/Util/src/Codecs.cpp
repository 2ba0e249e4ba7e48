#include "Util/Codecs.h"

#include "Util/checked_int_cast.h"

#include <lz4.h>
#include <lzma.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>

namespace kst {
namespace internal {
namespace {

// ---------------------------------------------------------------------------------------------
// Little helpers

using Bytes = std::vector<std::byte>;
using Input = std::span<const std::byte>;

constexpr std::size_t kChunkSize = 65536;
// No LZ4 block decodes to more than 255 bytes per encoded byte (a match grows by at most 255 per
// length byte; literals and offsets grow less), so a larger declared size is refused before the
// output is allocated: a few bytes must not claim 100 MB.
constexpr std::uint64_t kLZ4MaxRatio = 255;
constexpr std::array<std::byte, 4> kTagCompressed{std::byte('b'), std::byte('v'), std::byte('4'),
                                                  std::byte('1')};
constexpr std::array<std::byte, 4> kTagStored{std::byte('b'), std::byte('v'), std::byte('4'),
                                              std::byte('-')};
constexpr std::array<std::byte, 4> kTagEnd{std::byte('b'), std::byte('v'), std::byte('4'),
                                           std::byte('$')};

// Decoder memory for .xz (mostly the LZMA2 dictionary): enough for every xz preset including
// -9e (64 MiB dictionary); larger dictionary claims are refused instead of reserved.
constexpr std::uint64_t kXzMemLimit = std::uint64_t(256) << 20;
// Memory for decoding a stream's index as a sizing hint. The decoder reserves room for as many
// records as the index declares, so a few bytes declaring millions of blocks would reserve
// hundreds of MiB; a real payload has one block per stream (about a hundred bytes of index).
constexpr std::uint64_t kXzIndexMemLimit = std::uint64_t(1) << 20;

bool hasTag(Input in, std::size_t pos, const std::array<std::byte, 4>& tag)
{
    return in.size() - pos >= 4 && std::memcmp(in.data() + pos, tag.data(), 4) == 0;
}

std::uint32_t readLE32(const std::byte* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

std::byte* writeLE32(std::byte* p, std::uint32_t v)
{
    p[0] = std::byte(v);
    p[1] = std::byte(v >> 8);
    p[2] = std::byte(v >> 16);
    p[3] = std::byte(v >> 24);
    return p + 4;
}

std::byte* writeTag(std::byte* p, const std::array<std::byte, 4>& tag)
{
    std::memcpy(p, tag.data(), 4);
    return p + 4;
}

// Output of a decoder whose result size is not known in advance. Storage is reserved along a
// doubling sequence capped at `limit` (never touched until used), and zero-filled chunk by chunk
// just before the decoder writes there, so each page is touched while hot and only once.
// Growing past the reservation moves the bytes; the decoders keep their own history windows, so
// earlier output may move between calls.
class ChunkedOutput
{
public:
    ChunkedOutput(std::size_t reserve, std::size_t limit) : m_limit(limit)
    {
        m_bytes.reserve(std::min(reserve, limit));
    }

    // The next writable area, empty once the output has reached the limit.
    std::span<std::byte> extend()
    {
        constexpr std::size_t kChunk = 256 * 1024;
        const std::size_t used = m_bytes.size();
        if (used >= m_limit)
            return {};
        const std::size_t target = std::min(used + kChunk, m_limit);
        if (target > m_bytes.capacity())
            m_bytes.reserve(std::min(std::max(2 * m_bytes.capacity(), target), m_limit));
        m_bytes.resize(target);
        return {m_bytes.data() + used, target - used};
    }

    // The bytes produced, given how much of the last area stayed unused.
    Bytes finish(std::size_t unused)
    {
        m_bytes.resize(m_bytes.size() - unused);
        return std::move(m_bytes);
    }

private:
    Bytes m_bytes;
    std::size_t m_limit;
};

// Largest buffer of the doubling sequence start, 2*start, 4*start, ... that stays <= limit;
// 0 when start is 0 or already above limit.
std::size_t largestDoubling(std::size_t start, std::size_t limit)
{
    if (start == 0 || start > limit)
        return 0;
    std::size_t size = start;
    while (size <= limit / 2)
        size *= 2;
    return size;
}

// ---------------------------------------------------------------------------------------------
// LZ4 block framing

std::optional<Bytes> storedLZ4(Input in)
{
    const std::size_t chunks = (in.size() + kChunkSize - 1) / kChunkSize;
    Bytes out(in.size() + 8 * chunks + 4);
    std::byte* p = out.data();
    for (std::size_t pos = 0; pos < in.size(); pos += kChunkSize) {
        const std::size_t length = std::min(kChunkSize, in.size() - pos);
        p = writeTag(p, kTagStored);
        p = writeLE32(p, static_cast<std::uint32_t>(length));
        std::memcpy(p, in.data() + pos, length);
        p += length;
    }
    writeTag(p, kTagEnd);
    return out;
}

std::optional<Bytes> compressLZ4(Input in)
{
    const std::unique_ptr<LZ4_stream_t, decltype(&LZ4_freeStream)> stream(LZ4_createStream(),
                                                                         &LZ4_freeStream);
    if (!stream)
        throw std::bad_alloc();

    // Room for every chunk at its compress bound; the framed form is kept only when shorter
    // than the input, so the buffer is cut back (never grown) afterwards.
    const std::size_t chunks = (in.size() + kChunkSize - 1) / kChunkSize;
    const std::size_t bound = static_cast<std::size_t>(LZ4_compressBound(int(kChunkSize)));
    Bytes out(chunks * (12 + bound) + 4);
    std::byte* p = out.data();
    bool ok = true;
    // Consecutive chunks of one contiguous input: each may refer back into the 64 KiB before it.
    for (std::size_t pos = 0; pos < in.size() && ok; pos += kChunkSize) {
        const int length = checked_int_cast<int>(std::min(kChunkSize, in.size() - pos));
        const int capacity = LZ4_compressBound(length);
        const int written = LZ4_compress_fast_continue(
            stream.get(), reinterpret_cast<const char*>(in.data() + pos),
            reinterpret_cast<char*>(p + 12), length, capacity, 1);
        if (written <= 0) {
            ok = false;
            break;
        }
        p = writeTag(p, kTagCompressed);
        p = writeLE32(p, static_cast<std::uint32_t>(length));
        p = writeLE32(p, static_cast<std::uint32_t>(written));
        p += written;
    }
    if (ok) {
        p = writeTag(p, kTagEnd);
        const auto framed = static_cast<std::size_t>(p - out.data());
        if (framed < in.size()) {
            out.resize(framed);
            return out;
        }
    }
    return storedLZ4(in);
}

struct LZ4Block
{
    std::size_t payload;     // offset of the block's bytes in the input
    std::uint32_t encoded;   // bytes in the input
    std::uint32_t decoded;   // bytes of output
};

std::optional<Bytes> decompressLZ4(Input in)
{
    if (hasTag(in, 0, kTagEnd))
        return Bytes{}; // the framing of an empty input
    const bool compressed = hasTag(in, 0, kTagCompressed);
    if (!compressed && !hasTag(in, 0, kTagStored))
        return std::nullopt;

    // First pass: validate the framing and size the output exactly.
    std::vector<LZ4Block> blocks;
    blocks.reserve(in.size() / (kChunkSize / 2) + 1);
    std::size_t total = 0;
    std::size_t pos = 0;
    for (;;) {
        if (hasTag(in, pos, kTagEnd))
            break;
        if (!hasTag(in, pos, compressed ? kTagCompressed : kTagStored))
            return std::nullopt; // other mode, unknown tag, or no end tag
        pos += 4;
        const std::size_t header = compressed ? 8 : 4;
        if (in.size() - pos < header)
            return std::nullopt;
        const std::uint32_t decoded = readLE32(in.data() + pos);
        const std::uint32_t encoded = compressed ? readLE32(in.data() + pos + 4) : decoded;
        pos += header;
        if (in.size() - pos < encoded || std::uint64_t(decoded) > kLZ4MaxRatio * encoded)
            return std::nullopt;
        blocks.push_back({pos, encoded, decoded});
        pos += encoded;
        total += decoded;
        if (total >= kMaxDecodedSize)
            return std::nullopt;
    }

    if (!compressed) {
        Bytes out;
        out.reserve(total);
        for (const auto& block : blocks)
            out.insert(out.end(), in.begin() + std::ptrdiff_t(block.payload),
                       in.begin() + std::ptrdiff_t(block.payload + block.decoded));
        return out;
    }

    // One streaming decoder over one contiguous output: earlier blocks stay in place as the
    // prefix that back references reach into.
    Bytes out(total);
    std::byte* dst = out.data();
    LZ4_streamDecode_t decoder{};
    LZ4_setStreamDecode(&decoder, nullptr, 0);
    for (const auto& block : blocks) {
        if (block.encoded > LZ4_MAX_INPUT_SIZE)
            return std::nullopt;
        const int result = LZ4_decompress_safe_continue(
            &decoder, reinterpret_cast<const char*>(in.data() + block.payload),
            reinterpret_cast<char*>(dst), static_cast<int>(block.encoded),
            static_cast<int>(block.decoded));
        if (result < 0 || static_cast<std::uint32_t>(result) != block.decoded)
            return std::nullopt;
        dst += block.decoded;
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// .xz (LZMA2)

std::optional<Bytes> compressXz(Input in)
{
    Bytes out(std::max<std::size_t>(4 * in.size(), 200));
    std::size_t written = 0;
    const lzma_ret ret = lzma_easy_buffer_encode(
        5, LZMA_CHECK_SHA256, nullptr, reinterpret_cast<const std::uint8_t*>(in.data()),
        in.size(), reinterpret_cast<std::uint8_t*>(out.data()), &written, out.size());
    if (ret == LZMA_MEM_ERROR)
        throw std::bad_alloc();
    if (ret != LZMA_OK)
        return std::nullopt;
    out.resize(written);
    return out;
}

// Uncompressed size recorded in the index of the (last) stream, when the input ends with a
// well-formed stream footer and index. Only a sizing hint: the decoder verifies the index.
std::optional<std::uint64_t> xzRecordedSize(Input in)
{
    const auto* data = reinterpret_cast<const std::uint8_t*>(in.data());
    if (in.size() < 2 * LZMA_STREAM_HEADER_SIZE)
        return std::nullopt;
    lzma_stream_flags footer{};
    if (lzma_stream_footer_decode(&footer, data + in.size() - LZMA_STREAM_HEADER_SIZE) != LZMA_OK)
        return std::nullopt;
    if (footer.backward_size > in.size() - 2 * LZMA_STREAM_HEADER_SIZE)
        return std::nullopt;
    const std::size_t indexEnd = in.size() - LZMA_STREAM_HEADER_SIZE;
    std::size_t pos = indexEnd - footer.backward_size;
    std::uint64_t memlimit = kXzIndexMemLimit;
    lzma_index* index = nullptr;
    if (lzma_index_buffer_decode(&index, &memlimit, nullptr, data, &pos, indexEnd) != LZMA_OK)
        return std::nullopt;
    const std::uint64_t size = lzma_index_uncompressed_size(index);
    lzma_index_end(index, nullptr);
    return size;
}

// Succeeds exactly when the decoded size fits the largest buffer of the sequence n, 2n, 4n, ...
// below 100 MiB (n the input length). Decodes in one pass into output that grows up to that
// limit (reserved at the size the stream's index records, when it has one) instead of
// restarting with doubled buffers; one byte beyond the limit fails.
std::optional<Bytes> decompressXz(Input in)
{
    const std::size_t limit = largestDoubling(in.size(), kMaxDecodedSize - 1);
    if (limit == 0)
        return std::nullopt;

    std::size_t reserve = in.size();
    if (const auto recorded = xzRecordedSize(in)) {
        if (*recorded > limit)
            return std::nullopt; // the stream is either too large or corrupt
        reserve = static_cast<std::size_t>(*recorded);
    }

    lzma_stream stream = LZMA_STREAM_INIT;
    const lzma_ret init = lzma_stream_decoder(&stream, kXzMemLimit, LZMA_CONCATENATED);
    if (init == LZMA_MEM_ERROR)
        throw std::bad_alloc();
    if (init != LZMA_OK)
        return std::nullopt;
    const std::unique_ptr<lzma_stream, decltype(&lzma_end)> guard(&stream, &lzma_end);

    ChunkedOutput output(reserve, limit);
    std::uint8_t probe = 0;
    bool probing = false;
    stream.next_in = reinterpret_cast<const std::uint8_t*>(in.data());
    stream.avail_in = in.size();
    for (;;) {
        if (stream.avail_out == 0) {
            if (probing)
                return std::nullopt; // a byte beyond the limit
            const auto area = output.extend();
            if (area.empty()) {
                probing = true; // at the limit: only the end of the stream may follow
                stream.next_out = &probe;
                stream.avail_out = 1;
            } else {
                stream.next_out = reinterpret_cast<std::uint8_t*>(area.data());
                stream.avail_out = area.size();
            }
        }
        const lzma_ret ret = lzma_code(&stream, LZMA_FINISH);
        if (ret == LZMA_STREAM_END) {
            if (probing)
                return stream.avail_out == 1 ? std::optional(output.finish(0)) : std::nullopt;
            return output.finish(stream.avail_out);
        }
        if (ret == LZMA_MEM_ERROR)
            throw std::bad_alloc();
        if (ret == LZMA_BUF_ERROR && stream.avail_out != 0)
            return std::nullopt; // no progress possible: truncated input
        if (ret != LZMA_OK && ret != LZMA_BUF_ERROR)
            return std::nullopt; // corrupt, unsupported, over the memory limit
    }
}

// ---------------------------------------------------------------------------------------------
// Raw deflate

std::optional<Bytes> compressZlib(Input in)
{
    const uInt inputSize = checked_int_cast<uInt>(in.size());
    const uInt outputSize = checked_int_cast<uInt>(std::size_t(2) * in.size());

    z_stream stream{};
    const int init = deflateInit2(&stream, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    if (init == Z_MEM_ERROR)
        throw std::bad_alloc();
    if (init != Z_OK)
        return std::nullopt;
    const std::unique_ptr<z_stream, decltype(&deflateEnd)> guard(&stream, &deflateEnd);

    Bytes out(outputSize);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<std::byte*>(in.data()));
    stream.avail_in = inputSize;
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = outputSize;
    if (deflate(&stream, Z_FINISH) != Z_STREAM_END)
        return std::nullopt;
    out.resize(stream.total_out);
    return out;
}

// Succeeds exactly when the decoded size fits the largest buffer of the sequence 4n, 8n, ...
// up to 104857599 bytes (n the input length). One pass into output that grows up to that limit
// instead of restarting; bytes after the end of the deflate stream are ignored.
std::optional<Bytes> decompressZlib(Input in)
{
    if (in.empty() || in.size() > (kMaxDecodedSize - 1) / 4)
        return std::nullopt;
    const std::size_t limit = largestDoubling(4 * in.size(), kMaxDecodedSize - 1);

    z_stream stream{};
    const int init = inflateInit2(&stream, -15);
    if (init == Z_MEM_ERROR)
        throw std::bad_alloc();
    if (init != Z_OK)
        return std::nullopt;
    const std::unique_ptr<z_stream, decltype(&inflateEnd)> guard(&stream, &inflateEnd);

    ChunkedOutput output(4 * in.size(), limit);
    Bytef probe = 0;
    bool probing = false;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<std::byte*>(in.data()));
    stream.avail_in = checked_int_cast<uInt>(in.size());
    for (;;) {
        if (stream.avail_out == 0) {
            if (probing)
                return std::nullopt; // a byte beyond the limit
            const auto area = output.extend();
            if (area.empty()) {
                probing = true; // at the limit: only the end of the stream may follow
                stream.next_out = &probe;
                stream.avail_out = 1;
            } else {
                stream.next_out = reinterpret_cast<Bytef*>(area.data());
                stream.avail_out = static_cast<uInt>(area.size());
            }
        }
        const uInt inBefore = stream.avail_in;
        const uInt outBefore = stream.avail_out;
        const int ret = inflate(&stream, Z_FINISH);
        if (ret == Z_STREAM_END) {
            if (probing)
                return stream.avail_out == 1 ? std::optional(output.finish(0)) : std::nullopt;
            return output.finish(stream.avail_out);
        }
        if (ret == Z_MEM_ERROR)
            throw std::bad_alloc();
        if (ret != Z_OK && ret != Z_BUF_ERROR)
            return std::nullopt; // corrupt stream or preset dictionary
        if (stream.avail_out != 0 &&
            (stream.avail_in == 0 || (stream.avail_in == inBefore && stream.avail_out == outBefore)))
            return std::nullopt; // truncated input
    }
}

} // namespace
} // namespace internal

std::optional<std::vector<std::byte>> compress(CompressionAlgorithm algorithm,
                                               std::span<const std::byte> input)
{
    switch (algorithm) {
    case CompressionAlgorithm::LZ4: return internal::compressLZ4(input);
    case CompressionAlgorithm::LZMA: return internal::compressXz(input);
    case CompressionAlgorithm::Zlib: return internal::compressZlib(input);
    }
    return std::nullopt;
}

std::optional<std::vector<std::byte>> decompress(CompressionAlgorithm algorithm,
                                                 std::span<const std::byte> input)
{
    switch (algorithm) {
    case CompressionAlgorithm::LZ4: return internal::decompressLZ4(input);
    case CompressionAlgorithm::LZMA: return internal::decompressXz(input);
    case CompressionAlgorithm::Zlib: return internal::decompressZlib(input);
    }
    return std::nullopt;
}

std::optional<std::vector<std::byte>> CompressLZ4Safe(std::span<const std::byte> input)
{
    const int length = checked_int_cast<int>(input.size());
    const int bound = LZ4_compressBound(length);
    if (bound <= 0)
        return std::nullopt;
    std::vector<std::byte> out(4 + static_cast<std::size_t>(bound));
    internal::writeLE32(out.data(), static_cast<std::uint32_t>(length));
    const int written =
        LZ4_compress_default(reinterpret_cast<const char*>(input.data()),
                             reinterpret_cast<char*>(out.data() + 4), length, bound);
    if (written <= 0)
        return std::nullopt;
    out.resize(4 + static_cast<std::size_t>(written));
    return out;
}

std::optional<std::vector<std::byte>> DecompressLZ4Safe(std::span<const std::byte> input)
{
    if (input.size() < 4)
        return std::nullopt;
    const std::uint32_t length = internal::readLE32(input.data());
    const std::size_t encoded = input.size() - 4;
    if (length >= kMaxDecodedSize || encoded > LZ4_MAX_INPUT_SIZE ||
        std::uint64_t(length) > internal::kLZ4MaxRatio * encoded)
        return std::nullopt;
    std::vector<std::byte> out(length);
    const int result = LZ4_decompress_safe(reinterpret_cast<const char*>(input.data() + 4),
                                           reinterpret_cast<char*>(out.data()),
                                           static_cast<int>(encoded), static_cast<int>(length));
    // A short result would leave the declared tail unfilled.
    if (result < 0 || static_cast<std::uint32_t>(result) != length)
        return std::nullopt;
    return out;
}

} // namespace kst
