# Extra check of the cascade-dump golden test (included by
# cmake/golden_check.cmake): profiling prints the bundle statistics and the
# eight counter lines. Profiling switch set to the empty text: it still turns
# profiling on.
list(GET cases 0 first)
get_filename_component(full "${first}" NAME)
string(REGEX MATCH "^([^@]+)@" ok "${full}")
execute_process(COMMAND ${CMAKE_COMMAND} -E env TOLVAR_CASCADE_PROFILE= "${TOOL}" "${DIR}/${CMAKE_MATCH_1}.html"
                OUTPUT_QUIET ERROR_VARIABLE err RESULT_VARIABLE rc)
string(REGEX MATCHALL "\\[cascade\\] [a-z_ -]+: [0-9]+\\.[0-9]ms\n" lines "${err}")
list(LENGTH lines n)
if(NOT rc EQUAL 0 OR NOT n EQUAL 8 OR NOT err MATCHES "\\[index\\] universal=[0-9]+ pseudo=[0-9]+ tags=[0-9]+ classes=[0-9]+ ids=[0-9]+ keys=[0-9]+\n")
  message(SEND_ERROR "profile output unexpected (${n} counter lines):\n${err}")
  set(failed 1)
endif()
