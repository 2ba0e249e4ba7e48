// Look document reading: the library scan's metadata read (payloads deferred) of a document that
// carries a 65-point 3D LUT payload, and the first payload access that follows it.

#include "Shared/D01Doc.h"
#include "twtest/TempDir.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace fs = std::filesystem;
using namespace kst;

namespace {

// Times reading one look document stored three ways, with the same table compressed by a different
// codec in each. The first call to fixture() builds the table, compresses it and writes the three
// files to a temporary folder; both benchmarks make that call before their timed loop, so setup
// stays out of the results. The benchmark argument, 0 to 2, picks the file, its size and its name,
// so the codec order in Fixture and the order of kCodecNames must stay the same.
constexpr int kPoints = 65;

// A smooth film-like 3D LUT (red fastest): channel cross-talk followed by an S-shaped curve.
std::vector<RGBTriple> filmLikeLUT(int n)
{
    std::vector<RGBTriple> t;
    t.reserve(std::size_t(n) * n * n);
    const auto curve = [](double x) {
        // Clamping keeps both pow bases non-negative, so neither result is NaN, and x and 1 - x
        // cannot both be zero in the denominator. Input 0 gives 0.02, 0.5 gives 0.495 and 1 gives
        // 0.97.
        x = std::clamp(x, 0.0, 1.0);
        const double a = std::pow(x, 1.6);
        return float(0.02 + 0.95 * a / (a + std::pow(1.0 - x, 1.6)));
    };
    for (int b = 0; b < n; ++b)
        for (int g = 0; g < n; ++g)
            for (int r = 0; r < n; ++r) {
                const double R = r / double(n - 1), G = g / double(n - 1), B = b / double(n - 1);
                // The weights of each row sum to 1, so a grey input gives equal channels apart
                // from rounding.
                t.push_back({curve(0.9 * R + 0.08 * G + 0.02 * B), curve(0.05 * R + 0.9 * G + 0.05 * B),
                             curve(0.02 * R + 0.1 * G + 0.88 * B)});
            }
    return t;
}

struct Fixture
{
    twtest::TempDir folder;
    fs::path files[3];
    std::size_t sizes[3] = {};

    Fixture()
    {
        const std::vector<RGBTriple> lut = filmLikeLUT(kPoints);
        const CompressionAlgorithm codecs[] = {CompressionAlgorithm::LZ4, CompressionAlgorithm::LZMA,
                                               CompressionAlgorithm::Zlib};
        for (int i = 0; i < 3; ++i) {
            D01CompressedLUT payload;
            payload.values = lut;
            payload.dimensions = 3;
            payload.size = kPoints;
            payload.algorithm = codecs[i];
            if (!payload.processUncompressedData())
                throw std::runtime_error("compression failed");
            D01Doc doc;
            doc.name = "Bench Print Stock";
            doc.note = "65-point film-like table";
            doc.setTagsFromTokenString("print, warm, benchmark");
            doc.setCategoriesFromTokenString("Print Film");
            doc.intent = D01DocIntent::Intent2;
            doc.madeWithTintwell = true;
            doc.compressedLUT() = std::move(payload);
            files[i] = folder / ("bench-" + std::to_string(i) + ".d01");
            doc.exportToFile(files[i]);
            sizes[i] = fs::file_size(files[i]);
        }
    }
};

// Built on the first call and shared afterwards. If the constructor throws, the static stays
// unbuilt and the next call tries again.
Fixture& fixture()
{
    static Fixture f;
    return f;
}

const char* const kCodecNames[] = {"LZ4", "LZMA", "Zlib"};

void label(benchmark::State& state, int codec)
{
    state.SetLabel(std::string(kCodecNames[codec]) + ", " +
                   std::to_string(fixture().sizes[codec] / 1024) + " KiB file");
}

// The library scan: metadata only, both payloads deferred.
void BM_FromFileDeferred(benchmark::State& state)
{
    const int codec = int(state.range(0));
    const Fixture& f = fixture();
    for (auto _ : state) {
        auto r = D01Doc::fromFile(f.files[codec], f.folder.path(), true);
        // Index 0 is the alternative holding the document, the one the other benchmark takes with
        // std::get.
        if (r.index() != 0)
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(r);
    }
    label(state, codec);
}

// Metadata read followed by the first access of the main payload (one more parse, base64 and
// decompression).
void BM_FromFileThenCompressedLUT(benchmark::State& state)
{
    const int codec = int(state.range(0));
    const Fixture& f = fixture();
    for (auto _ : state) {
        auto r = D01Doc::fromFile(f.files[codec], f.folder.path(), true);
        // Each iteration reads a new document, so this access is always the first and pays for the
        // deferred load. A failed read makes std::get throw.
        auto& lut = std::get<D01Doc>(r).compressedLUT();
        if (!lut || lut->values.size() != std::size_t(kPoints) * kPoints * kPoints)
            state.SkipWithError("payload missing");
        benchmark::DoNotOptimize(lut);
    }
    label(state, codec);
}

} // namespace

BENCHMARK(BM_FromFileDeferred)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_FromFileThenCompressedLUT)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
