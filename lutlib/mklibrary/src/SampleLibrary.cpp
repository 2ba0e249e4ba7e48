/*
 * Generates look libraries on disk: look documents holding LUTs sampled from code, and a resource
 * archive of .cube texts and PNG pictures. A LutFunction runs through sampleLUT into a flat float
 * table, which makePayload compresses for a document and cubeText prints for the archive.
 * makeSampleLibrary sends its rows through writeLookDocument, while makeScanLibrary compresses one
 * table per codec and calls writeDocument directly. Both end with the archive step. Failures leave
 * as exceptions, and files written before the failure stay in place.
 */
#include "mklibrary/SampleLibrary.h"

#include "Transforms.h"

#include <Shared/D01Doc.h>
#include <Util/AtomicFile.h>
#include <Util/CompressedLUT.h>
#include <Util/UUID.h>
#include <lutlib/FileArchive.h>
#include <lutlib/LibraryLayout.h>
#include <lutlib/lut.h>

#include <lodepng.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <stdexcept>

namespace fs = std::filesystem;

namespace mklibrary {

namespace {

constexpr char kSampleNote[] =
    "Sample look written by mklibrary: a synthetic film-style transform for demonstrations and "
    "tests, not a measurement of the stock, camera or display it is named after.";
constexpr char kSampleLibraryName[] = "Tintwell sample library";

// Both library makers pick a codec by document index modulo this array, so its order decides which
// codec a document gets.
constexpr kst::CompressionAlgorithm kCodecs[] = {kst::CompressionAlgorithm::LZ4, kst::CompressionAlgorithm::LZMA,
                                                 kst::CompressionAlgorithm::Zlib};

std::array<float, 3> identity(float r, float g, float b) { return {r, g, b}; }

// Takes the flat table of sampleLUT, three floats per entry, together with the shape it was
// sampled with. A 3D table of size 33 arrives as 107811 floats and becomes 35937 triples.
kst::D01CompressedLUT makePayload(int dimensions, int size, kst::CompressionAlgorithm codec,
                                  const std::vector<float>& values)
{
    kst::D01CompressedLUT payload;
    payload.values.resize(values.size() / 3);
    // The byte copy relies on kst::RGBTriple being laid out as three consecutive floats.
    std::memcpy(payload.values.data(), values.data(), payload.values.size() * sizeof(kst::RGBTriple));
    payload.dimensions = dimensions;
    payload.size = size;
    payload.algorithm = codec;
    // Values, shape and codec must be set before this call, which has only the payload's own
    // fields to work from. A false result becomes an exception, so the document is not written.
    if (!payload.processUncompressedData())
        throw std::runtime_error("Cannot compress a LUT of size " + std::to_string(size));
    return payload;
}

// Reads only the descriptive fields of spec; its dimensions, size, codec and transform are ignored
// because the payload already carries their result. The payload comes by value: writeLookDocument
// hands over a temporary, while makeScanLibrary passes shared payloads that are copied and stay
// reusable.
void writeDocument(const fs::path& file, const LookSpec& spec, kst::D01CompressedLUT payload)
{
    kst::D01Doc doc;
    doc.name = spec.name;
    // An empty uid leaves the one the new document was created with.
    if (!spec.uid.empty())
        doc.uid = spec.uid;
    doc.categories = spec.categories;
    doc.tags = spec.tags;
    doc.note = spec.note;
    doc.library = kSampleLibraryName;
    doc.compressedLUT() = std::move(payload);
    fs::create_directories(file.parent_path());
    doc.exportToFile(file);
}

std::string cubeText(const std::string& title, int size, const LutFunction& f)
{
    const std::vector<float> values = sampleLUT(3, size, f);
    std::string text = "TITLE \"" + title + "\"\n# Sample table written by mklibrary\nLUT_3D_SIZE " +
                       std::to_string(size) + "\n";
    // A value in 0..1 prints as 8 characters, such as 0.031250, plus one separator, so ten per
    // value holds the whole body without regrowing.
    text.reserve(text.size() + values.size() * 10);
    char number[32];
    for (std::size_t i = 0; i < values.size(); ++i) {
        // std::to_chars ignores the locale, so the decimal sign is a point whatever the host
        // process has set. It writes no terminating NUL, hence the append up to its end pointer.
        const auto end = std::to_chars(number, number + sizeof number, values[i], std::chars_format::fixed, 6).ptr;
        text.append(number, end);
        // Indices 0 and 1 are followed by a space and index 2 by a line break, giving one RGB
        // entry per line in sampleLUT's red-fastest order.
        text.push_back(i % 3 == 2 ? '\n' : ' ');
    }
    return text;
}

std::vector<char> png(const Picture& picture)
{
    std::vector<unsigned char> out;
    if (lodepng::encode(out, picture.rgba, picture.width, picture.height) != 0)
        throw std::runtime_error("Cannot encode a test picture");
    return std::vector<char>(out.begin(), out.end());
}

struct ArchiveEntrySpec {
    std::string name;
    // Deferred so that the entry names can be listed without sampling a table or drawing a
    // picture.
    std::function<std::vector<char>(int cubeSize)> make;
};

std::vector<ArchiveEntrySpec> archiveEntries()
{
    auto cube = [](std::string title, LutFunction f) {
        return [title, f](int size) {
            const std::string text = cubeText(title, size, f);
            return std::vector<char>(text.begin(), text.end());
        };
    };
    // The pictures do not depend on any option: each is drawn and encoded once per process.
    auto picture = [](Picture (*draw)()) {
        return [draw](int) {
            // The closures returned here share one type and therefore one call operator, so a
            // single mutex and map serve all the pictures. That is why the map is keyed by the
            // drawing function.
            static std::mutex mutex;
            static std::map<Picture (*)(), std::vector<char>> encoded;
            // Held while drawing and encoding, so concurrent callers do not repeat the work. If
            // encoding throws, nothing is stored and the next call tries again.
            const std::lock_guard lock(mutex);
            auto it = encoded.find(draw);
            if (it == encoded.end())
                it = encoded.emplace(draw, png(draw())).first;
            return it->second;
        };
    };
    // The LUT names are built from the same catalog rows that lookups use, so a changed row
    // carries over to the archive. The list order is the order of writing.
    return {
        {"GAMUT LIMIT/" + g_gamutRLUT.file + ".cube", cube("Sample red gamut limit", gamutLimitTransform(0))},
        {"GAMUT LIMIT/" + g_gamutGLUT.file + ".cube", cube("Sample green gamut limit", gamutLimitTransform(1))},
        {"GAMUT LIMIT/" + g_gamutBLUT.file + ".cube", cube("Sample blue gamut limit", gamutLimitTransform(2))},
        {"VN/" + g_paletteVNTestLUT.file + ".cube", cube("Sample zones chart", zonesTransform())},
        {std::string("test_images/") + testLightRampFile, picture(drawLightnessRamp)},
        {std::string("test_images/") + testSatRampFile, picture(drawSaturationRamp)},
        {std::string("test_images/") + testToneMapFile, picture(drawToneMap)},
        {std::string("test_images/") + vnOverlayFile, picture(drawZonesGuide)},
    };
}

void installKernelLibrary(const fs::path& source, const fs::path& root)
{
    const fs::path target = root / tw::kKernelFileName;
    std::ifstream in(source, std::ios::binary);
    if (!in)
        throw fs::filesystem_error("cannot read the kernel library", source, {errno, std::generic_category()});
    // The source is read completely before the target is touched, so an unreadable source leaves
    // an already installed kernel library as it was.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        throw fs::filesystem_error("cannot read the kernel library", source, std::make_error_code(std::errc::io_error));
    if (const std::error_code ec = kst::write_file_atomically(target, bytes))
        throw fs::filesystem_error("cannot install the kernel library", target, ec);
}

struct SampleDoc {
    const char* folder;
    const char* name;
    std::vector<std::string> categories;
    int dimensions;
    LutFunction transform;
    // Null means that makeSampleLibrary derives the UID from folder and name.
    const char* uid = nullptr;
};

// A row's position selects its codec: rows 0, 1 and 2 get LZ4, LZMA and Zlib, and row 3 starts
// again with LZ4. Inserting a row therefore shifts the codec of those after it.
std::vector<SampleDoc> sampleDocuments()
{
    using namespace transforms;
    const std::vector<std::string> none;
    return {
        {"IDT", "ARRI Log C", none, 3, inputProfile(CameraCurve::LogC)},
        {"IDT", "SONY SLog3 SGamut Cine", none, 3, inputProfile(CameraCurve::SLog3)},
        {"IDT", "sRGB", none, 3, inputProfile(CameraCurve::SRGB)},
        {"ODT", "REC709", none, 3, outputProfile(Display::Rec709), kDefaultOutputProfileUID},
        {"ODT", "sRGB", none, 3, outputProfile(Display::SRGB)},
        {"tintwell_contrast", "F1", none, 1, contrastCurve({1.15f, 1.15f, 1.15f}, 0.5f)},
        {"tintwell_contrast", "KODAK 2383", none, 1, contrastCurve({1.45f, 1.4f, 1.32f}, 0.48f)},
        {"tintwell_contrast", "S2", none, 1, contrastCurve({1.7f, 1.7f, 1.7f}, 0.5f)},
        {"tintwell_negative_gamut", "Kodak 5219 Vision 3 500T", {"Negative"}, 3,
         negative({1.05f, 0.04f, {0.49f, 0.5f, 0.52f}, 0.95f})},
        {"tintwell_negative_gamut", "Fuji Eterna 8583 Negative", {"Negative"}, 3,
         negative({0.95f, 0.03f, {0.5f, 0.49f, 0.5f}, 0.88f})},
        {"tintwell_negative_gamut", "Kodak 5219 Rev2", {"Negative"}, 3,
         negative({1.1f, 0.05f, {0.48f, 0.5f, 0.53f}, 1.0f})},
        {"tintwell_negative_gamut", "AGFA XTR250", {"Negative"}, 3,
         negative({1.0f, 0.06f, {0.51f, 0.49f, 0.5f}, 0.9f})},
        {"tintwell_negative_gamut", "Major A", {"Major"}, 3, negative({1.2f, 0.05f, {0.5f, 0.5f, 0.51f}, 1.05f})},
        {"tintwell_negative_gamut", "Minor B", {"Minor"}, 3, negative({0.9f, 0.03f, {0.51f, 0.5f, 0.49f}, 0.9f})},
        {"tintwell_negative_gamut", "Kodak Portra 400", {"Radirozer"}, 3,
         negative({0.9f, 0.04f, {0.48f, 0.5f, 0.5f}, 0.92f})},
        {"tintwell_negative_gamut", "Zoruvavi Sample Alpha", {"Zoruvavi"}, 3,
         negative({1.15f, 0.07f, {0.52f, 0.49f, 0.48f}, 1.1f})},
        {"tintwell_print_gamut", "Kodak Vision Color Print 2383", none, 3, print(1.5f, 1.0f)},
        {"tintwell_print_gamut", "Fuji CP 3510", none, 3, print(1.4f, -0.8f)},
        {"tintwell_postprocess", "FPE", none, 3, postFPE()},
        {"tintwell_postprocess", "ENR", none, 3, postENR()},
    };
}

// Path separators would otherwise create subfolders. Only the file name changes, the document
// keeps its name; "A/B" and "A_B" would share one file.
std::string fileNameFor(const std::string& name)
{
    std::string file;
    for (char c : name)
        file.push_back((c == '/' || c == '\\') ? '_' : c);
    return file + ".d01";
}

} // namespace

std::vector<float> sampleLUT(int dimensions, int size, const LutFunction& f)
{
    if (size < 1 || (dimensions != 1 && dimensions != 3))
        throw std::invalid_argument("sampleLUT: unsupported LUT shape");
    // The conditional yields a temporary LutFunction, which the const reference keeps alive until
    // the function returns.
    const LutFunction& fn = f ? f : LutFunction(identity);
    std::vector<float> values;
    // Spreads the points over 0..1 with both ends included: size 33 gives a step of 1/32. Size 1
    // would divide by zero, so it samples only the point 0.
    const float step = size > 1 ? 1.0f / float(size - 1) : 0.0f;
    if (dimensions == 1) {
        values.reserve(3 * std::size_t(size));
        for (int i = 0; i < size; ++i) {
            // All three inputs are equal, so each output channel is its curve's response to a
            // neutral input.
            const auto v = fn(i * step, i * step, i * step);
            values.insert(values.end(), v.begin(), v.end());
        }
        return values;
    }
    // The std::size_t factor comes early so that the product is not computed in int, where a large
    // size would overflow.
    values.reserve(3 * std::size_t(size) * size * size);
    for (int b = 0; b < size; ++b)
        for (int g = 0; g < size; ++g)
            for (int r = 0; r < size; ++r) {
                // With red innermost, entry (r, g, b) lands at index r + size * (g + size * b).
                // Swapping the loops would exchange the colour axes for readers of the table.
                const auto v = fn(r * step, g * step, b * step);
                values.insert(values.end(), v.begin(), v.end());
            }
    return values;
}

void writeLookDocument(const fs::path& file, const LookSpec& spec)
{
    const std::vector<float> values = sampleLUT(spec.dimensions, spec.size, spec.transform);
    writeDocument(file, spec, makePayload(spec.dimensions, spec.size, spec.codec, values));
}

// Hashes the seed twice into 128 bits. Changing a constant or the byte order here gives every
// derived document a new UID, and references stored by UID would no longer match.
std::string sampleUID(std::string_view seed)
{
    auto fnv = [](std::string_view text, std::uint64_t h) {
        for (unsigned char c : text)
            h = (h ^ c) * 0x100000001b3ull;
        return h;
    };
    const std::uint64_t hi = fnv(seed, 0xcbf29ce484222325ull);
    // The second pass starts from a state derived from the first, so the two halves differ
    // although they hash the same text.
    const std::uint64_t lo = fnv(seed, hi ^ 0x9e3779b97f4a7c15ull);
    std::array<std::uint8_t, 16> bytes{};
    for (int i = 0; i < 8; ++i) {
        // Shifting takes the lowest byte first, independent of the host's byte order.
        bytes[i] = static_cast<std::uint8_t>(hi >> (8 * i));
        bytes[8 + i] = static_cast<std::uint8_t>(lo >> (8 * i));
    }
    return kst::FormatUUID(bytes);
}

std::vector<std::string> resourceArchiveEntries()
{
    std::vector<std::string> names;
    for (const auto& entry : archiveEntries())
        names.push_back(entry.name);
    return names;
}

void writeResourceArchive(const fs::path& file, int cubeSize)
{
    FileArchive archive;
    for (const auto& entry : archiveEntries())
        if (!archive.addData(entry.make(cubeSize), entry.name))
            throw std::runtime_error("Cannot add archive entry " + entry.name);
    fs::create_directories(file.parent_path());
    // The file is written only after every entry has been added, so a failing entry leaves an
    // existing archive untouched.
    if (!archive.writeArchive(file.string()))
        throw std::runtime_error("Cannot write archive " + file.string());
}

SampleLibraryContents makeSampleLibrary(const fs::path& root, const SampleLibraryOptions& options)
{
    fs::create_directories(root);
    SampleLibraryContents contents;
    const auto docs = sampleDocuments();
    for (std::size_t i = 0; i < docs.size(); ++i) {
        const SampleDoc& d = docs[i];
        LookSpec spec;
        spec.name = d.name;
        // The folder is part of the seed because names repeat: "IDT/sRGB" and "ODT/sRGB" need
        // different UIDs. Renaming or moving a row changes its UID.
        spec.uid = d.uid ? d.uid : sampleUID(std::string(d.folder) + "/" + d.name);
        spec.categories = d.categories;
        spec.note = kSampleNote;
        spec.dimensions = d.dimensions;
        // A 1D curve grows linearly with its size and a 3D table with the cube of it, hence
        // separate options.
        spec.size = d.dimensions == 1 ? options.curveSize : options.lutSize;
        spec.codec = kCodecs[i % std::size(kCodecs)];
        spec.transform = d.transform;
        const fs::path file = root / d.folder / fileNameFor(d.name);
        writeLookDocument(file, spec);
        contents.documents.push_back(file);
    }
    contents.archive = root / tw::kArchiveFileName;
    writeResourceArchive(contents.archive, options.cubeSize);
    if (options.kernelLibrary)
        installKernelLibrary(*options.kernelLibrary, root);
    return contents;
}

SampleLibraryContents makeScanLibrary(const fs::path& root, int documents, int lutSize, int cubeSize)
{
    using namespace transforms;
    struct Place {
        const char* folder;
        const char* category;
    };
    static constexpr Place places[] = {
        {"IDT", nullptr},
        {"ODT", nullptr},
        {"tintwell_negative_gamut", "Negative"},
        {"tintwell_negative_gamut", "Major"},
        {"tintwell_negative_gamut", "Minor"},
        {"tintwell_negative_gamut", "Radirozer"},
        {"tintwell_negative_gamut", "Zoruvavi"},
        {"tintwell_print_gamut", nullptr},
        {"tintwell_postprocess", nullptr},
    };
    fs::create_directories(root);
    // One payload per codec, compressed once and shared: only names, UIDs and folders differ.
    const std::vector<float> values = sampleLUT(3, lutSize, print(1.3f, 0.5f));
    std::vector<kst::D01CompressedLUT> payloads;
    for (const auto codec : kCodecs)
        payloads.push_back(makePayload(3, lutSize, codec, values));

    SampleLibraryContents contents;
    for (int i = 0; i < documents; ++i) {
        // Nine places and three codecs step together, so a place keeps one codec: documents 4 and
        // 13 both go to the "Minor" place with LZMA.
        const Place& place = places[i % std::size(places)];
        char name[32];
        // Four digits are a minimum width: 12 gives "Scan Sample 0012" and 10000 simply uses five,
        // so names stay distinct and fit the buffer.
        std::snprintf(name, sizeof name, "Scan Sample %04d", i);
        LookSpec spec;
        spec.name = name;
        spec.uid = sampleUID(std::string("scan/") + name);
        if (place.category)
            spec.categories = {place.category};
        spec.note = kSampleNote;
        const fs::path file = root / place.folder / fileNameFor(name);
        writeDocument(file, spec, payloads[i % payloads.size()]);
        contents.documents.push_back(file);
    }
    contents.archive = root / tw::kArchiveFileName;
    writeResourceArchive(contents.archive, cubeSize);
    return contents;
}

} // namespace mklibrary
