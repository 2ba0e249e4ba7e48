/*
 * Round-trips buffers through kst's compress and decompress for LZ4, LZMA and Zlib, then checks
 * the bytes on the wire, the refusal of damaged input and the limits on decoded size. Inputs come
 * from small generators, and streams are built or inspected by calling lz4, liblzma and zlib
 * directly, so that a mistake shared by both kst directions still shows up. The xz command line
 * tool, where the build names one, gives a second opinion on .xz streams. The death tests at the
 * end measure memory in a fresh child process, because peak memory never falls again once an
 * earlier test has raised it.
 */
#include "TestSupport.h"

#include "Util/Codecs.h"

#include <lz4.h>
#include <lzma.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>

#include <malloc.h>
#include <sys/resource.h>

namespace fs = std::filesystem;

namespace {

using kst::CompressionAlgorithm;
using kst::test::AsBytes;
using kst::test::FilmLikeLUT;
using kst::test::RandomBytes;
using kst::test::TempDir;
using kst::test::ToBytes;
using Bytes = std::vector<std::byte>;

constexpr std::size_t MiB = std::size_t{1} << 20;

// ---------------------------------------------------------------------------------------------
// Fixtures and direct library helpers

Bytes Repetitive(std::size_t size)
{
    // The 1000 pattern bytes hardly compress by themselves, so an encoder gains through matches
    // 1000 bytes back. A 64 KiB block boundary falls inside a pattern copy (65536 % 1000 = 536),
    // which lets the start of one block match data in the block before it.
    const auto pattern = RandomBytes(1000, 42);
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = pattern[i % pattern.size()];
    return bytes;
}

// Joins the parts in the order given. The initializer list holds copies of its arguments, so the
// callers' buffers stay unchanged and can be reused for the next row of a table.
Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const auto& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

// Reads from the highest byte down, so the bytes 0A 00 00 00 give 10 whatever the host's byte
// order. b.at throws when pos + 3 lies beyond the buffer, which ends a test that parsed a wrong
// size instead of letting it read on.
std::uint32_t LE32(const Bytes& b, std::size_t pos)
{
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = v << 8 | std::uint32_t(b.at(pos + i));
    return v;
}

// Appends the lowest byte first, the order LE32 reads: 19 becomes 13 00 00 00. The conversion to
// std::byte keeps just the low eight bits of each shifted value.
void PutLE32(Bytes& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(std::byte(v >> (8 * i)));
}

// Needs four bytes at pos. The length is passed explicitly because a tag in the buffer has no
// terminating zero.
std::string Tag(const Bytes& b, std::size_t pos)
{
    return std::string(reinterpret_cast<const char*>(b.data()) + pos, 4);
}

// One parsed block header. payload is an offset into the framed buffer, not a pointer, so it also
// fits copies of that buffer which a test then cuts or patches. In the entry for the end tag the
// three numbers stay 0.
struct Block
{
    std::string tag;
    std::uint32_t decoded = 0;
    std::uint32_t encoded = 0;
    std::size_t payload = 0;
};

// Splits a well-formed LZ4 framing into its blocks (the end tag is the last entry).
std::vector<Block> ParseFraming(const Bytes& b)
{
    // Each turn reads one tag, then its sizes, then skips the payload to land on the next tag. The
    // loop has no other exit than the end tag, hence the demand for well-formed input.
    std::vector<Block> blocks;
    std::size_t pos = 0;
    for (;;) {
        Block block{Tag(b, pos)};
        pos += 4;
        if (block.tag == "bv4$") {
            blocks.push_back(block);
            // The end tag has to be the last four bytes of what the encoder wrote.
            EXPECT_EQ(pos, b.size()) << "bytes after the end tag";
            return blocks;
        }
        block.decoded = LE32(b, pos);
        // A bv41 header holds two sizes, decoded then encoded, and takes 12 bytes with its tag.
        // Any other block is read as stored: one size serves as both, and the header takes 8
        // bytes.
        block.encoded = block.tag == "bv41" ? LE32(b, pos + 4) : block.decoded;
        pos += block.tag == "bv41" ? 8 : 4;
        block.payload = pos;
        pos += block.encoded;
        blocks.push_back(block);
    }
}

Bytes RawDeflate(const Bytes& in, int level, int flushEvery = 0)
{
    // Zeroing the struct leaves the allocator hooks null, which makes zlib use its default
    // allocator.
    z_stream s{};
    // A negative window size selects raw deflate, without the zlib header and checksum; 15 stands
    // for a 32 KiB window. RawInflate must use the same setting to read the result.
    EXPECT_EQ(deflateInit2(&s, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // deflateBound covers the compression itself and the extra 64 bytes leave room for the marker
    // of a flush, so the single Z_FINISH call below can reach Z_STREAM_END.
    Bytes out(deflateBound(&s, uLong(in.size())) + 64);
    s.next_in = reinterpret_cast<Bytef*>(const_cast<std::byte*>(in.data()));
    s.avail_in = uInt(in.size());
    s.next_out = reinterpret_cast<Bytef*>(out.data());
    s.avail_out = uInt(out.size());
    // flushEvery acts as a switch: for any positive value the whole input is compressed by this
    // one call, and Z_FINISH then only adds the closing block.
    if (flushEvery > 0) { // several blocks, each ending on a byte boundary
        EXPECT_EQ(deflate(&s, Z_FULL_FLUSH), Z_OK);
    }
    EXPECT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

Bytes RawInflate(const Bytes& in, std::size_t expected)
{
    z_stream s{};
    EXPECT_EQ(inflateInit2(&s, -15), Z_OK);
    // The spare byte exposes a stream that decodes to more than expected: one byte too many gives
    // a larger result, and anything longer runs out of room and misses Z_STREAM_END.
    Bytes out(expected + 1);
    s.next_in = reinterpret_cast<Bytef*>(const_cast<std::byte*>(in.data()));
    s.avail_in = uInt(in.size());
    s.next_out = reinterpret_cast<Bytef*>(out.data());
    s.avail_out = uInt(out.size());
    EXPECT_EQ(inflate(&s, Z_FINISH), Z_STREAM_END);
    out.resize(s.total_out);
    inflateEnd(&s);
    return out;
}

// Raw deflate of `size` zero bytes, fed in 1 MiB pieces so the source never exists whole.
Bytes DeflatedZeros(std::size_t size, int level)
{
    const Bytes zeros(MiB);
    z_stream s{};
    EXPECT_EQ(deflateInit2(&s, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    Bytes out;
    std::array<Bytef, 65536> chunk{};
    for (std::size_t done = 0;;) {
        // The last piece may be short, and it switches the flush mode to Z_FINISH. For 64 MiB + 1
        // the loop feeds 64 full pieces and then a single byte.
        const std::size_t piece = std::min(MiB, size - done);
        s.next_in = reinterpret_cast<Bytef*>(const_cast<std::byte*>(zeros.data()));
        s.avail_in = uInt(piece);
        done += piece;
        const int flush = done == size ? Z_FINISH : Z_NO_FLUSH;
        int ret;
        // A completely filled chunk means zlib may hold more output, so the call is repeated with
        // an emptied chunk. Leaving the loop with room to spare means the piece was fully
        // consumed; only then may next_in go back to the start of the zeros. While finishing, the
        // loop runs on until zlib reports the end of the stream.
        do {
            s.next_out = chunk.data();
            s.avail_out = uInt(chunk.size());
            ret = deflate(&s, flush);
            const auto* p = reinterpret_cast<const std::byte*>(chunk.data());
            out.insert(out.end(), p, p + (chunk.size() - s.avail_out));
        } while (s.avail_out == 0 || (flush == Z_FINISH && ret != Z_STREAM_END));
        if (done == size)
            break;
    }
    deflateEnd(&s);
    return out;
}

// One .xz stream (SHA-256 check) of `size` zero bytes, fed in 1 MiB pieces.
Bytes XzZeros(std::size_t size, std::uint32_t preset = 0)
{
    const Bytes zeros(MiB);
    // liblzma requires this initial value before an encoder is set up on the stream.
    lzma_stream s = LZMA_STREAM_INIT;
    EXPECT_EQ(lzma_easy_encoder(&s, preset, LZMA_CHECK_SHA256), LZMA_OK);
    Bytes out;
    std::array<std::uint8_t, 65536> chunk{};
    std::size_t done = 0;
    for (;;) {
        // Input is refilled only after the previous piece is used up. Once done reaches size this
        // branch stays closed, which keeps the rule that no new input may be added after
        // LZMA_FINISH has first been passed.
        if (s.avail_in == 0 && done < size) {
            const std::size_t piece = std::min(MiB, size - done);
            s.next_in = reinterpret_cast<const std::uint8_t*>(zeros.data());
            s.avail_in = piece;
            done += piece;
        }
        s.next_out = chunk.data();
        s.avail_out = chunk.size();
        const lzma_ret ret = lzma_code(&s, done == size ? LZMA_FINISH : LZMA_RUN);
        const auto* p = reinterpret_cast<const std::byte*>(chunk.data());
        // Whatever part of the chunk was filled is copied before ret is examined, since the call
        // that returns LZMA_STREAM_END can deliver the last bytes too.
        out.insert(out.end(), p, p + (chunk.size() - s.avail_out));
        if (ret == LZMA_STREAM_END)
            break;
        EXPECT_EQ(ret, LZMA_OK);
        // EXPECT_EQ records the failure but lets the code go on, so an encoder error has to leave
        // the loop here or it would repeat forever.
        if (ret != LZMA_OK)
            break;
    }
    lzma_end(&s);
    return out;
}

// xz stream padding: zero bytes after a stream, in multiples of four, are part of the format.
Bytes PadTo(Bytes stream, std::size_t size)
{
    // size must not be below the stream's length, as resize would then cut the stream. The padding
    // makes the input longer without adding decoded bytes, which lets a test choose the input
    // length from which the decoder derives its buffer sizes.
    EXPECT_EQ(stream.size() % 4, 0u);
    EXPECT_EQ(size % 4, 0u);
    stream.resize(size, std::byte{0});
    return stream;
}

void WriteFile(const fs::path& p, const Bytes& bytes)
{
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before a command is started to read it.
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Runs a fixed command line built from our own scratch paths; returns its standard output.
std::string RunCommand(const std::string& command, int& status)
{
    // status receives the wait status from pclose, 0 when the command exited with 0, or -1 when no
    // pipe could be opened. pclose also waits for the command to end.
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        status = -1;
        return output;
    }
    std::array<char, 4096> buffer{};
    // fread returns 0 at the end of the output, which stops the loop. Appending with an explicit
    // count keeps zero bytes, which decoded or compressed data may well contain.
    while (const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe))
        output.append(buffer.data(), n);
    status = pclose(pipe);
    return output;
}

std::string Quote(const fs::path& p)
{
    return "'" + p.string() + "'"; // scratch paths contain no quote
}

// ---------------------------------------------------------------------------------------------
// Round trips

TEST(UtilCodec, RoundTripTable)
{
    // The rows cover both ends of compressibility as well as the smallest inputs. LZ4 and LZMA
    // must accept every row, the empty one included; Zlib refuses the first two because its output
    // would not fit.
    const struct
    {
        const char* name;
        Bytes input;
        bool zlibCompresses; // raw deflate must fit in twice the input
    } rows[] = {
        {"empty", {}, false},
        {"one byte", ToBytes("x"), false},
        {"10 random bytes", RandomBytes(10, 1), true},
        {"1000 equal bytes", Bytes(1000, std::byte{0x5A}), true},
        {"64 KiB zeros", Bytes(65536), true},
        {"200 KiB repetitive", Repetitive(200 * 1024), true},
        {"100 KB random", RandomBytes(100000, 2), true},
        {"33-point LUT", AsBytes(FilmLikeLUT(33)), true},
    };
    for (const auto& row : rows) {
        for (const auto algorithm :
             {CompressionAlgorithm::LZ4, CompressionAlgorithm::LZMA, CompressionAlgorithm::Zlib}) {
            SCOPED_TRACE(testing::Message() << row.name << ", codec " << int(algorithm));
            const auto packed = kst::compress(algorithm, row.input);
            // For these rows the refusal itself is the expected result, so there is nothing to
            // decompress.
            if (algorithm == CompressionAlgorithm::Zlib && !row.zlibCompresses) {
                EXPECT_FALSE(packed);
                continue;
            }
            // An ASSERT, because the next line dereferences packed.
            ASSERT_TRUE(packed);
            const auto unpacked = kst::decompress(algorithm, *packed);
            ASSERT_TRUE(unpacked);
            EXPECT_EQ(*unpacked, row.input);
        }
    }
}

TEST(UtilCodec, FileCodesTable)
{
    // The last row is 2^32 + 1: cut to 32 bits it would read as 1 and pass for LZ4, so the code
    // has to be judged at its full 64-bit width. Codes without an algorithm give nullopt instead
    // of a default.
    const struct
    {
        std::int64_t code;
        std::optional<CompressionAlgorithm> algorithm;
    } rows[] = {
        {0, std::nullopt},  {1, CompressionAlgorithm::LZ4}, {2, std::nullopt},
        {3, CompressionAlgorithm::LZMA}, {4, CompressionAlgorithm::Zlib}, {5, std::nullopt},
        {-1, std::nullopt}, {0x100000001, std::nullopt},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(kst::fromFileCode(row.code), row.algorithm) << row.code;
        // The way back is checked only for known codes. nullopt maps to 0 whichever code it came
        // from, so -1 or 5 could not be recovered.
        if (row.algorithm) {
            EXPECT_EQ(kst::toFileCode(row.algorithm), row.code);
        }
    }
    EXPECT_EQ(kst::toFileCode(std::nullopt), 0);
    // An enum value outside the three algorithms is written as 0, the same as no compression, and
    // not as its own number.
    EXPECT_EQ(kst::toFileCode(static_cast<CompressionAlgorithm>(7)), 0);
}

// ---------------------------------------------------------------------------------------------
// LZ4 block framing

TEST(UtilCodecLZ4, ZerosGiveOneCompressedBlock)
{
    // The input fills exactly one 64 KiB block. No empty block may follow it, so the framing is
    // one data block and the end tag.
    const auto packed = kst::compress(CompressionAlgorithm::LZ4, Bytes(65536));
    ASSERT_TRUE(packed);
    const auto blocks = ParseFraming(*packed);
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0].tag, "bv41");
    EXPECT_EQ(blocks[0].decoded, 65536u);
    // 12 header bytes (tag, decoded size, encoded size), the payload and the 4-byte end tag
    // account for the whole output.
    EXPECT_EQ(packed->size(), 12 + blocks[0].encoded + 4u);
    EXPECT_EQ(blocks[1].tag, "bv4$");
}

TEST(UtilCodecLZ4, IncompressibleInputIsStored)
{
    const auto input = RandomBytes(10, 3);
    const auto packed = kst::compress(CompressionAlgorithm::LZ4, input);
    ASSERT_TRUE(packed);
    // The expected result is 22 bytes: tag, size 10, the ten input bytes and the end tag. The
    // string gets its length 4 explicitly, since the zero bytes would otherwise end it after the
    // first character.
    EXPECT_EQ(*packed, Concat({ToBytes("bv4-"), ToBytes(std::string("\x0a\0\0\0", 4)), input,
                               ToBytes("bv4$")}));

    // Stored blocks are cut at 64 KiB like compressed ones.
    const auto big = RandomBytes(65536 + 100, 4);
    // 65636 bytes split into 65536 and 100, and the end tag makes the third entry.
    const auto blocks = ParseFraming(*kst::compress(CompressionAlgorithm::LZ4, big));
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_EQ(blocks[0].tag, "bv4-");
    EXPECT_EQ(blocks[0].decoded, 65536u);
    EXPECT_EQ(blocks[1].decoded, 100u);

    // Empty input has no data block at all, just the end tag, and that must decode to an empty
    // buffer and not to a failure.
    EXPECT_EQ(*kst::compress(CompressionAlgorithm::LZ4, Bytes{}), ToBytes("bv4$"));
    EXPECT_EQ(kst::decompress(CompressionAlgorithm::LZ4, ToBytes("bv4$")), Bytes{});
}

TEST(UtilCodecLZ4, LaterBlocksReferIntoEarlierOnes)
{
    const auto input = Repetitive(200 * 1024);
    const auto packed = kst::compress(CompressionAlgorithm::LZ4, input);
    ASSERT_TRUE(packed);
    const auto blocks = ParseFraming(*packed);
    ASSERT_EQ(blocks.size(), 5u);
    // 200 KiB is 204800 bytes: three full blocks make 196608 and the last holds the remaining
    // 8192. With the end tag that gives the five entries asserted above.
    const std::uint32_t sizes[] = {65536, 65536, 65536, 8192};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(blocks[i].tag, "bv41");
        EXPECT_EQ(blocks[i].decoded, sizes[i]);
    }
    // Block 2 starts with a back reference into block 1: decoded on its own it is invalid.
    std::vector<char> scratch(65536);
    // LZ4_decompress_safe gets no earlier output as history, so a match reaching back before the
    // block's own start makes it return a negative value. A decoder of this framing therefore has
    // to keep the output of preceding blocks available.
    EXPECT_LT(LZ4_decompress_safe(reinterpret_cast<const char*>(packed->data() + blocks[1].payload),
                                  scratch.data(), int(blocks[1].encoded), int(scratch.size())),
              0);
    EXPECT_LT(blocks[1].encoded, blocks[0].encoded); // the pattern is not spelled out again
    EXPECT_EQ(kst::decompress(CompressionAlgorithm::LZ4, *packed), input);
}

TEST(UtilCodecLZ4, MalformedStreamsFail)
{
    // Both inputs span two blocks (65536 + 34464 and 65536 + 4464), so damage can be placed in the
    // first block, in the second, or at the seam between them. The assertions below confirm that
    // layout before offsets are taken from it.
    const auto compressed = *kst::compress(CompressionAlgorithm::LZ4, Repetitive(100000));
    const auto stored = *kst::compress(CompressionAlgorithm::LZ4, RandomBytes(70000, 5));
    const auto cBlocks = ParseFraming(compressed);
    const auto sBlocks = ParseFraming(stored);
    ASSERT_EQ(cBlocks.size(), 3u);
    ASSERT_EQ(sBlocks.size(), 3u);
    ASSERT_EQ(cBlocks[0].tag, "bv41");
    ASSERT_EQ(sBlocks[0].tag, "bv4-");
    // The end of the first payload is where the next tag starts. Cutting there leaves complete
    // blocks, and retagging there changes the second block alone.
    const std::size_t cSecond = cBlocks[0].payload + cBlocks[0].encoded; // start of block 2
    const std::size_t sSecond = sBlocks[0].payload + sBlocks[0].encoded;

    // Removes the 4-byte end tag, leaving a stream whose blocks are intact but which never says
    // that it is complete.
    const auto withoutEnd = [](Bytes b) {
        b.resize(b.size() - 4);
        return b;
    };
    const auto truncated = [](const Bytes& b, std::size_t size) {
        return Bytes(b.begin(), b.begin() + std::ptrdiff_t(size));
    };
    // Overwrites one little-endian size in a copy. In the first header offset 4 holds the decoded
    // size, and offset 8 holds the encoded size if the block is compressed.
    const auto patched = [](Bytes b, std::size_t pos, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[pos + i] = std::byte(v >> (8 * i));
        return b;
    };
    // tag must have four characters, as memcpy takes that many.
    const auto retagged = [](Bytes b, std::size_t pos, std::string_view tag) {
        std::memcpy(b.data() + pos, tag.data(), 4);
        return b;
    };
    // A lone block whose first sequence copies from 65535 bytes before the output's start.
    Bytes badOffset = ToBytes("bv41");
    // The header claims 19 decoded and 8 encoded bytes, and eight bytes follow, so the encoded
    // size agrees with the payload. Token 0x10 means one literal, 'a', followed by a match of the
    // minimum length 4; FF FF is the match distance 65535, while only one byte has been written so
    // far.
    PutLE32(badOffset, 19);
    PutLE32(badOffset, 8);
    for (const int v : std::initializer_list<int>{0x10, 'a', 0xFF, 0xFF, 0x00, 'b', 'c', 'd'})
        badOffset.push_back(std::byte(v));
    badOffset = Concat({badOffset, ToBytes("bv4$")});

    // The two mixed rows join halves that are valid by themselves, because a stream may not switch
    // between stored and compressed blocks. The header rows cut inside the size fields: 7 bytes
    // leave the tag and three of eight size bytes, 6 leave the tag and two of four. The rows with
    // a declared size one too large or too small show that a block must decode to exactly the size
    // it states.
    const struct
    {
        const char* name;
        Bytes input;
    } rows[] = {
        {"empty", {}},
        {"three bytes", ToBytes("bv4")},
        {"unknown first tag", retagged(compressed, 0, "bv42")},
        {"unknown tag later", retagged(compressed, cSecond, "bv4x")},
        {"stored block after compressed",
         Concat({truncated(compressed, cSecond),
                 Bytes(stored.begin() + std::ptrdiff_t(sSecond), stored.end())})},
        {"compressed block after stored",
         Concat({truncated(stored, sSecond),
                 Bytes(compressed.begin() + std::ptrdiff_t(cSecond), compressed.end())})},
        {"compressed without end tag", withoutEnd(compressed)},
        {"stored without end tag", withoutEnd(stored)},
        {"truncated compressed header", truncated(compressed, cSecond + 7)},
        {"truncated stored header", truncated(stored, sSecond + 6)},
        {"truncated compressed block", truncated(compressed, cBlocks[1].payload + 5)},
        {"truncated stored block", truncated(stored, sBlocks[1].payload + 5)},
        {"encoded size beyond input", patched(compressed, 8, 0x7FFFFFFF)},
        {"stored size beyond input", patched(stored, 4, sBlocks[0].decoded + 10)},
        {"declared size too large", patched(compressed, 4, cBlocks[0].decoded + 1)},
        {"declared size too small", patched(compressed, 4, cBlocks[0].decoded - 1)},
        {"back reference before the start", badOffset},
    };
    for (const auto& row : rows)
        EXPECT_FALSE(kst::decompress(CompressionAlgorithm::LZ4, row.input)) << row.name;

    // Bytes after the end tag are ignored.
    EXPECT_EQ(kst::decompress(CompressionAlgorithm::LZ4, Concat({compressed, ToBytes("junk")})),
              Repetitive(100000));
}

TEST(UtilCodecLZ4, StreamsDecodingTo100MiBFailBeforeAllocating)
{
    // A self-contained block of 64 KiB zeros repeated 1601 times declares 104923136 bytes.
    const auto one = *kst::compress(CompressionAlgorithm::LZ4, Bytes(65536));
    // Dropping the end tag leaves a bare block that can be repeated. It is the first block of its
    // own stream, so it refers to nothing before it and each copy decodes alike.
    const Bytes block(one.begin(), one.end() - 4);
    Bytes bomb;
    for (int i = 0; i < 1601; ++i)
        bomb.insert(bomb.end(), block.begin(), block.end());
    // 1600 blocks would be exactly 100 MiB (104857600 bytes), so 1601 lie one block above that and
    // 1599, tried below, one block under it.
    bomb = Concat({bomb, ToBytes("bv4$")});
    EXPECT_FALSE(kst::decompress(CompressionAlgorithm::LZ4, bomb));

    // 1599 copies (104792064 bytes, just below the cap) decode.
    bomb.erase(bomb.begin(), bomb.begin() + 2 * std::ptrdiff_t(block.size()));
    // The two copies were erased from the front, so the end tag is still in place and the stream
    // is complete.
    const auto decoded = kst::decompress(CompressionAlgorithm::LZ4, bomb);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->size(), 1599u * 65536u);
}

TEST(UtilCodecLZ4, SingleBlockFunctions)
{
    // This format has no tags: a 4-byte decoded length is followed by one LZ4 block.
    const auto input = AsBytes(FilmLikeLUT(9));
    const auto packed = kst::CompressLZ4Safe(input);
    ASSERT_TRUE(packed);
    EXPECT_EQ(LE32(*packed, 0), input.size()); // little-endian length prefix
    EXPECT_EQ(kst::DecompressLZ4Safe(*packed), input);
    // Empty input also survives the round trip, giving an empty buffer and not a failure.
    EXPECT_EQ(kst::DecompressLZ4Safe(*kst::CompressLZ4Safe(Bytes{})), Bytes{});

    // Rewrites only the length prefix; the block behind it stays valid, so a refusal can come only
    // from the claimed length.
    const auto withLength = [&](std::uint32_t length) {
        Bytes b = *packed;
        for (int i = 0; i < 4; ++i)
            b[i] = std::byte(length >> (8 * i));
        return b;
    };
    Bytes corrupt = *packed;
    // Half the bytes are removed from the end. The prefix still promises the full length, which
    // the shortened block cannot deliver.
    corrupt.resize(corrupt.size() / 2);
    EXPECT_FALSE(kst::DecompressLZ4Safe(ToBytes("abc")));
    EXPECT_FALSE(kst::DecompressLZ4Safe(corrupt));
    // With one byte less the block has more output than the prefix allows, and with one byte more
    // it ends early. Both are refused, so the prefix must match exactly.
    EXPECT_FALSE(kst::DecompressLZ4Safe(withLength(std::uint32_t(input.size()) - 1)));
    EXPECT_FALSE(kst::DecompressLZ4Safe(withLength(std::uint32_t(input.size()) + 1)));
    EXPECT_FALSE(kst::DecompressLZ4Safe(withLength(0xFFFFFFFFu))); // no 4 GiB allocation
}

// ---------------------------------------------------------------------------------------------
// .xz

#ifdef TW_XZ_EXECUTABLE
constexpr const char* kXz = TW_XZ_EXECUTABLE;
#else
// A null path makes the tests that need the command skip themselves instead of failing.
constexpr const char* kXz = nullptr;
#endif

TEST(UtilCodecXz, OurStreamsDecodeWithTheXzToolAndCarrySha256)
{
    if (!kXz)
        GTEST_SKIP() << "xz command not found at configure time";
    TempDir scratch;
    const auto input = AsBytes(FilmLikeLUT(17));
    const auto packed = kst::compress(CompressionAlgorithm::LZMA, input);
    ASSERT_TRUE(packed);
    // The file must be written before the command lines below run, and scratch has to outlive
    // them.
    WriteFile(scratch.path() / "lut.xz", *packed);

    int status = 0;
    // Decoding with a separate program shows that the output is a regular .xz file, which a round
    // trip through kst alone could not prove.
    const std::string decoded = RunCommand(std::string("'") + kXz + "' -dc " +
                                        Quote(scratch.path() / "lut.xz"), status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(ToBytes(decoded), input);

    const std::string listing = RunCommand(std::string("'") + kXz + "' -lvv " +
                                        Quote(scratch.path() / "lut.xz"), status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(listing.find("SHA-256"), std::string::npos) << listing;
    // The dictionary size is all that this checks of the preset; preset 6 uses 8 MiB as well and
    // would pass too.
    EXPECT_NE(listing.find("--lzma2=dict=8MiB"), std::string::npos) << listing; // preset 5
}

TEST(UtilCodecXz, StreamsOfTheXzToolDecode)
{
    if (!kXz)
        GTEST_SKIP() << "xz command not found at configure time";
    TempDir scratch;
    const auto lut = AsBytes(FilmLikeLUT(17));
    const auto other = RandomBytes(5000, 6);
    WriteFile(scratch.path() / "lut", lut);
    WriteFile(scratch.path() / "other", other);

    int status = 0;
    // With -c the tool writes to standard output and leaves the input file alone. The lambda
    // stores the exit status in the shared status variable, so it has to be checked before the
    // next call replaces it.
    const auto xzOf = [&](const char* options, const char* name) {
        const std::string out = RunCommand(std::string("'") + kXz + "' " + options + " -c " +
                                        Quote(scratch.path() / name), status);
        EXPECT_EQ(status, 0) << options;
        return ToBytes(out);
    };
    const Bytes standard = xzOf("--check=sha256 -5", "lut");
    // This stream differs from kst's own in its check type and its much larger dictionary, so
    // decoding must follow what the stream declares and not the settings of the encoder.
    const Bytes crc = xzOf("--check=crc64 -9e", "lut");
    const Bytes second = xzOf("--check=sha256 -1", "other");

    // The last case below places eight zero bytes, two padding units of four, between two streams.
    // Decoding has to go on past the first stream's end and append the second one's data.
    EXPECT_EQ(kst::decompress(CompressionAlgorithm::LZMA, standard), lut);
    EXPECT_EQ(kst::decompress(CompressionAlgorithm::LZMA, crc), lut);
    // Concatenated streams and stream padding, as `xz -dc` reads them.
    EXPECT_EQ(kst::decompress(CompressionAlgorithm::LZMA,
                              Concat({standard, Bytes(8), second})),
              Concat({lut, other}));
}

TEST(UtilCodecXz, MalformedStreamsFail)
{
    const auto input = AsBytes(FilmLikeLUT(9));
    const Bytes good = *kst::compress(CompressionAlgorithm::LZMA, input);
    // Confirms that the undamaged stream decodes, so that the failures below are due to the
    // damage.
    ASSERT_EQ(kst::decompress(CompressionAlgorithm::LZMA, good), input);

    // Flips a single bit at pos in a fresh copy, leaving good intact for the other rows.
    const auto flipped = [&](std::size_t pos) {
        Bytes b = good;
        b[pos] ^= std::byte{0x40};
        return b;
    };
    // The 12 bytes of the header-only row are exactly an .xz stream header. The footer takes the
    // last 12 bytes, so the byte 40 from the end lies before it. Three zero bytes are bad padding
    // because only multiples of four count. Unlike the LZ4 framing, garbage after the end is an
    // error here.
    const struct
    {
        const char* name;
        Bytes input;
    } rows[] = {
        {"empty", {}},
        {"not xz", ToBytes("this is not an xz stream at all")},
        {"header only", Bytes(good.begin(), good.begin() + 12)},
        {"truncated by one byte", Bytes(good.begin(), good.end() - 1)},
        {"truncated in the middle", Bytes(good.begin(), good.begin() + std::ptrdiff_t(good.size() / 2))},
        {"payload byte flipped", flipped(good.size() / 2)},
        {"check or index byte flipped", flipped(good.size() - 40)},
        {"trailing garbage", Concat({good, ToBytes("junk")})},
        {"bad padding", Concat({good, Bytes(3)})},
    };
    for (const auto& row : rows)
        EXPECT_FALSE(kst::decompress(CompressionAlgorithm::LZMA, row.input)) << row.name;
}

TEST(UtilCodecXz, EncoderOutputMustFitFourTimesTheInput)
{
    // Four random bytes: 16 bytes is below the floor, so the 200-byte buffer applies and fits.
    EXPECT_TRUE(kst::compress(CompressionAlgorithm::LZMA, RandomBytes(4, 8)));
    // Four times an empty input is 0 bytes, yet even an empty .xz stream has a header and a
    // footer, so this succeeds only because of the floor.
    EXPECT_TRUE(kst::compress(CompressionAlgorithm::LZMA, Bytes{}));
}

// Input of 1 MiB: buffers 1, 2, ... 64 MiB are tried (128 MiB is over the limit).
TEST(UtilCodecXz, DecodedSizeLimitFollowsTheBufferDoublings)
{
    // 1 MiB doubled six times is 64 MiB, so this stream exactly fills the largest buffer. One more
    // stream holding a single byte is then enough to go over the limit.
    const Bytes exact = XzZeros(64 * MiB);
    const Bytes oneByte = XzZeros(1);

    // Zeros compress to far less than 1 MiB, so the padding is what brings the input to the length
    // this calculation starts from.
    const auto atLimit = kst::decompress(CompressionAlgorithm::LZMA, PadTo(exact, MiB));
    ASSERT_TRUE(atLimit);
    EXPECT_EQ(atLimit->size(), 64 * MiB);
    EXPECT_FALSE(kst::decompress(CompressionAlgorithm::LZMA, PadTo(Concat({exact, oneByte}), MiB)));
    // A short stream has to decode as well, although its output is many times longer than its
    // input.
    EXPECT_TRUE(kst::decompress(CompressionAlgorithm::LZMA, XzZeros(1000)));
}

// ---------------------------------------------------------------------------------------------
// Raw deflate

TEST(UtilCodecZlib, InteroperatesWithZlibRawDeflate)
{
    const auto lut = AsBytes(FilmLikeLUT(17));
    const auto ours = kst::compress(CompressionAlgorithm::Zlib, lut);
    ASSERT_TRUE(ours);
    // Same library and parameters (level 9, window -15, memory level 8): the same bytes.
    EXPECT_EQ(*ours, RawDeflate(lut, 9));
    // The opposite direction: plain zlib must be able to read what kst wrote.
    EXPECT_EQ(RawInflate(*ours, lut.size()), lut);

    for (const int level : {1, 6, 9}) {
        EXPECT_EQ(kst::decompress(CompressionAlgorithm::Zlib, RawDeflate(lut, level)), lut) << level;
    }
    // The flush leaves a block that is not marked as final at the end of the data. Decoding must
    // carry on until the final block instead of stopping at the first boundary.
    EXPECT_EQ(kst::decompress(CompressionAlgorithm::Zlib, RawDeflate(lut, 6, 1)), lut);
}

TEST(UtilCodecZlib, CompressionNeedsRoomInTwiceTheInput)
{
    // Even an empty raw deflate stream needs 10 bits, a 3-bit block header and a 7-bit end code,
    // so 2 bytes for a room of 0. One zero byte adds 8 bits, and the 18 bits take 3 bytes where
    // only 2 are allowed.
    EXPECT_FALSE(kst::compress(CompressionAlgorithm::Zlib, Bytes{}));
    EXPECT_FALSE(kst::compress(CompressionAlgorithm::Zlib, Bytes(1)));
    const auto same = kst::compress(CompressionAlgorithm::Zlib, Bytes(1000, std::byte{7}));
    ASSERT_TRUE(same);
    // A deflate match covers up to 258 bytes, so one literal and a handful of matches describe all
    // 1000 bytes.
    EXPECT_LT(same->size(), 20u);
}

TEST(UtilCodecZlib, MalformedStreamsFail)
{
    const auto input = RandomBytes(3000, 9);
    // The second copy lies 3000 bytes after the first, well inside the 32 KiB window, so the
    // stream contains long matches besides data that barely compresses.
    const Bytes good = RawDeflate(Concat({input, input}), 9);
    Bytes corrupt = good;
    corrupt[good.size() / 2] ^= std::byte{0xFF};
    // The lowest bit of 0x07 marks the final block and the next two bits give block type 3, which
    // deflate reserves.
    const Bytes invalidType = {std::byte{0x07}, std::byte{0}, std::byte{0}, std::byte{0}};
    // Read as raw deflate, 0x78 starts with a stored block that is not final. The next two bytes
    // become its length, and the input ends in the middle of the length's complement, so decoding
    // fails.
    const Bytes zlibHeader = {std::byte{0x78}, std::byte{0x9C}, std::byte{0x03}, std::byte{0x00}};

    const struct
    {
        const char* name;
        Bytes input;
        bool ok;
    } rows[] = {
        {"empty", {}, false},
        {"truncated", Bytes(good.begin(), good.end() - 3), false},
        {"reserved block type", invalidType, false},
        {"zlib header instead of raw", zlibHeader, false},
        {"trailing bytes ignored", Concat({good, ToBytes("junk")}), true},
    };
    for (const auto& row : rows) {
        const auto result = kst::decompress(CompressionAlgorithm::Zlib, row.input);
        EXPECT_EQ(result.has_value(), row.ok) << row.name;
        // Success alone is not enough for the row with trailing bytes; the output must equal the
        // original data with nothing added from the junk.
        if (row.ok && result) {
            EXPECT_EQ(*result, Concat({input, input}));
        }
    }
    const auto corrupted = kst::decompress(CompressionAlgorithm::Zlib, corrupt);
    // Either outcome passes: an error, or output that differs from the input. Only returning the
    // correct data from a damaged stream would be wrong.
    EXPECT_TRUE(!corrupted || *corrupted != Concat({input, input})); // deflate has no checksum
}

// Input of 1 MiB: buffers 4, 8, 16, 32, 64 MiB (128 MiB is over the limit), so a 64 MiB result
// decodes and one byte more (like any larger result, 70 MiB say) fails.
TEST(UtilCodecZlib, DecodedSizeLimitFollowsTheBufferDoublings)
{
    // The compressed zeros are much shorter than 1 MiB, so resize extends the stream and does not
    // cut it. The first buffer is four times the input, 4 MiB, and four doublings reach 64 MiB.
    const auto padded = [](Bytes stream) {
        stream.resize(MiB, std::byte{0xAB}); // after the final block: ignored
        return stream;
    };
    const auto atLimit = kst::decompress(CompressionAlgorithm::Zlib, padded(DeflatedZeros(64 * MiB, 9)));
    ASSERT_TRUE(atLimit);
    EXPECT_EQ(atLimit->size(), 64 * MiB);
    EXPECT_FALSE(kst::decompress(CompressionAlgorithm::Zlib, padded(DeflatedZeros(64 * MiB + 1, 9))));
    // The first buffer alone may not reach 100 MiB: 25 MiB of input fails at once.
    EXPECT_FALSE(kst::decompress(CompressionAlgorithm::Zlib, Bytes(25 * MiB + 1)));
}

// ---------------------------------------------------------------------------------------------
// Bombs: decoding stops at the limit and memory stays bounded.

long MaxRssMiB()
{
    // ru_maxrss is a high-water mark for the whole life of the process. It does not drop when
    // memory is freed, so a reading is meaningful only in a new process or as a difference between
    // two readings.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024; // KiB on Linux
}

#ifdef TINTWELL_SANITIZE_BUILD
constexpr long kRssBudgetMiB = 1024; // shadow memory and the allocator's quarantine
#else
// Far below the 1 GiB that the xz bomb expands to. The 128 MiB of the zlib bomb could stay within
// this budget, so the test also requires both calls to fail.
constexpr long kRssBudgetMiB = 320;
#endif

TEST(UtilCodecDeathTest, SmallBombsFailWithBoundedMemory)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe"); // a fresh process: its peak RSS is ours
    // The statement runs in the child process. Its verdict comes back as the exit code, and the
    // text on stderr must match the pattern as well. The bombs are built in the child too and
    // count towards its peak, which is why the zeros are fed piecewise and never held as a whole.
    EXPECT_EXIT(
        {
            // 1 GiB of zeros in 64 concatenated xz streams (about 160 KB).
            const Bytes piece = XzZeros(16 * MiB);
            Bytes xzBomb;
            for (int i = 0; i < 64; ++i)
                xzBomb.insert(xzBomb.end(), piece.begin(), piece.end());
            // 128 MiB of zeros in one raw deflate stream (about 130 KB).
            const Bytes zlibBomb = DeflatedZeros(128 * MiB, 9);

            const bool xzFailed = !kst::decompress(CompressionAlgorithm::LZMA, xzBomb);
            const bool zlibFailed = !kst::decompress(CompressionAlgorithm::Zlib, zlibBomb);
            const long peak = MaxRssMiB();
            std::fprintf(stderr, "xz %s, zlib %s, peak %ld MiB\n", xzFailed ? "failed" : "decoded",
                         zlibFailed ? "failed" : "decoded", peak);
            std::exit(xzFailed && zlibFailed && peak < kRssBudgetMiB ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "xz failed, zlib failed, peak [0-9]+ MiB");
}

// No LZ4 block decodes to more than 255 bytes per encoded byte: one encoded byte claiming 100 MB
// is refused before the output is allocated. Run in a fresh process, whose peak RSS is ours.
[[noreturn]] void ExitWithLZ4ClaimVerdict()
{
    // Taken before anything is decoded, so the process's own start-up memory does not count as
    // growth.
    const long before = MaxRssMiB();
    // The size bytes F0 FF FF 05 are 0x05FFFFF0, or 100663280, which is below 100 MiB. The cap on
    // the total therefore does not refuse the block; the ratio does, since one encoded byte can
    // stand for at most 255.
    const Bytes framed = Concat({ToBytes("bv41"),
                                 Bytes{std::byte{0xF0}, std::byte{0xFF}, std::byte{0xFF}, std::byte{0x05},
                                       std::byte{1}, std::byte{0}, std::byte{0}, std::byte{0}, std::byte{0}},
                                 ToBytes("bv4$")});
    // The same claim in the single-block format: the prefix 0x05FFFFFF promises 100663295 bytes
    // and one byte of data follows.
    const Bytes single{std::byte{0xFF}, std::byte{0xFF}, std::byte{0xFF}, std::byte{0x05}, std::byte{0}};
    bool refused = true;
    for (int i = 0; i < 4; ++i) {
        // Once one call has decoded successfully, refused stays false and the && skips the
        // remaining calls.
        refused = refused && !kst::decompress(CompressionAlgorithm::LZ4, framed);
        refused = refused && !kst::DecompressLZ4Safe(single);
    }
    // Real streams come close to the ratio and still decode.
    const Bytes zeros(std::size_t(1) << 20);
    // An optional without a value compares unequal to zeros, so a failed decode makes decodes
    // false without being dereferenced.
    const bool decodes =
        kst::decompress(CompressionAlgorithm::LZ4, *kst::compress(CompressionAlgorithm::LZ4, zeros)) == zeros &&
        kst::DecompressLZ4Safe(*kst::CompressLZ4Safe(zeros)) == zeros;
    // The claimed size is about 96 MiB, twice the 48 MiB allowed below, so filling even one such
    // buffer would fail the test.
    const long grown = MaxRssMiB() - before;
    std::fprintf(stderr, "refused %d, decodes %d, grown %ld MiB\n", int(refused), int(decodes), grown);
    std::exit(refused && decodes && grown < 48 ? 0 : 1);
}

TEST(UtilCodecDeathTest, LZ4SizeClaimsBeyondTheEncodedBytesAllocateNothing)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(ExitWithLZ4ClaimVerdict(), ::testing::ExitedWithCode(0), "refused 1, decodes 1, grown [0-9]+ MiB");
}

// An .xz stream's index is read for a sizing hint, and the index decoder reserves room for as
// many blocks as the index declares when it stores the first one: 36 bytes declaring 12 million
// blocks once reserved 200 MB per call. In a fresh process, the growth of the heap (all of it
// kept in the heap proper and never given back, so the figure is the peak; a plain build never
// touches the reservation, so resident memory would not show it) or of the resident memory (the
// sanitizer's allocator keeps the heap to itself but touches its bookkeeping for what it hands
// out) tells what was reserved.
[[noreturn]] void ExitWithXzIndexVerdict()
{
    // With no mmap regions allowed, large requests are served from the heap as well, and the trim
    // threshold keeps freed memory there. Both must be set before the measured calls, or a big
    // reservation could come and go without showing in arena.
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max());
    Bytes stream(12); // header: not read by the hint
    Bytes index{std::byte{0}};  // index indicator, then the block count
    // Writes the count in groups of seven bits, lowest first, with the top bit set on each byte
    // except the last. 12000000 becomes 80 B6 DC 05.
    for (std::uint64_t count = 12000000; ; count >>= 7) {
        index.push_back(std::byte(count >= 0x80 ? (count & 0x7F) | 0x80 : count));
        if (count < 0x80)
            break;
    }
    index.insert(index.end(), {std::byte{0x10}, std::byte{0x10}}); // one well-formed block record
    // Indicator, count and record make 7 bytes. They are rounded up to 8, and 4 more for the CRC
    // field give 12; with header and footer of 12 bytes each the stream has 36.
    index.resize((index.size() + 3) / 4 * 4 + 4);                   // padding and a CRC field
    stream.insert(stream.end(), index.begin(), index.end());
    lzma_stream_flags flags{};
    flags.check = LZMA_CHECK_CRC32;
    // Tells a reader how far before the footer the index begins, which is how the index is found
    // from the end of the stream.
    flags.backward_size = index.size();
    std::uint8_t footer[LZMA_STREAM_HEADER_SIZE];
    // Exit code 2 separates a fixture that could not be built from a failed verdict, which gives
    // 1.
    if (lzma_stream_footer_encode(&flags, footer) != LZMA_OK)
        std::exit(2);
    stream.insert(stream.end(), reinterpret_cast<std::byte*>(footer), reinterpret_cast<std::byte*>(footer) + sizeof footer);

    // arena counts the bytes the heap has obtained from the system, here in MiB. Both starting
    // values are read after the stream is built, so its own memory is not counted.
    const long heapBefore = long(mallinfo2().arena >> 20);
    const long rssBefore = MaxRssMiB();
    bool refused = true;
    for (int i = 0; i < 4; ++i)
        refused = refused && !kst::decompress(CompressionAlgorithm::LZMA, stream);
    // Takes the larger of the two figures, as each build type shows a reservation in only one of
    // them.
    const long grown = std::max(long(mallinfo2().arena >> 20) - heapBefore, MaxRssMiB() - rssBefore);
    std::fprintf(stderr, "refused %d, grown %ld MiB\n", int(refused), grown);
    std::exit(refused && grown < 16 ? 0 : 1);
}

TEST(UtilCodecDeathTest, XzIndexDeclaringMillionsOfBlocksReservesNothing)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(ExitWithXzIndexVerdict(), ::testing::ExitedWithCode(0), "refused 1, grown [0-9]+ MiB");
}

} // namespace
