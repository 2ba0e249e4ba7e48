// Writes the seed corpora of the fuzz targets: small inputs of every form each reader takes,
// made with the product's own writers where it has them, and the regression inputs too large for
// the fuzzer to reach by mutation. Deterministic: the same build writes the same files (names say
// what each input is).
//
//   make_seeds <fuzz folder>     writes <fuzz folder>/<target>/corpus/<seed> and
//                                <fuzz folder>/<target>/regressions/<input>

#include <Shared/D01Doc.h>
#include <Util/Base64.h>
#include <Util/Codecs.h>
#include <Util/CompressedLUT.h>
#include <lutlib/FileArchive.h>
#include <lutlib/LUTLoader.h>

#include <lodepng.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// main sets this before the first seed function runs; put resolves its paths below it.
fs::path g_root;

// Creates the folders it needs and replaces a file of the same name, so a rerun refreshes these
// seeds and leaves other files in the corpus alone.
void put(const std::string& target, const std::string& name, const std::vector<std::uint8_t>& bytes,
         const char* folder = "corpus")
{
    const fs::path dir = g_root / target / folder;
    fs::create_directories(dir);
    std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + (dir / name).string());
}

void put(const std::string& target, const std::string& name, const std::string& text)
{
    put(target, name, std::vector<std::uint8_t>(text.begin(), text.end()));
}

std::vector<std::uint8_t> bytesOf(const std::vector<std::byte>& b)
{
    return std::vector<std::uint8_t>(reinterpret_cast<const std::uint8_t*>(b.data()),
                                     reinterpret_cast<const std::uint8_t*>(b.data()) + b.size());
}

std::vector<std::byte> asBytes(const std::string& s)
{
    return std::vector<std::byte>(reinterpret_cast<const std::byte*>(s.data()),
                                  reinterpret_cast<const std::byte*>(s.data()) + s.size());
}

// A gentle film-like curve on a lattice (red fastest): values in and slightly outside 0..1.
std::vector<float> lattice(int n)
{
    // Gives n * n * n * 3 floats. n must be at least 2, since n - 1 is the divisor: index 0 maps
    // to -0.02, the last index to 1.03 and, at n = 3, the middle one to 0.505.
    std::vector<float> v;
    for (int b = 0; b < n; ++b)
        for (int g = 0; g < n; ++g)
            for (int r = 0; r < n; ++r)
                for (const int c : {r, g, b})
                    v.push_back(float(c) / float(n - 1) * 1.05f - 0.02f);
    return v;
}

// ---- .cube ----------------------------------------------------------------------------------

std::string cubeText(int n, const std::string& header, const std::string& eol)
{
    // The header goes in as it stands, so it has to carry its own line ends and a size that agrees
    // with n; eol ends the data rows alone. With n = 2 eight rows follow.
    std::string text = header;
    const std::vector<float> v = lattice(n);
    char line[96];
    for (std::size_t i = 0; i < v.size(); i += 3) {
        std::snprintf(line, sizeof line, "%.6f %.6f %.6f", v[i], v[i + 1], v[i + 2]);
        text += line + eol;
    }
    return text;
}

