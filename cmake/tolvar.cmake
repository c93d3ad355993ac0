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
