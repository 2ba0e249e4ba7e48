# Every dependency is a Debian package installed by scripts/setup.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(ZLIB REQUIRED)
find_package(LibLZMA REQUIRED)
pkg_check_modules(LZ4 REQUIRED IMPORTED_TARGET liblz4)
find_package(tinyxml2 CONFIG QUIET)
if(NOT TARGET tinyxml2::tinyxml2)
  pkg_check_modules(TINYXML2 REQUIRED IMPORTED_TARGET tinyxml2)
  add_library(tinyxml2::tinyxml2 ALIAS PkgConfig::TINYXML2)
endif()
find_package(fmt REQUIRED)
find_package(spdlog REQUIRED)
find_package(glm REQUIRED)
find_path(LODEPNG_INCLUDE_DIR lodepng.h REQUIRED)
find_library(LODEPNG_LIBRARY lodepng REQUIRED)
add_library(lodepng::lodepng UNKNOWN IMPORTED)
set_target_properties(lodepng::lodepng PROPERTIES
  IMPORTED_LOCATION ${LODEPNG_LIBRARY}
  INTERFACE_INCLUDE_DIRECTORIES ${LODEPNG_INCLUDE_DIR})

if(TINTWELL_BUILD_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
if(TINTWELL_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()
# OpenColorIO reads our .cube files in tests and stands beside our sampler in benchmarks. Debian's
# package configuration lies in /usr/share/cmake, where CMake's search does not look and from where
# its import prefix resolves wrongly; pkg-config describes it correctly.
pkg_check_modules(OCIO QUIET IMPORTED_TARGET OpenColorIO)
if(TARGET PkgConfig::OCIO)
  add_library(OpenColorIO::OpenColorIO ALIAS PkgConfig::OCIO)
endif()
if(TINTWELL_BUILD_TOOLS OR TINTWELL_BUILD_BENCH)
  find_package(OpenImageIO CONFIG QUIET)
  find_package(CLI11 CONFIG QUIET)
endif()
