#pragma once

// Where the LUT library lives and the fixed names of the files in its root, shared by the scan,
// the effect, the host session, the tool, the sample-library generator and their tests.

namespace tw {

// Environment variable naming the library root; when unset or empty the root is kFixedLibraryRoot.
inline constexpr char kLibraryRootVariable[] = "TINTWELL_LIBRARY_ROOT";
// The product's library folder.
inline constexpr char kFixedLibraryRoot[] = "/Library/Application Support/Harrowgate";
// The scrambled resource archive, in the library root.
inline constexpr char kArchiveFileName[] = "data.bin";
// The GPU kernel library, in the library root.
inline constexpr char kKernelFileName[] = "default.metallib";

}  // namespace tw
