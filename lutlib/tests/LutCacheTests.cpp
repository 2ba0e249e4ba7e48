/*
 * Checks getCachedLUT from the caller's side: tests write look documents and the resource archive
 * under a temporary library root, request them by path, and inspect the loader that comes back.
 * Captured standard output shows why a load was refused, and the load counter shows whether a
 * request was answered from memory. The counter is compared with a value taken just before each
 * request. A request without the archive gives null even for a document on disk, so the other
 * tests write the archive first.
 */
#include "LibraryFixture.h"

#include "lutlib/LUTLoader.h"

#include <Util/UUID.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace fs = std::filesystem;
using lutlib_test::Library;

namespace {

TEST_F(Library, CacheNeedsTheArchive)
{
    // The document is written before the first request, so only the absent archive can explain the
    // null.
    const fs::path file = doc("IDT/a.d01", "ARRI Log C");
    twtest::StdoutCapture captured;
    EXPECT_EQ(getCachedLUT(file), nullptr);
    EXPECT_EQ(captured.take(),
              "Cannot open archive - " + (root / tw::kArchiveFileName).string() + ", error: 2\n");
    archive();
    // The same path is asked for again with no reset between, so a remembered failure would show
    // up here.
    EXPECT_NE(getCachedLUT(file), nullptr);
}

TEST_F(Library, CacheLoadsDocumentsOnceWithExactValues)
{
    archive();
    const auto curve = mklibrary::gamutLimitTransform(1);
    for (const auto codec : {kst::CompressionAlgorithm::LZ4, kst::CompressionAlgorithm::LZMA, kst::CompressionAlgorithm::Zlib}) {
        SCOPED_TRACE(static_cast<int>(codec));
        for (const int dimensions : {1, 3}) {
            mklibrary::LookSpec spec;
            spec.name = "Look";
            spec.uid = kst::GenerateUUID();
            spec.dimensions = dimensions;
            spec.size = dimensions == 1 ? 64 : 9;
            spec.codec = codec;
            spec.transform = curve;
            // The name joins the codec's number and the dimensions, so each combination is a
            // separate file. The copy of x03.d01 below relies on this: codec 0 with 3 dimensions.
            const fs::path file = root / ("x" + std::to_string(int(codec)) + std::to_string(dimensions) + ".d01");
            mklibrary::writeLookDocument(file, spec);

            const int loads = lutlib_testing::lutLoadCount();
            const LUTLoader* loader = getCachedLUT(file);
            ASSERT_NE(loader, nullptr);
            // The same pointer and a counter raised by exactly one show that the second request
            // loaded nothing.
            EXPECT_EQ(getCachedLUT(file), loader);
            EXPECT_EQ(lutlib_testing::lutLoadCount(), loads + 1);
            EXPECT_EQ(loader->getUID(), spec.uid);
            EXPECT_EQ(loader->getLUTType(), dimensions == 1 ? ELUTType::Lut1D : ELUTType::Lut3D);
            // The codecs are lossless: the table is the sampled transform bit for bit.
            const std::vector<float> expected = mklibrary::sampleLUT(dimensions, spec.size, curve);
            // This has to stop the test on a mismatch, because std::equal reads expected.size()
            // floats from the loader's pointer and would run past a shorter table.
            ASSERT_EQ(loader->getDataSize(), expected.size());
            EXPECT_TRUE(std::equal(expected.begin(), expected.end(), loader->getPtr()));
        }
    }
    // The cache's extension test ignores case: a capitalised extension is still a document.
    fs::copy_file(root / "x03.d01", root / "UPPER.D01");
    const LUTLoader* upper = getCachedLUT(root / "UPPER.D01");
    ASSERT_NE(upper, nullptr);
    // x03.d01 came from the 3D round, which used 9 points per edge.
    EXPECT_EQ(upper->getDimensions(), 9u);
}

TEST_F(Library, CacheFailuresAreNotCached)
{
    archive();
    twtest::StdoutCapture captured;
    EXPECT_EQ(getCachedLUT("VN/absent.cube"), nullptr);
    EXPECT_EQ(getCachedLUT(root / "absent.d01"), nullptr);
    const std::string output = captured.take();
    EXPECT_NE(output.find("fileName not found VN/absent.cube"), std::string::npos) << output;
    EXPECT_NE(output.find("Look document not found: " + (root / "absent.d01").string()), std::string::npos) << output;
    // The document appears later: the next request loads it.
    fs::copy_file(doc("IDT/a.d01", "ARRI Log C"), root / "absent.d01");
    EXPECT_NE(getCachedLUT(root / "absent.d01"), nullptr);

    // A document that exists but no longer parses raises an error through the cache.
    lutlib_test::writeText(root / "broken.d01", "<d01Doc>");
    twtest::StdoutCapture captured2;
    EXPECT_THROW(getCachedLUT(root / "broken.d01"), std::runtime_error);
    captured2.take();
    EXPECT_TRUE(g_cacheMutex.try_lock());  // released on the way out
    // Gives back the lock taken by try_lock, which later requests need.
    g_cacheMutex.unlock();
}

// Rewrites one element's text in a written look document.
void replaceElement(const fs::path& file, const std::string& element, const std::string& text)
{
    std::vector<char> bytes = lutlib_test::readBytes(file);
    std::string xml(bytes.begin(), bytes.end());
    const std::string open = "<" + element + ">";
    const auto at = xml.find(open);
    // An ASSERT in a helper leaves only the helper; the test is marked as failed but its loop
    // carries on.
    ASSERT_NE(at, std::string::npos) << element;
    const auto end = xml.find("</" + element + ">", at);
    // For XL_S in "<XL_S>3</XL_S>", open is 6 characters long and end - at is 7, so exactly one
    // character is replaced and both tags stay.
    xml.replace(at + open.size(), end - at - open.size(), text);
    lutlib_test::writeText(file, xml);
}

TEST_F(Library, HostilePayloadSizes)
{
    archive();
    mklibrary::LookSpec spec;
    spec.name = "Hostile";
    spec.size = 3;  // 27 entries stored
    spec.transform = mklibrary::gamutLimitTransform(0);
    const std::vector<float> stored = mklibrary::sampleLUT(3, 3, spec.transform);

    // The declared values are text because they are pasted into the XML. The field dimension
    // counts only for accepted rows and message only for refused ones.
    struct Case {
        const char* what;
        const char* dims;
        const char* size;
        bool ok;
        std::uint32_t dimension;
        const char* message;  // expected in the output of a refused load
    };
    const char* const unsupported = "Unsupported LUT in look document ";
    const char* const mismatch = "LUT payload of look document ";
    // Limits on the declared shape give one message and a disagreement with the payload gives the
    // other. A 3D size of 256 passes the limit but would need 16777216 entries, so it fails on the
    // payload; 257 already fails the limit. A curve of 27 points is accepted because 3 x 3 x 3 is
    // also 27.
    const Case cases[] = {
        {"declared as stored", "3", "3", true, 3, ""},
        {"declared smaller than stored", "3", "2", false, 0, mismatch},
        {"declared larger than stored", "3", "4", false, 0, mismatch},
        {"declared 256 over 27 entries", "3", "256", false, 0, mismatch},
        {"3D above 256", "3", "257", false, 0, unsupported},
        {"3D of 2^31-1", "3", "2147483647", false, 0, unsupported},
        {"negative size", "3", "-5", false, 0, unsupported},
        {"1D above 65536", "1", "65537", false, 0, unsupported},
        {"1D of 2^31-1", "1", "2147483647", false, 0, unsupported},
        {"two dimensions", "2", "3", false, 0, unsupported},
        {"1D of 27 entries over a 3D payload", "1", "27", true, 27, ""},
        {"1D of 5 entries over a 3D payload", "1", "5", false, 0, mismatch},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path file = root / (std::string(c.what).substr(0, 12) + c.dims + "-" + c.size + ".d01");
        mklibrary::writeLookDocument(file, spec);
        replaceElement(file, "XL_ND", c.dims);
        replaceElement(file, "XL_S", c.size);
        twtest::StdoutCapture captured;
        const LUTLoader* loader = getCachedLUT(file);
        const std::string output = captured.take();
        ASSERT_EQ(loader != nullptr, c.ok) << output;
        if (!c.ok) {
            EXPECT_NE(output.find(c.message + file.string()), std::string::npos) << output;
            continue;
        }
        EXPECT_EQ(loader->getDimensions(), c.dimension);
        ASSERT_EQ(loader->getDataSize(), stored.size());
        for (std::size_t i = 0; i < stored.size(); ++i)
            ASSERT_EQ(loader->getPtr()[i], stored[i]) << i;
    }
}

TEST_F(Library, EightThreadsShareOneLoad)
{
    archive();
    const fs::path file = doc("IDT/a.d01", "ARRI Log C");
    for (const fs::path& wanted : {file, fs::path("VN/" + g_paletteVNTestLUT.file + ".cube")}) {
        SCOPED_TRACE(wanted.string());
        const int loads = lutlib_testing::lutLoadCount();
        // Holds the early threads until all eight exist. Without it the first could finish loading
        // before the last one starts, and the requests would not overlap.
        std::atomic<bool> go {false};
        // Sized in advance so each thread writes its own slot and the vector never reallocates;
        // the slots are read only after the joins.
        std::vector<const LUTLoader*> seen(8, nullptr);
        std::vector<std::thread> threads;
        for (int i = 0; i < 8; ++i)
            threads.emplace_back([&, i] {
                while (!go.load())
                    std::this_thread::yield();
                seen[i] = getCachedLUT(wanted);
            });
        go = true;
        for (auto& t : threads)
            t.join();
        EXPECT_EQ(lutlib_testing::lutLoadCount(), loads + 1);
        ASSERT_NE(seen[0], nullptr);
        for (const LUTLoader* p : seen)
            EXPECT_EQ(p, seen[0]);
    }
}

} // namespace