void cubeSeeds()
{
    put("cube_parse", "3d_size2_title_comment.cube",
        cubeText(2, "TITLE \"two\"\n# comment\nLUT_3D_SIZE 2\nDOMAIN_MIN 0 0 0\nDOMAIN_MAX 1 1 1\n\n", "\n"));
    put("cube_parse", "3d_size3_crlf.cube", cubeText(3, "LUT_3D_SIZE 3\r\n", "\r\n"));
    put("cube_parse", "3d_size2_cr_only.cube", cubeText(2, "lut_3d_size 2\r", "\r"));
    put("cube_parse", "1d_size4.cube",
        "LUT_1D_SIZE 4\n0 0 0\n0.25 0.25 0.25\n5.0e-1 5E-1 +0.5\n1,0 1 1\n");
    // Has the eight rows a 3D size of 2 calls for, but some hold fewer or more than three values
    // and one is a lone point.
    put("cube_parse", "3d_exponents_missing_values.cube",
        "LUT_3D_SIZE 2\n1e-3 2E+1 -0\n.\n1\n1 2\n-1 -2 -3\n0 0 0\n0 0 0\n1 1 1 1\n");
    put("cube_parse", "bad_tab_separated.cube", "LUT_3D_SIZE 2\n0\t0\t0\n");
    put("cube_parse", "bad_duplicate_size.cube", "LUT_1D_SIZE 2\nLUT_3D_SIZE 2\n0 0 0\n");
    put("cube_parse", "bad_size_out_of_range.cube", "LUT_3D_SIZE 257\n0 0 0\n");
    put("cube_parse", "bad_short.cube", "LUT_3D_SIZE 2\n0 0 0\n1 1 1\n");
    put("cube_parse", "bad_no_size.cube", "TITLE x\n0 0 0\n");

    // cube_roundtrip: points-per-axis byte, then float bits.
    const auto floats = [](unsigned axisByte, const std::vector<float>& v) {
        // The axis byte is the point count less two: 0 goes with lattice(2), 1 with lattice(3).
        // The floats follow as their in-memory bytes, so NaN, infinities and the sign of zero
        // reach the file unchanged.
        std::vector<std::uint8_t> out{std::uint8_t(axisByte)};
        const auto* p = reinterpret_cast<const std::uint8_t*>(v.data());
        out.insert(out.end(), p, p + v.size() * sizeof(float));
        return out;
    };
    put("cube_roundtrip", "size2_lattice", floats(0, lattice(2)));
    put("cube_roundtrip", "size3_lattice", floats(1, lattice(3)));
    put("cube_roundtrip", "size2_extremes",
        floats(0, {0.0f, -0.0f, 1e-12f, -1e-12f, 3.4e38f, -3.4e38f, 1.17549435e-38f, 123456.789f, 0.1f,
                   std::nanf(""), INFINITY, -INFINITY}));
}

// ---- codecs and base64 ----------------------------------------------------------------------

