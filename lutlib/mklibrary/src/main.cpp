// mklibrary DIR [--documents N] [--lut-size N] [--cube-size N] [--kernel FILE]
// Writes a sample LUT library into DIR: look documents in the family folders and "data.bin".
// With --documents N it writes N documents with 65-point payloads instead (scan benchmark).

#include "mklibrary/SampleLibrary.h"

#include <lutlib/LibraryLayout.h>

#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>

namespace {

int usage()
{
    std::cerr << "usage: mklibrary DIR [--documents N] [--lut-size N] [--cube-size N] [--kernel FILE]\n"
                 "  DIR            library folder to write (created when missing)\n"
                 "  --documents N  write N documents with 65-point payloads (scan benchmark)\n"
                 "  --lut-size N   points per axis of the sample 3D LUTs (default 33)\n"
                 "  --cube-size N  points per axis of the archive's .cube LUTs (default 33)\n"
                 "  --kernel FILE  install FILE as the kernel library \""
              << tw::kKernelFileName << "\"\n";
    return 2;
}

// Accepts a whole decimal number within low..high and writes out only on success, so a failed call
// leaves the caller's default in place. The text must be used up: "12x" stops after two of its
// three characters and is refused.
bool parseInt(const std::string& text, int low, int high, int& out)
{
    try {
        std::size_t used = 0;
        // Throws when the text has no digits or the number does not fit a long; the handler below
        // turns both into false.
        const long v = std::stol(text, &used);
        if (used != text.size() || v < low || v > high)
            return false;
        out = static_cast<int>(v);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

int main(int argc, char** argv)
{
    std::string dir;
    // Stands for "option not given". The parser lets through only 1 to 100000, so a test for
    // documents > 0 tells the two modes apart.
    int documents = -1;
    mklibrary::SampleLibraryOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option that comes last has no value, so it matches none of the value branches and
        // ends in the usage error.
        const bool hasValue = i + 1 < argc;
        if (arg == "--documents" && hasValue) {
            if (!parseInt(argv[++i], 1, 100000, documents))
                return usage();
        } else if (arg == "--lut-size" && hasValue) {
            if (!parseInt(argv[++i], 2, 129, options.lutSize))
                return usage();
        } else if (arg == "--cube-size" && hasValue) {
            if (!parseInt(argv[++i], 2, 129, options.cubeSize))
                return usage();
        } else if (arg == "--kernel" && hasValue) {
            options.kernelLibrary = argv[++i];
        } else if (arg == "-h" || arg == "--help") {
            usage();
            return 0;
        } else if (!arg.empty() && arg[0] != '-' && dir.empty()) {
            // Only the first plain argument is taken as the folder; a second one finds dir filled
            // and falls to the usage error.
            dir = arg;
        } else {
            return usage();
        }
    }
    if (dir.empty())
        return usage();

    try {
        // Tested after the loop, so the order in which the two options were given does not matter.
        if (documents > 0 && options.kernelLibrary) {
            std::cerr << "mklibrary: --kernel applies to the sample library, not to --documents\n";
            return 2;
        }
        const auto contents = documents > 0 ? mklibrary::makeScanLibrary(dir, documents)
                                            : mklibrary::makeSampleLibrary(dir, options);
        std::cout << "Wrote " << contents.documents.size() << " look documents and "
                  << contents.archive.string() << "\n";
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "mklibrary: " << e.what() << "\n";
        return 1;
    }
}
