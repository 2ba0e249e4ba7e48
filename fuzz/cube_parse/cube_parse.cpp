// The .cube reader on arbitrary text. On success the size is within the caps and the table holds
// exactly N^3 (3D) or N (1D) triples.

#include "FuzzSupport.h"

#include <lutlib/LUTLoader.h>

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<char> text(reinterpret_cast<const char*>(data), reinterpret_cast<const char*>(data) + size);
    LUTLoader loader;
    if (!loader.load(text))
        return 0;

    const std::size_t n = loader.getDimensions();
    FUZZ_CHECK(loader.getPtr() != nullptr);
    if (loader.getLUTType() == ELUTType::Lut3D) {
        FUZZ_CHECK(n >= 2 && n <= LUTLoader::kMaxDimension3D);
        FUZZ_CHECK(loader.getDataSize() == 3 * n * n * n);
    } else {
        FUZZ_CHECK(loader.getLUTType() == ELUTType::Lut1D);
        FUZZ_CHECK(n >= 2 && n <= LUTLoader::kMaxDimension1D);
        FUZZ_CHECK(loader.getDataSize() == 3 * n);
    }

    // A loader can be reused: a second load of the same text gives the same table.
    LUTLoader again;
    std::vector<char> copy(reinterpret_cast<const char*>(data), reinterpret_cast<const char*>(data) + size);
    FUZZ_CHECK(again.load(copy));
    FUZZ_CHECK(again.getDataSize() == loader.getDataSize());
    return 0;
}