void codecSeeds()
{
    const std::string text = "LUT payload 0123456789 LUT payload 0123456789 LUT payload";
    // The numbers restart after 97 items, so the text has a period of 669 bytes: ten items of six
    // characters and 87 of seven.
    std::string repetitive;
    for (int i = 0; i < 20000; ++i)
        repetitive += "film" + std::to_string(i % 97) + ",";  // ~140 KiB: three LZ4 chunks
    const std::vector<float> lut = lattice(5);
    const std::vector<std::byte> lutBytes(reinterpret_cast<const std::byte*>(lut.data()),
                                          reinterpret_cast<const std::byte*>(lut.data()) + lut.size() * 4);

    struct Codec {
        kst::CompressionAlgorithm algorithm;
        const char* name;
    };
    for (const Codec c : {Codec{kst::CompressionAlgorithm::LZ4, "lz4"}, Codec{kst::CompressionAlgorithm::LZMA, "xz"},
                          Codec{kst::CompressionAlgorithm::Zlib, "deflate"}}) {
        // First byte of a codec seed. Here it is the enumerator's own value, so renumbering the
        // enumerators changes the seeds; the blocks after this loop write 0 before LZ4 streams and
        // 3 before the output of CompressLZ4Safe by hand.
        const std::uint8_t mode = std::uint8_t(c.algorithm);
        for (const auto& [label, input] : {std::pair<std::string, std::vector<std::byte>>{"text", asBytes(text)},
                                           {"lut5", lutBytes},
                                           {"repetitive", asBytes(repetitive)}}) {
            // An input for which the codec returns nothing gets no seed, and the run goes on.
            if (const auto encoded = kst::compress(c.algorithm, input)) {
                std::vector<std::uint8_t> seed{mode};
                const auto b = bytesOf(*encoded);
                seed.insert(seed.end(), b.begin(), b.end());
                put("codec_decode", std::string(c.name) + "_" + label, seed);
            }
        }
        // The second byte is the repeat count less one, as the names show: 0 for the plain text,
        // 40 for x41 and, further down, 2 for x3.
        std::vector<std::uint8_t> roundtrip{mode, 0};
        roundtrip.insert(roundtrip.end(), text.begin(), text.end());
        put("codec_roundtrip", std::string(c.name) + "_text", roundtrip);
        std::vector<std::uint8_t> many{mode, 40};
        many.insert(many.end(), text.begin(), text.end());
        put("codec_roundtrip", std::string(c.name) + "_text_x41", many);
    }
    // Stored LZ4 blocks, the empty stream, and a mixed (invalid) stream.
    {
        std::vector<std::uint8_t> seed{0};
        const auto b = bytesOf(*kst::compress(kst::CompressionAlgorithm::LZ4, asBytes("0123456789")));
        seed.insert(seed.end(), b.begin(), b.end());
        put("codec_decode", "lz4_stored", seed);
        // The length is given by hand because the text starts with the mode byte 0, where a plain
        // C string would end: one byte for the mode and four for bv4$.
        put("codec_decode", "lz4_empty", std::string("\0bv4$", 5));
        put("codec_decode", "lz4_mixed_invalid",
            std::string("\0bv4-\x02\0\0\0abbv41\x02\0\0\0\x03\0\0\0\x20xybv4$", 31));
    }
    {
        std::vector<std::uint8_t> seed{3};
        const auto b = bytesOf(*kst::CompressLZ4Safe(asBytes(repetitive.substr(0, 2000))));
        seed.insert(seed.end(), b.begin(), b.end());
        put("codec_decode", "lz4safe_repetitive", seed);
        std::vector<std::uint8_t> round{3, 2};
        round.insert(round.end(), text.begin(), text.end());
        put("codec_roundtrip", "lz4safe_text_x3", round);
    }

    put("base64", "lines.txt", kst::base64encode(asBytes(repetitive.substr(0, 200))));
    put("base64", "padding_one.txt", "YWI=");
    put("base64", "padding_two.txt", "YQ==\n");
    put("base64", "spaces_and_junk.txt", "Y W\tJ\nj*!YW==Jj");
    put("base64", "nul_inside.txt", std::string("YWJj\0YWJj", 9));
}

// ---- look documents -------------------------------------------------------------------------

kst::D01CompressedLUT payload(int dimensions, int size, kst::CompressionAlgorithm algorithm)
{
    // Three dimensions take the lattice, size cubed entries; another count gets a flat curve of
    // size entries at 0.5.
    kst::D01CompressedLUT p;
    p.dimensions = dimensions;
    p.size = size;
    p.algorithm = algorithm;
    const std::vector<float> v =
        dimensions == 3 ? lattice(size) : std::vector<float>(std::size_t(size) * 3, 0.5f);
    for (std::size_t i = 0; i < v.size(); i += 3)
        p.values.push_back({v[i], v[i + 1], v[i + 2]});
    // Runs last because it compresses what the fields above hold: values and algorithm have to be
    // in place first.
    if (!p.processUncompressedData())
        throw std::runtime_error("cannot compress a seed payload");
    return p;
}

