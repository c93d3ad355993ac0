# Helpers shared by every library, tool and benchmark.

set(TOLVAR_WARNINGS -Wall -Wextra)

# Test programs are built for build time: their own files are compiled at
# TOLVAR_TEST_OPT (the libraries they test stay at the build type's -O2), with
# GoogleTest and the common standard headers precompiled once for all of them,
# and in unity batches of TOLVAR_TEST_UNITY files, so that a batch parses the
# headers its files share once. Libraries listed in TOLVAR_NO_UNITY_TESTS
# compile their test files one by one.
set(TOLVAR_TEST_OPT -O1 CACHE STRING "Optimisation level of test program files")
option(TOLVAR_PCH "Precompile GoogleTest and the common standard headers for the tests" ON)
set(TOLVAR_TEST_UNITY 8 CACHE STRING "Test files per unity batch (0: no unity batches)")
set(TOLVAR_NO_UNITY_TESTS "" CACHE STRING "Libraries whose test groups are not batched")
set(TOLVAR_TEST_PCH_HEADERS
  <gtest/gtest.h> <algorithm> <array> <cmath> <cstddef> <cstdint> <cstring> <expected> <functional>
  <map> <memory> <optional> <span> <string> <string_view> <unordered_map> <utility> <variant> <vector>)

# The precompiled header is built by an object library of two empty files (C++
# and C: CMake wants a header for each language of a target that reuses it) with
# the test programs' flags; a test program whose flags differ gets a
# -Winvalid-pch warning and parses the headers as usual.
if(TOLVAR_PCH)
  set(anchors "")
  foreach(ext cpp c)
    file(CONFIGURE OUTPUT "${CMAKE_BINARY_DIR}/pch/tolvar_test_pch.${ext}"
      CONTENT "/* Anchor of the test programs' precompiled header. */\n")
    list(APPEND anchors "${CMAKE_BINARY_DIR}/pch/tolvar_test_pch.${ext}")
  endforeach()
  add_library(tolvar_test_pch OBJECT ${anchors})
  target_compile_options(tolvar_test_pch PRIVATE ${TOLVAR_WARNINGS} ${TOLVAR_TEST_OPT})
  target_link_libraries(tolvar_test_pch PRIVATE GTest::gtest)
  set(headers "$<$<COMPILE_LANGUAGE:C>:<stddef.h$<ANGLE-R>>")
  foreach(header IN LISTS TOLVAR_TEST_PCH_HEADERS)
    string(REPLACE ">" "$<ANGLE-R>" header "${header}")
    list(APPEND headers "$<$<COMPILE_LANGUAGE:CXX>:${header}>")
  endforeach()
  target_precompile_headers(tolvar_test_pch PRIVATE ${headers})
endif()

# Libraries are compiled in unity batches of TOLVAR_LIBRARY_UNITY files as well:
# a batch parses the headers its files share, and instantiates and optimises the
# templates they use, once. A library listed in TOLVAR_NO_UNITY_LIBRARIES (or
# given SKIP_UNITY_BUILD_INCLUSION on one of its files) keeps those files apart,
# for names that two files each keep to themselves but that clash in one batch.
set(TOLVAR_LIBRARY_UNITY 8 CACHE STRING "Library files per unity batch (0: no unity batches)")
# browser_lib_platform: its GTK files declare helpers of one another with
# opaque types in a private header and define them with WebKit's.
set(TOLVAR_NO_UNITY_LIBRARIES browser_lib_platform CACHE STRING "Static libraries whose files are compiled one by one")
# TOLVAR_NO_UNITY_FILES: the files kept apart, relative to the source folder
# (written by scripts/unity_clashes.py; run it on a build folder after adding
# a library file that defines a file-local name another file of its library
# defines too). Files generated into the build folder are kept apart as well.
include(${CMAKE_CURRENT_LIST_DIR}/unity_skip.cmake)

