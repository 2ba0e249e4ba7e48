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
find_package(hwy CONFIG REQUIRED)
find_path(LODEPNG_INCLUDE_DIR lodepng.h REQUIRED)
find_library(LODEPNG_LIBRARY lodepng REQUIRED)
add_library(lodepng::lodepng UNKNOWN IMPORTED)
set_target_properties(lodepng::lodepng PROPERTIES
  IMPORTED_LOCATION ${LODEPNG_LIBRARY}
  INTERFACE_INCLUDE_DIRECTORIES ${LODEPNG_INCLUDE_DIR})

# What the product links (the effect bundle, its kernel library, the OpenFX plug-in, the frei0r
# module, the tool) goes in whole: hosts load them beside their own copies of these libraries, so
# none is needed at run time and none of their symbols is exported. Static archives where Debian
# has them; spdlog and fmt header-only (Debian's archives are shared only); tinyxml2, lodepng and
# Highway's target dispatch compiled from the Debian sources of the installed version, which
# scripts/setup fetches. The tw_dep_* targets stand for each in every target, tests included, so
# that one binary never holds two builds of a library.
set(TINTWELL_DEP_SOURCES /usr/local/src/tintwell-deps CACHE PATH
  "Debian sources of tinyxml2, lodepng and highway (scripts/setup fetches them)")
foreach(dep tinyxml2/tinyxml2.cpp lodepng/lodepng.cpp highway/hwy/targets.cc)
  if(NOT EXISTS ${TINTWELL_DEP_SOURCES}/${dep})
    message(FATAL_ERROR "${TINTWELL_DEP_SOURCES}/${dep} is missing: run scripts/setup")
  endif()
endforeach()

function(tintwell_static_archive target name)
  find_library(${target}_ARCHIVE NAMES lib${name}.a REQUIRED)
  add_library(${target} INTERFACE)
  target_link_libraries(${target} INTERFACE ${${target}_ARCHIVE})
endfunction()
tintwell_static_archive(tw_dep_zlib z)
tintwell_static_archive(tw_dep_lz4 lz4)
tintwell_static_archive(tw_dep_lzma lzma)
target_include_directories(tw_dep_lz4 INTERFACE ${LZ4_INCLUDE_DIRS})
target_include_directories(tw_dep_lzma INTERFACE ${LIBLZMA_INCLUDE_DIRS})

add_library(tw_dep_fmt INTERFACE)
target_compile_definitions(tw_dep_fmt INTERFACE FMT_HEADER_ONLY)
add_library(tw_dep_spdlog INTERFACE)
target_compile_definitions(tw_dep_spdlog INTERFACE SPDLOG_FMT_EXTERNAL)
target_link_libraries(tw_dep_spdlog INTERFACE tw_dep_fmt Threads::Threads)

# Compiled with the project's hidden visibility; the installed headers are those of these sources.
add_library(tw_dep_tinyxml2 STATIC ${TINTWELL_DEP_SOURCES}/tinyxml2/tinyxml2.cpp)
add_library(tw_dep_lodepng STATIC ${TINTWELL_DEP_SOURCES}/lodepng/lodepng.cpp)
add_library(tw_dep_hwy STATIC ${TINTWELL_DEP_SOURCES}/highway/hwy/targets.cc)
target_include_directories(tw_dep_hwy SYSTEM PUBLIC ${TINTWELL_DEP_SOURCES}/highway)
foreach(dep tw_dep_tinyxml2 tw_dep_lodepng tw_dep_hwy)
  target_compile_options(${dep} PRIVATE -w)
endforeach()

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