void lookSeeds()
{
    {
        kst::D01Doc doc;
        doc.uid = "00000000-0000-4000-8000-000000000001";
        put("look_document", "defaults.d01", doc.exportToString());
    }
    {
        kst::D01Doc doc;
        doc.uid = "00000000-0000-4000-8000-000000000002";
        doc.name = "Warm <print> & \"film\"";
        doc.note = "line one\nline two\twith tab";
        doc.host = "seed";
        doc.intent = kst::D01DocIntent::Intent2;
        doc.madeWithTintwell = true;
        doc.setTagsFromTokenString("warm, print");
        doc.setCategoriesFromTokenString("Major");
        doc.favourite = true;
        doc.projectVisibleToOther = false;
        doc.twBlend = 0.75f;
        doc.library = "lib";
        doc.projectOwner = "owner";
        doc.refDataAsString() = "ref";
        doc.setAlbumCoverData(asBytes("\x89PNG tiny"));
        doc.compressedLUT() = payload(3, 2, kst::CompressionAlgorithm::LZ4);
        doc.compressedPreProcessLUT() = payload(1, 4, kst::CompressionAlgorithm::Zlib);
        put("look_document", "everything_lz4_deflate.d01", doc.exportToString());
        // The same document again with its other fields kept: the 3D payload is replaced by 27
        // LZMA entries and the pre-process one is dropped, so this seed holds a single payload.
        doc.compressedLUT() = payload(3, 3, kst::CompressionAlgorithm::LZMA);
        doc.compressedPreProcessLUT().reset();
        put("look_document", "payload_xz_size3.d01", doc.exportToString());
    }
    put("look_document", "minimal.d01", "<d01Doc><NAME>n</NAME><INTENT>3</INTENT></d01Doc>");
    put("look_document", "bad_intent.d01", "<?xml version=\"1.0\"?>\n<d01Doc><INTENT>4</INTENT></d01Doc>\n");
    put("look_document", "payload_missing_nested.d01",
        "<d01Doc><XLK3><XL_ND>3</XL_ND><XL_S>2</XL_S></XLK3></d01Doc>");
    {
        // A 256-point 3D declaration over a payload of 8 entries.
        kst::D01Doc doc;
        doc.uid = "00000000-0000-4000-8000-000000000003";
        kst::D01CompressedLUT p = payload(3, 2, kst::CompressionAlgorithm::LZ4);
        // Altered after payload() has compressed the 8 entries, so only the declaration grows.
        // Asking payload() for 256 points would instead build 256 * 256 * 256 = 16,777,216 real
        // entries.
        p.size = 256;
        doc.compressedLUT() = p;
        put("look_document", "payload_size_mismatch.d01", doc.exportToString());
    }
    put("look_document", "comments_cdata_entities.d01",
        "<?xml version=\"1.0\"?><!-- c --><!DOCTYPE d01Doc><d01Doc a=\"1\"><NAME><![CDATA[x<y]]></NAME>"
        "<NOTE>&amp;&#65;&#x42;</NOTE><XLK3 ><XL_ND>1</XL_ND></XLK3><TAGS> a, b,,c,</TAGS></d01Doc>");
}

// ---- archives -------------------------------------------------------------------------------

// The archive in plain form (the archive target scrambles it): builds with the product's writer,
// then unscrambles the index and every entry.
std::vector<std::uint8_t> plainArchive(const std::vector<std::pair<std::string, std::string>>& entries)
{
    // The file starts with the index length in four bytes, then the index, whose records point at
    // the entries. The index is scrambled as one buffer and each entry as another, so they are
    // undone separately with the builder's key and copied back in place; lengths and offsets stay
    // as written.
    FileArchive builder;
    for (const auto& [name, data] : entries)
        builder.addData(std::vector<char>(data.begin(), data.end()), name);
    // The process number in the name keeps two runs at once from writing the same file.
    const fs::path tmp = fs::temp_directory_path() / ("tw-seed-archive-" + std::to_string(::getpid()));
    if (!builder.writeArchive(tmp.string()))
        throw std::runtime_error("cannot write a seed archive");
    std::ifstream in(tmp, std::ios::binary);
    std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    fs::remove(tmp);

    // Puts the number together byte by byte, lowest first, so the host's byte order does not
    // matter. The four bytes from at must lie within file.
    const auto le32 = [&](std::size_t at) {
        const auto* b = reinterpret_cast<const unsigned char*>(file.data() + at);
        return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24;
    };
    const std::uint32_t length = le32(0);
    std::vector<char> index(file.begin() + 4, file.begin() + 4 + length);
    // Has to come before the loop, which reads offsets and sizes from the plain index.
    dobuf(index, builder.key());
    std::copy(index.begin(), index.end(), file.begin() + 4);
    // A record is 264 bytes: 256, then offset and size in four bytes each, so four entries take
    // 1056. A tail shorter than a record is left as it is.
    for (std::size_t pos = 0; pos + 264 <= index.size(); pos += 264) {
        const auto* b = reinterpret_cast<const unsigned char*>(index.data() + pos + 256);
        // The top byte is widened before its shift: b[3] would otherwise be promoted to int, where
        // a value of 128 or more shifted by 24 does not fit.
        const std::uint32_t offset = b[0] | b[1] << 8 | b[2] << 16 | std::uint32_t(b[3]) << 24;
        const std::uint32_t size = b[4] | b[5] << 8 | b[6] << 16 | std::uint32_t(b[7]) << 24;
        // Offsets count from the start of the file, length field included, not from the end of the
        // index.
        std::vector<char> data(file.begin() + offset, file.begin() + offset + size);
        dobuf(data, builder.key());
        std::copy(data.begin(), data.end(), file.begin() + offset);
    }
    return std::vector<std::uint8_t>(file.begin(), file.end());
}

