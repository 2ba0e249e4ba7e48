// Many threads using the LUT cache, the test-picture cache and the resource archive at once, on a
// generated sample library: every result equals its single-threaded reference bit for bit, each
// file is loaded once per cache generation, and every thread receives the same cached object.

#include <lutlib/FileArchive.h>
#include <lutlib/LibraryLayout.h>
#include <lutlib/ImageContainer.h>
#include <lutlib/LUTLoader.h>
#include <lutlib/Testing.h>
#include <lutlib/lut.h>
#include <mklibrary/SampleLibrary.h>
#include <twtest/TempDir.h>

#include <lodepng.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A small library (9-point 3D LUTs, 64-entry curves): the point is contention, not volume.
struct Library {
    twtest::TempDir dir{twtest::TempDir::Storage::Memory};  // the writers flush every file
    mklibrary::SampleLibraryContents contents;

    Library()
    {
        mklibrary::SampleLibraryOptions options;
        options.lutSize = 9;
        options.curveSize = 64;
        options.cubeSize = 9;
        // The library is complete on disk before the environment variable points to it, so code
        // that looks up the root finds finished files.
        contents = mklibrary::makeSampleLibrary(dir.path(), options);
        ::setenv(tw::kLibraryRootVariable, dir.path().c_str(), 1);
    }
};

const Library& library()
{
    // Built on the first call, which references() makes before any worker thread exists, and kept
    // until the process ends, so paths taken from it stay valid across rounds.
    static const Library instance;
    return instance;
}

// Holds copies of everything compared later, so the loader it was taken from can be destroyed at
// once.
struct LutReference {
    fs::path file;  // a look document, or an archive entry name
    std::uint32_t dimension = 0;
    ELUTType type = ELUTType::Lut3D;
    std::string uid;
    std::vector<float> table;
};

struct PictureReference {
    std::string name;
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
};

struct EntryReference {
    std::string name;
    std::vector<char> bytes;
};

LutReference lutReference(const fs::path& file, const LUTLoader& loader)
{
    LutReference r;
    r.file = file;
    r.dimension = loader.getDimensions();
    r.type = loader.getLUTType();
    r.uid = loader.getUID();
    // getDataSize() counts floats, not bytes; the comparison in the worker threads multiplies by
    // sizeof(float) for that reason.
    r.table.assign(loader.getPtr(), loader.getPtr() + loader.getDataSize());
    return r;
}

// The picture as the cache should serve it: decoded, rows reversed, resampled unless the size
// already matches.
std::vector<std::uint8_t> pictureReference(FileArchive& archive, const std::string& name, int width, int height)
{
    std::vector<char> png;
    // A failed read or decode yields an empty vector, which the test's size check on the
    // references turns into a failure before any thread starts.
    if (!archive.readFile("test_images/" + name, png))
        return {};
    std::vector<unsigned char> decoded;
    unsigned w = 0, h = 0;
    lodepng::State state;
    // The last byte of the buffer that readFile fills is not part of the PNG and is kept from the
    // decoder.
    if (lodepng::decode(decoded, w, h, state, reinterpret_cast<const unsigned char*>(png.data()), png.size() - 1) != 0)
        return {};
    const std::size_t stride = std::size_t(w) * 4;
    std::vector<std::uint8_t> flipped(decoded.size());
    // Copies into a second buffer, so no row is overwritten before it has been read: with h = 27,
    // row 0 takes row 26 and row 26 takes row 0.
    for (unsigned y = 0; y < h; ++y)
        std::memcpy(&flipped[y * stride], &decoded[(h - 1 - y) * stride], stride);
    if (int(w) == width && int(h) == height)
        return flipped;
    std::vector<std::uint8_t> out(std::size_t(width) * height * 4, 0);
    resampleLanczos3(flipped.data(), w, h, out.data(), unsigned(width), unsigned(height));
    return out;
}

struct References {
    std::vector<LutReference> luts;
    std::vector<PictureReference> pictures;
    std::vector<EntryReference> entries;
};

// Computed without the caches or the shared archive, one thing at a time.
References references()
{
    // Taken first because this call generates the library and sets its root variable, on which the
    // loads below depend.
    const Library& lib = library();
    References refs;
    FileArchive archive;
    EXPECT_TRUE(archive.openArchive(lib.contents.archive.string()));
    for (const fs::path& doc : lib.contents.documents) {
        LUTLoader loader;
        EXPECT_TRUE(loader.loadD01(doc)) << doc;
        refs.luts.push_back(lutReference(doc, loader));
    }
    for (const std::string& name : mklibrary::resourceArchiveEntries()) {
        EntryReference entry{name, {}};
        EXPECT_TRUE(archive.readFile(name, entry.bytes)) << name;
        refs.entries.push_back(std::move(entry));
        // Cube entries are referenced twice, as raw bytes and as a parsed LUT. The length test
        // keeps the subtraction from wrapping on short names.
        if (name.size() > 5 && name.compare(name.size() - 5, 5, ".cube") == 0) {
            LUTLoader loader;
            EXPECT_TRUE(loader.load(&archive, name)) << name;
            // The entry name is stored as the file, since the workers pass this same value to
            // getCachedLUT.
            refs.luts.push_back(lutReference(name, loader));
        }
    }
    // Scaled by a different factor on each axis; the lightness ramp at two sizes.
    const PictureReference pictures[] = {{testLightRampFile, 48, 27, {}},
                                         {testLightRampFile, 96, 80, {}},
                                         {vnOverlayFile, 64, 36, {}}};
    for (const PictureReference& p : pictures)
        refs.pictures.push_back({p.name, p.width, p.height, pictureReference(archive, p.name, p.width, p.height)});
    return refs;
}

