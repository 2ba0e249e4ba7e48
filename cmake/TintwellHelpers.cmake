# tintwell_add_library(NAME SOURCES ... [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
# One static library per layer; public headers live in <layer>/include.
function(tintwell_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
endfunction()

# tintwell_add_test(NAME SOURCES ... [LIBS ...] [LABELS ...] [DEFINITIONS ...] [DEPENDS ...])
# A GoogleTest executable whose cases are registered with CTest one by one. DEFINITIONS are its
# compile definitions (paths of built files, say); DEPENDS are targets built before it that it
# does not link (the bundle, a probe program, a generated sample library).
function(tintwell_add_test name)
  if(NOT TINTWELL_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS;DEFINITIONS;DEPENDS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  # Tests run from the build tree: the build's bundle is their fallback (session/Locations.h).
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} tw_build_tree GTest::gtest GTest::gmock GTest::gtest_main)
  if(ARG_DEFINITIONS)
    target_compile_definitions(${name} PRIVATE ${ARG_DEFINITIONS})
  endif()
  if(ARG_DEPENDS)
    add_dependencies(${name} ${ARG_DEPENDS})
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60)
  # Labels are set by a script CTest runs after the discovered cases are defined (<name>_TESTS):
  # the discovery step's own properties keep only the first of several labels.
  if(ARG_LABELS)
    set(script ${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake)
    file(WRITE ${script}
      "if(${name}_TESTS)\n  set_tests_properties(\${${name}_TESTS} PROPERTIES LABELS \"${ARG_LABELS}\")\nendif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
  endif()
endfunction()

# tintwell_add_sample_library(NAME FOLDER [ARGS ...] [DEPENDS ...])
# A target NAME that writes a sample library into FOLDER at build time (`mklibrary FOLDER ARGS`),
# anew whenever the generator or a file of DEPENDS changes.
function(tintwell_add_sample_library name folder)
  cmake_parse_arguments(ARG "" "" "ARGS;DEPENDS" ${ARGN})
  add_custom_command(
    OUTPUT ${folder}/data.bin
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${folder}
    COMMAND mklibrary ${folder} ${ARG_ARGS}
    DEPENDS mklibrary ${ARG_DEPENDS}
    COMMENT "Generating the sample library ${folder}"
    VERBATIM)
  add_custom_target(${name} DEPENDS ${folder}/data.bin)
endfunction()

# tintwell_add_tool_looks(NAME FOLDER)
# A target NAME that writes, with the built tool, a sample library into FOLDER/library and two look
# documents made from its entries into FOLDER/looks: warm-print.d01 (print stock, contrast curve,
# warm temperature, crunch) and cool-negative.d01 (negative stock, cool temperature, less
# saturation, lift and gamma). The adapters' tests compare their frames with the tool's on these.
function(tintwell_add_tool_looks name folder)
  set(library ${folder}/library)
  set(looks ${folder}/looks)
  add_custom_command(
    OUTPUT ${library}/data.bin ${looks}/warm-print.d01 ${looks}/cool-negative.d01
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${library} ${looks}
    COMMAND tintwell library make ${library}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${looks}
    COMMAND tintwell look export ${looks}/warm-print.d01 --library ${library}
            --set "Contrast Option=KODAK 2383" --set "Contrast Intensity=0.7"
            --set "Print Stock=Kodak Vision Color Print 2383" --set "Print Intensity=0.8"
            --set "Temperature=450" --set "Crunch=0.25"
    COMMAND tintwell look export ${looks}/cool-negative.d01 --library ${library}
            --set "Negative=Negative Stock" --set "Negative Stock=Fuji Eterna 8583 Negative"
            --set "Negative Intensity=0.8" --set "Temperature=-600" --set "Saturation=-0.25"
            --set "Lift=0.02" --set "Gamma=1.1"
    DEPENDS tintwell
    COMMENT "Generating the sample library and looks in ${folder}"
    VERBATIM)
  add_custom_target(${name} DEPENDS ${library}/data.bin ${looks}/warm-print.d01 ${looks}/cool-negative.d01)
endfunction()

# tintwell_self_contained(TARGET)
# TARGET (a module hosts load) needs only the C runtime: libstdc++ goes in statically, and
# no symbol of a foreign static archive is exported, so a host's own copies of the libraries never bind to
# ours nor ours to theirs. Sanitizer builds keep the shared C++ runtime, which the sanitizers'
# interceptors expect.
# (The product's own archives, the entry points among them, are compiled with hidden visibility
# and are left to each target's version script.)
set(TINTWELL_FOREIGN_ARCHIVES libstdc++.a libgcc.a libz.a liblz4.a liblzma.a)
function(tintwell_self_contained target)
  list(JOIN TINTWELL_FOREIGN_ARCHIVES ":" archives)
  target_link_options(${target} PRIVATE "LINKER:--exclude-libs=${archives}")
  if(NOT TINTWELL_SANITIZE)
    # libgcc_s stays shared: the static unwinder would call _dl_find_object (glibc 2.35).
    target_link_options(${target} PRIVATE -static-libstdc++ "LINKER:--wrap=arc4random")
    target_link_libraries(${target} PRIVATE tw_glibc_compat)
  endif()
endfunction()

# Whether the bundle's binaries ship stripped, their debug information beside them in .debug
# folders: optimised builds, sanitizer builds excepted (their reports symbolise from the binary).
if(CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$" AND NOT TINTWELL_SANITIZE)
  set(TINTWELL_SPLIT_DEBUG ON)
else()
  set(TINTWELL_SPLIT_DEBUG OFF)
endif()