# tolvar_unity_libraries(<dir>...): batches the static libraries defined in the
# given source folders and their subfolders.
function(tolvar_unity_libraries)
  if(NOT TOLVAR_LIBRARY_UNITY)
    return()
  endif()
  set(dirs ${ARGN})
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${subdirs})
    get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(NOT type STREQUAL "STATIC_LIBRARY" OR target IN_LIST TOLVAR_NO_UNITY_LIBRARIES)
        continue()
      endif()
      set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${TOLVAR_LIBRARY_UNITY})
      # g++ takes a batch's included files for headers: a type of a file's
      # anonymous namespace inside one of its named types is what that warning
      # is about (as for the test batches).
      target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
      get_target_property(sources ${target} SOURCES)
      get_target_property(source_dir ${target} SOURCE_DIR)
      foreach(source IN LISTS sources)
        cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${source_dir}" NORMALIZE OUTPUT_VARIABLE path)
        cmake_path(RELATIVE_PATH path BASE_DIRECTORY "${CMAKE_SOURCE_DIR}" OUTPUT_VARIABLE relative)
        cmake_path(IS_PREFIX CMAKE_BINARY_DIR "${path}" NORMALIZE generated)
        if(generated OR relative IN_LIST TOLVAR_NO_UNITY_FILES)
          set_source_files_properties(${source} TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
        endif()
      endforeach()
    endforeach()
  endwhile()
endfunction()

# tolvar_test_program(<exe> <lib>): the build settings every test program shares.
function(tolvar_test_program exe lib)
  target_compile_options(${exe} PRIVATE ${TOLVAR_WARNINGS} ${TOLVAR_TEST_OPT})
  if(TOLVAR_PCH)
    target_precompile_headers(${exe} REUSE_FROM tolvar_test_pch)
    # g++ 12 does not keep a header's `#pragma GCC diagnostic` in a precompiled
    # header: libstdc++ silences these three in its string code, which they
    # misread after inlining (g++ 13 keeps the pragmas).
    target_compile_options(${exe} PRIVATE -Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread)
  endif()
  if(TOLVAR_TEST_UNITY AND NOT lib IN_LIST TOLVAR_NO_UNITY_TESTS)
    set_target_properties(${exe} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${TOLVAR_TEST_UNITY})
    # A batch includes its test files, where types of their anonymous
    # namespaces as bases of the test classes are what that warning is about.
    target_compile_options(${exe} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()

# tolvar_library(<name> [DEPS lib...] [TEST_DEPS lib...])
# Builds include/<name>/*.h + src/**/*.cpp into a static library <name>, and, when
# tests/*.cpp exist, a test executable <name>_tests registered with CTest under the
# label <name>. Tests see TOLVAR_SHARED_DIR and TOLVAR_TEST_DIR as string macros.
function(tolvar_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;TEST_DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp")
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}/include")
    target_compile_options(${name} PRIVATE ${TOLVAR_WARNINGS})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE "${CMAKE_CURRENT_SOURCE_DIR}/include")
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
  file(GLOB test_srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp")
  if(test_srcs)
    add_executable(${name}_tests ${test_srcs})
    tolvar_test_program(${name}_tests ${name})
    target_compile_definitions(${name}_tests PRIVATE
      TOLVAR_SHARED_DIR="${TOLVAR_SHARED_DIR}"
      TOLVAR_TEST_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests")
    target_link_libraries(${name}_tests PRIVATE ${name} ${ARG_TEST_DEPS} GTest::gtest GTest::gtest_main)
    gtest_discover_tests(${name}_tests
      DISCOVERY_MODE PRE_TEST
      PROPERTIES LABELS ${name}
      WORKING_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}/tests")
  endif()
endfunction()

# tolvar_test_group(<lib> <group> [DIR dir] [LABELS label...] [TEST_DEPS lib...])
# Builds tests/<dir>/*.cpp of a library (dir defaults to the group's name) into
# their own executable <lib>_<group>_tests, registered with CTest under the
# library's label and LABELS, so that one library's tests can be run by area
# (`ctest -L js-front-end`).
function(tolvar_test_group lib group)
  cmake_parse_arguments(ARG "" "DIR" "LABELS;TEST_DEPS" ${ARGN})
  if(NOT ARG_DIR)
    set(ARG_DIR ${group})
  endif()
  file(GLOB test_srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tests/${ARG_DIR}/*.cpp")
  if(NOT test_srcs)
    return()
  endif()
  set(exe ${lib}_${group}_tests)
  add_executable(${exe} ${test_srcs})
  tolvar_test_program(${exe} ${lib})
  target_compile_definitions(${exe} PRIVATE
    TOLVAR_SHARED_DIR="${TOLVAR_SHARED_DIR}"
    TOLVAR_TEST_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/${ARG_DIR}")
  target_link_libraries(${exe} PRIVATE ${lib} ${ARG_TEST_DEPS} GTest::gtest GTest::gtest_main)
  gtest_discover_tests(${exe}
    DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}/tests/${ARG_DIR}")
  # gtest_discover_tests loses list-valued properties, so the labels are set by a
  # file that CTest includes after the discovered tests are defined.
  set(labels_file "${CMAKE_CURRENT_BINARY_DIR}/${exe}_labels.cmake")
  file(WRITE "${labels_file}"
    "if(${exe}_TESTS)\n  set_tests_properties(\${${exe}_TESTS} PROPERTIES LABELS \"${lib};${ARG_LABELS}\")\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${labels_file}")
endfunction()

# tolvar_tool(<name> <sources...> [DEPS lib...]): a developer tool in build/tools/.
function(tolvar_tool name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  add_executable(${name} ${ARG_UNPARSED_ARGUMENTS})
  target_compile_options(${name} PRIVATE ${TOLVAR_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tools")
  # Fuzz drivers are run by hand (`cmake --build build --target fuzzers`); the
  # default build makes only those a test runs (tolvar_keep_tested_programs).
  # The sanitizer build, where they are meant to run, makes them all.
  if(name MATCHES "fuzz" AND NOT TOLVAR_SANITIZE)
    set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL TRUE)
    set_property(GLOBAL APPEND PROPERTY TOLVAR_OPTIONAL_PROGRAMS ${name})
  endif()
  if(name MATCHES "fuzz")
    if(NOT TARGET fuzzers)
      add_custom_target(fuzzers)
    endif()
    add_dependencies(fuzzers ${name})
  endif()
endfunction()

# tolvar_bench(<name> <sources...> [DEPS lib...]): a Google Benchmark program in build/bench/.
function(tolvar_bench name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  add_executable(${name} ${ARG_UNPARSED_ARGUMENTS})
  target_compile_options(${name} PRIVATE ${TOLVAR_WARNINGS})
  target_compile_definitions(${name} PRIVATE TOLVAR_SHARED_DIR="${TOLVAR_SHARED_DIR}")
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bench")
  # Built by `make bench` (the target `benchmarks`), not by the default build,
  # unless a test runs it (tolvar_keep_tested_programs).
  set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL TRUE)
  set_property(GLOBAL APPEND PROPERTY TOLVAR_OPTIONAL_PROGRAMS ${name})
  if(NOT TARGET benchmarks)
    add_custom_target(benchmarks)
  endif()
  add_dependencies(benchmarks ${name})
endfunction()

# tolvar_keep_tested_programs(): a fuzz driver or benchmark left out of the
# default build goes back into it when a CTest test runs it: when the
# CMakeLists.txt of any folder of the build names it as $<TARGET_FILE:name>
# outside bench/ (whose scripts `make bench` runs after building the benchmarks).
# Programs that a test program depends on are built with it anyway.
function(tolvar_keep_tested_programs)
  get_property(optional GLOBAL PROPERTY TOLVAR_OPTIONAL_PROGRAMS)
  if(NOT optional)
    return()
  endif()
  set(named "")
  set(dirs "${CMAKE_SOURCE_DIR}")
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${subdirs})
    if(dir STREQUAL "${CMAKE_SOURCE_DIR}/bench" OR NOT EXISTS "${dir}/CMakeLists.txt")
      continue()
    endif()
    file(READ "${dir}/CMakeLists.txt" text)
    string(REGEX MATCHALL "TARGET_FILE:[A-Za-z0-9_.+-]+>" refs "${text}")
    list(TRANSFORM refs REPLACE "^TARGET_FILE:(.*)>$" "\\1")
    list(APPEND named ${refs})
  endwhile()
  foreach(program IN LISTS optional)
    if(program IN_LIST named)
      set_target_properties(${program} PROPERTIES EXCLUDE_FROM_ALL FALSE)
    endif()
  endforeach()
endfunction()

# tolvar_golden_cases(<prefix> TOOL <target> DIR <folder> [TREE_CASES] [LABELS label...])
# One CTest test per golden case of a dump folder (NAME@WIDTH.expected beside
# NAME.html; with TREE_CASES also NAME@WIDTH-tree.expected), named
# <prefix>/NAME@WIDTH[-tree], each running cmake/golden_check.cmake on its case
# alone, so that a failure names its fixture. The folder is read at configure
# time and again whenever a file is added to it or taken from it.
function(tolvar_golden_cases prefix)
  cmake_parse_arguments(ARG "TREE_CASES" "TOOL;DIR" "LABELS" ${ARGN})
  file(GLOB cases CONFIGURE_DEPENDS "${ARG_DIR}/*.expected")
  if(NOT cases)
    message(FATAL_ERROR "no golden cases in ${ARG_DIR}")
  endif()
  set(tree "")
  if(ARG_TREE_CASES)
    set(tree -DTREE_CASES=1)
  endif()
  foreach(expected IN LISTS cases)
    get_filename_component(file "${expected}" NAME)
    string(REGEX REPLACE "\\.expected$" "" base "${file}")
    add_test(NAME ${prefix}/${base}
      COMMAND ${CMAKE_COMMAND} -DTOOL=$<TARGET_FILE:${ARG_TOOL}> -DDIR=${ARG_DIR} -DCASE=${file} ${tree}
              -P ${CMAKE_SOURCE_DIR}/cmake/golden_check.cmake)
    set_tests_properties(${prefix}/${base} PROPERTIES LABELS "${ARG_LABELS}")
  endforeach()
endfunction()