std::vector<std::uint8_t> png(unsigned w, unsigned h, LodePNGColorType type, unsigned bits, bool interlace,
                              bool gradient)
{
    // Pixels start as 8-bit RGBA, the raw form lodepng's state assumes by default; the encoder
    // converts them to the requested type and depth.
    std::vector<unsigned char> rgba(std::size_t(w) * h * 4);
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x) {
            unsigned char* p = &rgba[(std::size_t(y) * w + x) * 4];
            // max keeps the divisor from being zero for a picture one pixel wide or high. At width
            // 8 the red values run 0, 36, 72 and so on up to 255.
            p[0] = gradient ? static_cast<unsigned char>(x * 255 / std::max(1u, w - 1)) : 200;
            p[1] = gradient ? static_cast<unsigned char>(y * 255 / std::max(1u, h - 1)) : 100;
            // Wraps at 256 through the cast: the last pixel of the 9x9 picture has (8 + 8) * 16 =
            // 256, stored as 0.
            p[2] = gradient ? static_cast<unsigned char>((x + y) * 16) : 50;
            p[3] = gradient ? static_cast<unsigned char>(255 - x) : 255;
        }
    lodepng::State state;
    // Otherwise lodepng may pick a smaller colour type that fits the pixels, and the file would
    // not have the form its name gives.
    state.encoder.auto_convert = 0;
    state.info_png.color.colortype = type;
    state.info_png.color.bitdepth = bits;
    state.info_png.interlace_method = interlace ? 1 : 0;
    // Palette pictures leave the RGBA pixels aside and encode indices. The palette goes into both
    // the raw and the file description, so an index means the same colour on either side; its four
    // entries differ in red (0, 80, 160, 240) and fit a depth of two bits.
    if (type == LCT_PALETTE) {
        for (unsigned i = 0; i < 4; ++i)
            lodepng_palette_add(&state.info_png.color, static_cast<unsigned char>(i * 80), 40, 200, 255);
        for (unsigned i = 0; i < 4; ++i)
            lodepng_palette_add(&state.info_raw, static_cast<unsigned char>(i * 80), 40, 200, 255);
        // Raw indices take a whole byte each, whatever bits says; the encoder packs them to the
        // file's depth.
        state.info_raw.colortype = LCT_PALETTE;
        state.info_raw.bitdepth = 8;
        std::vector<unsigned char> indices(std::size_t(w) * h);
        for (std::size_t i = 0; i < indices.size(); ++i)
            indices[i] = static_cast<unsigned char>(i % 4);
        std::vector<unsigned char> out;
        if (lodepng::encode(out, indices, w, h, state) != 0)
            throw std::runtime_error("cannot encode a seed picture");
        return out;
    }
    std::vector<unsigned char> out;
    if (lodepng::encode(out, rgba, w, h, state) != 0)
        throw std::runtime_error("cannot encode a seed picture");
    return out;
}

std::string asText(const std::vector<std::uint8_t>& b) { return std::string(b.begin(), b.end()); }

