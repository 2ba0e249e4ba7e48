// A 3D table from the fuzz bytes (first byte: points per axis 2..9; then raw float bits, so NaN,
// infinities, subnormals and huge values all occur), written with the .cube writer and read
// back. Finite tables are written and come back within the writer's precision (10 decimals, then
// the nearest float). NaN and infinities have no .cube form: the writer refuses such a table and
// leaves the previous file as it was.

#include "FuzzSupport.h"

#include <lutlib/LUTLoader.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const unsigned n = 2 + data[0] % 8;
    const std::size_t count = 3 * std::size_t(n) * n * n;
    std::vector<float> table(count, 0.0f);
    // The bytes after the first fill the floats in order; missing ones repeat the input.
    const std::size_t available = size - 1;
    if (available > 0) {
        std::vector<std::uint8_t> bytes(count * 4);
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = data[1 + i % available];
        std::memcpy(table.data(), bytes.data(), bytes.size());
    }

    bool finite = true;
    for (const float v : table)
        finite = finite && std::isfinite(v);

    const auto path = fuzz::scratchDir() / "table.cube";
    constexpr std::string_view kPrevious = "previous file\n";
    fuzz::writeFile(path, kPrevious);
    const bool saved = LUTLoader::save(path.string(), table, n, ELUTType::Lut3D);
    FUZZ_CHECK(saved == finite);
    if (!saved) {
        std::ifstream kept(path, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>());
        FUZZ_CHECK(bytes == kPrevious);
        return 0;
    }

    std::ifstream in(path, std::ios::binary);
    std::vector<char> text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    LUTLoader loader;
    FUZZ_CHECK(loader.load(text));
    FUZZ_CHECK(loader.getLUTType() == ELUTType::Lut3D);
    FUZZ_CHECK(loader.getDimensions() == n);
    FUZZ_CHECK(loader.getDataSize() == count);
    const float* back = loader.getPtr();
    for (std::size_t i = 0; i < count; ++i) {
        // 10 decimals round by at most 5e-11; reading the decimal adds at most half an ulp.
        const double x = table[i];
        const double tolerance = 5e-11 + std::abs(x) * std::numeric_limits<float>::epsilon();
        FUZZ_CHECK(std::abs(double(back[i]) - x) <= tolerance);
    }
    return 0;
}
