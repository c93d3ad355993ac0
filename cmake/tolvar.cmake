# Helpers shared by every library, tool and benchmark.

set(TOLVAR_WARNINGS -Wall -Wextra)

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
    target_compile_options(${name}_tests PRIVATE ${TOLVAR_WARNINGS})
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

# tolvar_test_group(<lib> <group> [LABELS label...] [TEST_DEPS lib...])
# Builds tests/<group>/*.cpp of a library into their own executable
# <lib>_<group>_tests, registered with CTest under the library's label and LABELS,
# so that one library's tests can be run by area (`ctest -L js-front-end`).
function(tolvar_test_group lib group)
  cmake_parse_arguments(ARG "" "" "LABELS;TEST_DEPS" ${ARGN})
  file(GLOB test_srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tests/${group}/*.cpp")
  if(NOT test_srcs)
    return()
  endif()
  set(exe ${lib}_${group}_tests)
  add_executable(${exe} ${test_srcs})
  target_compile_options(${exe} PRIVATE ${TOLVAR_WARNINGS})
  target_compile_definitions(${exe} PRIVATE
    TOLVAR_SHARED_DIR="${TOLVAR_SHARED_DIR}"
    TOLVAR_TEST_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/${group}")
  target_link_libraries(${exe} PRIVATE ${lib} ${ARG_TEST_DEPS} GTest::gtest GTest::gtest_main)
  gtest_discover_tests(${exe}
    DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}/tests/${group}")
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
endfunction()

# tolvar_bench(<name> <sources...> [DEPS lib...]): a Google Benchmark program in build/bench/.
function(tolvar_bench name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  add_executable(${name} ${ARG_UNPARSED_ARGUMENTS})
  target_compile_options(${name} PRIVATE ${TOLVAR_WARNINGS})
  target_compile_definitions(${name} PRIVATE TOLVAR_SHARED_DIR="${TOLVAR_SHARED_DIR}")
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bench")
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