// One request: index into luts, pictures or entries.
struct Request {
    enum Kind { Lut, Picture, Entry } kind;
    std::size_t index;
};

TEST(LibraryStress, CachesAndArchiveUnderContention)
{
    const References refs = references();
    ASSERT_FALSE(refs.luts.empty());
    for (const PictureReference& p : refs.pictures)
        ASSERT_EQ(p.rgba.size(), std::size_t(p.width) * p.height * 4) << p.name;

    // Every item is listed twice, so each thread also asks for something it has already received.
    // Six threads make twelve requests per item and round, of which one may load.
    std::vector<Request> requests;
    for (int repeat = 0; repeat < 2; ++repeat) {
        for (std::size_t i = 0; i < refs.luts.size(); ++i)
            requests.push_back({Request::Lut, i});
        for (std::size_t i = 0; i < refs.pictures.size(); ++i)
            requests.push_back({Request::Picture, i});
        for (std::size_t i = 0; i < refs.entries.size(); ++i)
            requests.push_back({Request::Entry, i});
    }

    constexpr int kThreads = 6;
    constexpr int kRounds = 2;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // A new cache generation: loads, decodes and the archive opening race again.
        lutlib_testing::resetLUTCache();
        // The resets run while no worker exists, as the previous round has joined its threads.
        // Pointers collected in that round are not used again.
        lutlib_testing::resetImageCache();
        FileArchive::getInstance()->closeArchive();
        // The counters are read after the resets and compared as differences, so they need not
        // start at zero in each round.
        const int loadsBefore = lutlib_testing::lutLoadCount();
        const int decodesBefore = lutlib_testing::imageDecodeCount();

        // Sized in advance with one row per thread: each worker writes to its own row only and
        // needs no lock. A repeated request overwrites its slot with the latest pointer.
        std::vector<std::vector<const LUTLoader*>> lutSeen(kThreads, std::vector<const LUTLoader*>(refs.luts.size()));
        std::vector<std::vector<const Image*>> pictureSeen(kThreads, std::vector<const Image*>(refs.pictures.size()));
        std::mutex failuresMutex;
        std::vector<std::string> failures;
        // Workers only collect messages under the lock; the main thread reports them after the
        // join.
        const auto fail = [&](const std::string& what) {
            const std::lock_guard lock(failuresMutex);
            failures.push_back(what);
        };

        std::atomic<int> ready{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                std::vector<Request> order = requests;
                // A fixed seed for each round and thread, such as 102 for thread 2 in round 1,
                // gives the threads different orders that repeat from run to run.
                std::shuffle(order.begin(), order.end(), std::mt19937(unsigned(round * 100 + t)));
                // Start gate: each thread checks in once its order is shuffled and waits for the
                // last one, so that the first requests meet empty caches together.
                ready.fetch_add(1);
                while (ready.load() < kThreads)
                    std::this_thread::yield();
                for (const Request& request : order) {
                    if (request.kind == Request::Lut) {
                        const LutReference& ref = refs.luts[request.index];
                        const LUTLoader* lut = getCachedLUT(ref.file);
                        lutSeen[t][request.index] = lut;
                        // The order of the tests matters: the null check guards the calls, and the
                        // size check keeps memcmp from reading past the end of either table.
                        if (lut == nullptr || lut->getDimensions() != ref.dimension || lut->getLUTType() != ref.type ||
                            lut->getUID() != ref.uid || lut->getDataSize() != ref.table.size() ||
                            std::memcmp(lut->getPtr(), ref.table.data(), ref.table.size() * sizeof(float)) != 0)
                            fail("LUT " + ref.file.string());
                    } else if (request.kind == Request::Picture) {
                        const PictureReference& ref = refs.pictures[request.index];
                        const Image* image = ImageContainer::getInstance()->getImage(ref.name, ref.width, ref.height, true);
                        pictureSeen[t][request.index] = image;
                        if (image->getImageSize() != ref.rgba.size() ||
                            std::memcmp(image->getImageData(), ref.rgba.data(), ref.rgba.size()) != 0)
                            fail("picture " + ref.name + " " + std::to_string(ref.width) + "x" + std::to_string(ref.height));
                    } else {
                        const EntryReference& ref = refs.entries[request.index];
                        FileArchive* archive = FileArchive::getInstance();
                        std::vector<char> bytes;
                        // Each request opens the archive again. The round began with it closed, so
                        // the first calls race to open it, and later calls must also succeed while
                        // it is open.
                        if (!archive->openArchive(library().contents.archive.string()) ||
                            !archive->readFile(ref.name, bytes) || bytes != ref.bytes)
                            fail("archive entry " + ref.name);
                    }
                }
            });
        }
        // After the join the failures and pointer tables can be read without a lock.
        for (std::thread& thread : threads)
            thread.join();

        for (const std::string& f : failures)
            ADD_FAILURE() << "differs from its single-threaded reference: " << f;
        // Compares addresses, not contents: two equal copies of one LUT would fail here.
        for (int t = 1; t < kThreads; ++t) {
            EXPECT_EQ(lutSeen[t], lutSeen[0]) << "thread " << t << " received another LUT loader";
            EXPECT_EQ(pictureSeen[t], pictureSeen[0]) << "thread " << t << " received another picture";
        }
        // Exactly one load per distinct LUT: more would mean that racing threads loaded a file
        // twice, fewer that the reset left entries in the cache.
        EXPECT_EQ(lutlib_testing::lutLoadCount() - loadsBefore, int(refs.luts.size()));
        // The lightness ramp is referenced at two sizes, and each size counts as a decode of its
        // own: three pictures, three decodes.
        EXPECT_EQ(lutlib_testing::imageDecodeCount() - decodesBefore, int(refs.pictures.size()));
    }
}

} // namespace
