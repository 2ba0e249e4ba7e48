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
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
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