void pictureAndArchiveSeeds()
{
    put("png_picture", "rgba8_gradient_8x6.png", png(8, 6, LCT_RGBA, 8, false, true));
    put("png_picture", "rgb8_constant_5x3.png", png(5, 3, LCT_RGB, 8, false, false));
    put("png_picture", "grey16_gradient_4x4.png", png(4, 4, LCT_GREY, 16, false, true));
    put("png_picture", "grey_alpha8_interlaced_9x9.png", png(9, 9, LCT_GREY_ALPHA, 8, true, true));
    put("png_picture", "palette2_7x3.png", png(7, 3, LCT_PALETTE, 2, false, true));
    put("png_picture", "rgba16_interlaced_3x2.png", png(3, 2, LCT_RGBA, 16, true, true));
    put("png_picture", "rgba8_1x1.png", png(1, 1, LCT_RGBA, 8, false, false));
    // Black 1-bit grey pictures of a few kilobytes declaring many pixels: decoding 2^26 of them to
    // RGBA once took over 512 MiB; 2^24 took seconds per decoding.
    for (const auto& [w, h, name] : {std::tuple{4096u, 16384u, "black_4096x16384_decodes_to_256_mib.png"},
                                     std::tuple{4096u, 4096u, "black_4096x4096_decodes_for_seconds.png"}}) {
        std::vector<unsigned char> out;
        // One bit per pixel, so eight to a byte: 4096 / 8 * 16384 = 8,388,608 zero bytes go in for
        // the larger picture. The sum needs a width that is a multiple of 8.
        if (lodepng::encode(out, std::vector<unsigned char>(std::size_t(w) / 8 * h, 0), w, h, LCT_GREY, 1) != 0)
            throw std::runtime_error("cannot encode a regression picture");
        put("png_picture", name, out, "regressions");
    }

    const std::string cube = cubeText(2, "LUT_3D_SIZE 2\n", "\n");
    put("archive", "resources.bin",
        plainArchive({{"GAMUT LIMIT/red.cube", cube},
                      {"VN/zones.cube", "LUT_1D_SIZE 2\n0 0 0\n1 1 1\n"},
                      {"test_images/tiny.png", asText(png(2, 2, LCT_RGB, 8, false, true))},
                      {"readme", "x"}}));
    put("archive", "one_entry_three_bytes.bin", plainArchive({{"a", "abc"}}));
    put("archive", "empty_index.bin", std::string("\0\0\0\0", 4));
    // The length bytes 07 01, read lowest first, give 0x0107 = 263, one short of a 264-byte
    // record, so the index holds no whole record.
    put("archive", "index_263_bytes.bin", std::string("\x07\x01\0\0", 4) + std::string(263, 'x'));
}

} // namespace

// ---- the frei0r module's settings text ------------------------------------------------------

void settingsSeeds()
{
    put("frei0r_settings", "one_slider.txt", "Saturation=0.2");
    put("frei0r_settings", "look_of_three.txt",
        "Print Stock=Kodak Vision Color Print 2383&Saturation=-0.25&Gamut Limit Red enabled=on");
    put("frei0r_settings", "blanks_and_empty_items.txt", " Temperature = 450 &&  Push/Pull=1.1 &");
    // %26 and %25 are the percent forms of & and %; a bare & would end the item.
    put("frei0r_settings", "escapes.txt", "Print Stock=Black %26 White&PP Options=%46PE&Note=100%25");
    // Ends in the middle of an escape, with one hex digit of two.
    put("frei0r_settings", "bad_escape.txt", "Saturation=0.2&Gain=1%2");
    put("frei0r_settings", "out_of_range_and_unknown.txt", "Saturation=5&Brightness=1&Temperature=0.5");
}

// Exits with 2 for a wrong argument count, 1 when a step throws and 0 otherwise. Seeds written
// before a failure stay on disk. The seed functions do not use one another's output, so their
// order is free.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: make_seeds <fuzz folder>\n";
        return 2;
    }
    g_root = argv[1];
    try {
        cubeSeeds();
        codecSeeds();
        lookSeeds();
        pictureAndArchiveSeeds();
        settingsSeeds();
    } catch (const std::exception& e) {
        std::cerr << "make_seeds: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
