// Hostile look documents: each gives a clear error or the documented result, never a crash or
// an allocation that grows with what the document claims rather than with its size.

#include "SharedTestSupport.h"

#include "Shared/D01Doc.h"
#include "Util/Base64.h"
#include "Util/Codecs.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>

#include <unistd.h>

using namespace kst;
using kst::test::LogCapture;
using kst::test::TempDir;
using kst::test::writeFile;
namespace fs = std::filesystem;

namespace {

// Success gives a fixed text instead of an exception, so a check for an expected message fails
// with something readable.
std::string error(const std::variant<D01Doc, std::string>& r)
{
    const auto* e = std::get_if<std::string>(&r);
    return e ? *e : "(read succeeded)";
}

std::string docWith(const std::string& body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<d01Doc>" + body + "</d01Doc>\n";
}

// Each member is passed as text and inserted unchecked, so a test can claim sizes and codes that
// disagree with the data.
std::string payloadXml(const std::string& nd, const std::string& s, const std::string& c,
                       const std::string& tw)
{
    return "<XLK3><XL_ND>" + nd + "</XL_ND><XL_S>" + s + "</XL_S><XL_C>" + c + "</XL_C><XL_TW>" + tw +
           "</XL_TW></XLK3>";
}

// Raw deflate of `size` zero bytes, produced chunk by chunk so the test never holds the input.
std::vector<std::byte> deflatedZeros(std::size_t size)
{
    z_stream z{};
    // Negative window bits make zlib write raw deflate data without a header or checksum.
    EXPECT_EQ(deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::vector<unsigned char> zeros(1 << 20, 0);
    std::vector<std::byte> out;
    std::vector<unsigned char> buf(1 << 16);
    std::size_t left = size;
    int flush = Z_NO_FLUSH;
    do {
        const std::size_t n = std::min(left, zeros.size());
        left -= n;
        // Z_FINISH goes with the last chunk only; sent earlier, it would end the stream before all
        // zeros were fed.
        flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        z.next_in = zeros.data();
        z.avail_in = uInt(n);
        // Drains the output until deflate leaves room in the buffer, which shows that it has
        // nothing more to write for this chunk.
        do {
            z.next_out = buf.data();
            z.avail_out = uInt(buf.size());
            deflate(&z, flush);
            const auto* p = reinterpret_cast<const std::byte*>(buf.data());
            // Only the bytes produced in this call are appended, not the whole buffer.
            out.insert(out.end(), p, p + (buf.size() - z.avail_out));
        } while (z.avail_out == 0);
    } while (flush != Z_FINISH);
    deflateEnd(&z);
    return out;
}

} // namespace

TEST(D01DocHostile, OversizedFilesAreRefusedBeforeParsing)
{
    TempDir dir;
    // A sparse file just over the limit: refused from its size, without reading it.
    const fs::path big = dir / "big.d01";
    {
        std::FILE* f = std::fopen(big.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        // The length becomes 268435457 bytes, one more than 256 MiB.
        ASSERT_EQ(::ftruncate(::fileno(f), (off_t(256) << 20) + 1), 0);
        std::fclose(f);
    }
    const std::string e = error(D01Doc::fromFile(big, dir.path(), true));
    EXPECT_NE(e.find("larger than the 256 MiB limit"), std::string::npos) << e;
    EXPECT_NE(e.find(big.string()), std::string::npos) << "names the file: " << e;
}

TEST(D01DocHostile, FiftyMiBNoteReadsAsDocumented)
{
    TempDir dir;
    constexpr std::size_t kNoteSize = std::size_t(50) << 20;
    {
        // Written in chunks: the test itself holds no 50 MiB string.
        std::FILE* f = std::fopen((dir / "note.d01").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("<d01Doc><NOTE>", f);
        const std::string chunk(1 << 20, 'n');
        // Fifty chunks of 1 MiB make up the note, well under the file size limit.
        for (std::size_t i = 0; i < kNoteSize / chunk.size(); ++i)
            std::fwrite(chunk.data(), 1, chunk.size(), f);
        std::fputs("</NOTE></d01Doc>", f);
        std::fclose(f);
    }
    auto r = D01Doc::fromFile(dir / "note.d01", dir.path(), true);
    ASSERT_TRUE(std::holds_alternative<D01Doc>(r)) << error(r);
    EXPECT_EQ(std::get<D01Doc>(r).note.size(), kNoteSize);
}

TEST(D01DocHostile, MarkupFloodsAndDeepNestingAreRefused)
{
    TempDir dir;
    std::string flood;
    // These 300000 elements take only 1.2 MB, so the node count has to stop them, not the file
    // size.
    for (int i = 0; i < 300000; ++i)
        flood += "<a/>";
    writeFile(dir / "flood.d01", docWith(flood));
    EXPECT_NE(error(D01Doc::fromFile(dir / "flood.d01", dir.path(), true)).find("Too many XML nodes"),
              std::string::npos);

    // Attributes run into the same limit as elements. Their names are numbered because a repeated
    // attribute name would be an XML error of its own.
    std::string attrs = "<d01Doc";
    for (int i = 0; i < 300000; ++i)
        attrs += " a" + std::to_string(i) + "=\"\"";
    writeFile(dir / "attrs.d01", attrs + "/>");
    EXPECT_NE(error(D01Doc::fromFile(dir / "attrs.d01", dir.path(), true)).find("Too many XML nodes"),
              std::string::npos);

    // The tags are never closed, yet the expected error is the depth one, so the limit must act on
    // the way down, before the missing end tags are noticed.
    std::string deep;
    for (int i = 0; i < 20000; ++i)
        deep += "<n>";
    writeFile(dir / "deep.d01", docWith(deep));
    EXPECT_EQ(error(D01Doc::fromFile(dir / "deep.d01", dir.path(), true)), "XML_ELEMENT_DEPTH_EXCEEDED");
}

TEST(D01DocHostile, EntityDeclarationsAreNotExpanded)
{
    TempDir dir;
    // Each entity refers ten times to the one before it. With e0 at 10 characters, expanding e9
    // would give 10^10 characters.
    std::string dtd = "<!DOCTYPE d01Doc [\n<!ENTITY e0 \"aaaaaaaaaa\">\n";
    for (int i = 1; i < 10; ++i) {
        dtd += "<!ENTITY e" + std::to_string(i) + " \"";
        for (int k = 0; k < 10; ++k)
            dtd += "&e" + std::to_string(i - 1) + ";";
        dtd += "\">\n";
    }
    dtd += "]>\n";
    writeFile(dir / "lol.d01", "<?xml version=\"1.0\"?>\n" + dtd +
                                   "<d01Doc><NAME>&e9;</NAME><NOTE>&amp;&#x41;</NOTE></d01Doc>\n");
    auto r = D01Doc::fromFile(dir / "lol.d01", dir.path(), true);
    ASSERT_TRUE(std::holds_alternative<D01Doc>(r)) << error(r);
    EXPECT_EQ(std::get<D01Doc>(r).name, "&e9;") << "declared entities stay as written";
    EXPECT_EQ(std::get<D01Doc>(r).note, "&A") << "predefined and numeric references are decoded";
}

TEST(D01DocHostile, PayloadClaimsAreNotTrusted)
{
    TempDir dir;
    const std::vector<RGBTriple> two{{0, 0, 0}, {1, 1, 1}};
    const std::string tw = base64encode(kst::test::StoredLZ4Frame(two));

    // XL_S of 100000 with two entries: accepted as documented; nothing is sized from XL_S.
    writeFile(dir / "s.d01", docWith(payloadXml("3", "100000", "1", tw)));
    auto r = D01Doc::fromFile(dir / "s.d01", dir.path(), false);
    ASSERT_TRUE(std::holds_alternative<D01Doc>(r)) << error(r);
    auto& lut = std::get<D01Doc>(r).compressedLUT();
    ASSERT_TRUE(lut.has_value());
    // The claimed size is kept as read, while the values hold just the two triples that were
    // really stored.
    EXPECT_EQ(lut->size, 100000);
    EXPECT_EQ(lut->values.size(), 2u);

    // A raw deflate bomb (101 MiB of zeros in about 100 KiB) and an LZ4 framing that declares
    // more than 100 MiB in repeated small blocks: both stay empty, the document still reads.
    const std::vector<std::byte> bomb = deflatedZeros(std::size_t(101) << 20);
    // The compressed form is small, so only a limit on the decompressed size can stop it.
    ASSERT_LT(bomb.size(), std::size_t(1) << 20);
    std::vector<std::byte> block = *compress(CompressionAlgorithm::LZ4, std::vector<std::byte>(65536));
    block.resize(block.size() - 4); // drop "bv4$": one "bv41" block of 64 KiB
    std::vector<std::byte> lz4;
    // 1600 blocks would be exactly 100 MiB, so 1601 is the first count above it.
    for (int i = 0; i < 1601; ++i) // 1601 * 64 KiB > 100 MiB
        lz4.insert(lz4.end(), block.begin(), block.end());
    // The end marker cut from the single block is put back once, after the last repeat.
    kst::test::AppendText(lz4, "bv4$");

    const std::pair<const char*, std::vector<std::byte>> bombs[] = {{"4", bomb}, {"1", lz4}};
    for (const auto& [code, data] : bombs) {
        SCOPED_TRACE(code);
        writeFile(dir / "bomb.d01", docWith("<NAME>still here</NAME>" +
                                            payloadXml("3", "65", code, base64encode(data))));
        LogCapture log;
        // Eager read, so decompression is attempted now and its failure must not fail the
        // document.
        auto eager = D01Doc::fromFile(dir / "bomb.d01", dir.path(), false);
        ASSERT_TRUE(std::holds_alternative<D01Doc>(eager)) << error(eager);
        EXPECT_EQ(std::get<D01Doc>(eager).name, "still here");
        EXPECT_FALSE(std::get<D01Doc>(eager).compressedLUT().has_value());
        EXPECT_NE(log.text().find("XLK3: LUT isn't ready to process"), std::string::npos);
    }
}

TEST(D01DocHostile, GarbageInPlaceOfBase64)
{
    TempDir dir;
    writeFile(dir / "g.d01", docWith("<XAK2>\x01\xFF not base64 at all ***</XAK2>" +
                                     payloadXml("3", "2", "3", "=====\n\t@@@@")));
    LogCapture log;
    auto r = D01Doc::fromFile(dir / "g.d01", dir.path(), false);
    ASSERT_TRUE(std::holds_alternative<D01Doc>(r)) << error(r);
    // Cover data is set even when its text is not base64, whereas the payload in the same file is
    // left empty.
    EXPECT_TRUE(std::get<D01Doc>(r).albumCoverImageData().has_value());
    EXPECT_FALSE(std::get<D01Doc>(r).compressedLUT().has_value());
}
