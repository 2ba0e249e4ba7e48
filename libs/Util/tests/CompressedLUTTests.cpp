/*
 * Checks that a D01CompressedLUT converts between float triples and compressed bytes without loss,
 * and what it holds after a conversion fails. A typical test fills an object through Payload,
 * encodes it with processUncompressedData, then decodes the bytes with processCompressedData or
 * changes their codec with recompress. Decoding needs compressed bytes, a codec and non-zero
 * dimensions and size to be set first. Incomplete input is refused without a log line, while bytes
 * that cannot be decoded give one error line.
 */
#include "TestSupport.h"

#include "Util/CompressedLUT.h"

#include <cstring>

namespace {

using kst::CompressionAlgorithm;
using kst::D01CompressedLUT;
using kst::test::AsBytes;
using kst::test::FilmLikeLUT;
using kst::test::LogCapture;

// The table holds points cubed triples, so 5 gives 125 entries. Nothing is compressed yet; the
// caller runs processUncompressedData for that.
D01CompressedLUT Payload(std::optional<CompressionAlgorithm> algorithm, int points = 33)
{
    D01CompressedLUT lut;
    lut.values = FilmLikeLUT(points);
    lut.dimensions = 3;
    lut.size = points;
    lut.algorithm = algorithm;
    return lut;
}

TEST(UtilCompressedLUT, EveryCodecRoundTripsA33PointTable)
{
    for (const auto algorithm :
         {CompressionAlgorithm::LZ4, CompressionAlgorithm::LZMA, CompressionAlgorithm::Zlib}) {
        SCOPED_TRACE(int(algorithm));
        D01CompressedLUT written = Payload(algorithm);
        ASSERT_TRUE(written.processUncompressedData());
        ASSERT_FALSE(written.compressed.empty());

        D01CompressedLUT read;
        read.compressed = written.compressed;
        read.dimensions = 3;
        read.size = 33;
        read.algorithm = algorithm;
        ASSERT_TRUE(read.processCompressedData());
        // 33 * 33 * 33 entries, each of three 4-byte floats.
        EXPECT_EQ(read.values.size(), 35937u); // 431244 decoded bytes
        EXPECT_EQ(read.values, written.values);
        EXPECT_EQ(read, written);
    }
}

TEST(UtilCompressedLUT, DecodedBytesAreLittleEndianFloatTriples)
{
    D01CompressedLUT lut;
    lut.values = {{1.0f, -2.0f, 0.5f}};
    lut.dimensions = 1;
    lut.size = 1;
    lut.algorithm = CompressionAlgorithm::LZ4;
    ASSERT_TRUE(lut.processUncompressedData());
    const auto raw = kst::decompress(CompressionAlgorithm::LZ4, lut.compressed);
    ASSERT_TRUE(raw);
    const std::vector<std::byte> expected = {
        std::byte{0x00}, std::byte{0x00}, std::byte{0x80}, std::byte{0x3F},  // 1.0f
        std::byte{0x00}, std::byte{0x00}, std::byte{0x00}, std::byte{0xC0},  // -2.0f
        std::byte{0x00}, std::byte{0x00}, std::byte{0x00}, std::byte{0x3F}}; // 0.5f
    EXPECT_EQ(*raw, expected);
}

TEST(UtilCompressedLUT, UnusablePayloadsAreRefusedSilently)
{
    D01CompressedLUT good = Payload(CompressionAlgorithm::LZ4, 5);
    ASSERT_TRUE(good.processUncompressedData());
    // With the values gone, any entries found in a copy later can only have come from decoding.
    good.values.clear();

    // Each row spoils one field of a good payload, so a refusal can be traced to that field alone.
    const struct
    {
        const char* name;
        void (*spoil)(D01CompressedLUT&);
    } rows[] = {
        {"no compressed bytes", [](D01CompressedLUT& l) { l.compressed.clear(); }},
        {"no codec", [](D01CompressedLUT& l) { l.algorithm.reset(); }},
        {"no dimensions", [](D01CompressedLUT& l) { l.dimensions = 0; }},
        {"size 0", [](D01CompressedLUT& l) { l.size = 0; }},
    };
    LogCapture capture;
    for (const auto& row : rows) {
        D01CompressedLUT lut = good;
        row.spoil(lut);
        EXPECT_FALSE(lut.processCompressedData()) << row.name;
        EXPECT_TRUE(lut.values.empty()) << row.name;

        // The encoder gets the same spoiled field but keeps its 125 values, so it is refused for
        // that field and not for lack of input.
        D01CompressedLUT encode = Payload(good.algorithm, 5);
        encode.dimensions = lut.dimensions;
        encode.size = lut.size;
        encode.algorithm = lut.algorithm;
        if (lut.compressed.empty())
            encode.values.clear(); // the encoder's counterpart: nothing to encode
        EXPECT_FALSE(encode.processUncompressedData()) << row.name;
        EXPECT_TRUE(encode.compressed.empty()) << row.name;
    }
    EXPECT_EQ(capture.text(), "");

    // Neither size nor dimensions are checked against the entry count.
    D01CompressedLUT odd = good;
    // Zero was refused above, yet a negative size passes: the 125 entries follow from the 1500
    // decoded bytes at 12 bytes per triple.
    odd.size = -5;
    EXPECT_TRUE(odd.processCompressedData());
    EXPECT_EQ(odd.values.size(), 125u);
}

TEST(UtilCompressedLUT, UndecodablePayloadsLogTheirLengthAndKeepValues)
{
    const std::vector<kst::RGBTriple> previous = {{0.1f, 0.2f, 0.3f}};
    D01CompressedLUT thirteen;
    // This compresses correctly, but 13 bytes are one more than a 12-byte triple, so they do not
    // divide into whole entries.
    thirteen.compressed = *kst::compress(CompressionAlgorithm::LZ4, std::vector<std::byte>(13));
    D01CompressedLUT corrupt = Payload(CompressionAlgorithm::Zlib, 5);
    ASSERT_TRUE(corrupt.processUncompressedData());
    corrupt.compressed.resize(corrupt.compressed.size() / 2);

    for (D01CompressedLUT* lut : {&thirteen, &corrupt}) {
        // Known old values show whether a failed decode overwrites them. Dimensions and size are
        // set too, so that the silent refusals do not apply.
        lut->values = previous;
        lut->dimensions = 3;
        lut->size = 5;
        if (!lut->algorithm)
            lut->algorithm = CompressionAlgorithm::LZ4;
        // A new capture in each pass keeps the exact comparison below to one object's message.
        LogCapture capture;
        EXPECT_FALSE(lut->processCompressedData());
        EXPECT_EQ(lut->values, previous);
        EXPECT_EQ(capture.text(), "[error] Unable to decompress data of length " +
                                      std::to_string(lut->compressed.size()) + "\n");
    }
}

TEST(UtilCompressedLUT, RecompressChangesTheCodecAndKeepsTheValues)
{
    D01CompressedLUT lut = Payload(CompressionAlgorithm::LZ4, 17);
    ASSERT_TRUE(lut.processUncompressedData());
    const auto values = lut.values;
    lut.values.clear(); // as read from a file: decoded on demand

    ASSERT_TRUE(lut.recompress(CompressionAlgorithm::LZMA));
    EXPECT_EQ(lut.algorithm, CompressionAlgorithm::LZMA);
    // The decoded result is an optional, so a failed decompression compares unequal here instead
    // of being dereferenced.
    EXPECT_EQ(kst::decompress(CompressionAlgorithm::LZMA, lut.compressed),
              AsBytes(values));
    ASSERT_TRUE(lut.recompress(CompressionAlgorithm::Zlib));
    EXPECT_EQ(kst::decompress(CompressionAlgorithm::Zlib, lut.compressed), AsBytes(values));
    EXPECT_EQ(lut.values, values);
}

TEST(UtilCompressedLUT, FailedRecompressLeavesThePayloadConsistent)
{
    D01CompressedLUT lut = Payload(CompressionAlgorithm::LZ4, 5);
    ASSERT_TRUE(lut.processUncompressedData());
    lut.values.clear();
    lut.compressed.resize(lut.compressed.size() - 4); // no end tag: undecodable
    // Taken after the truncation, so the comparison is with the damaged state and not with the
    // original payload.
    const D01CompressedLUT before = lut;
    LogCapture capture;
    EXPECT_FALSE(lut.recompress(CompressionAlgorithm::Zlib));
    EXPECT_EQ(lut, before); // the codec still names the stored bytes' codec
}

} // namespace
