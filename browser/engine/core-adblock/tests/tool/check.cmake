# Runs adblock-check on the fixture list and compares its output with the
# expected texts: requests.tsv -> requests.expected, names.txt -> names.expected.
execute_process(COMMAND ${TOOL} ${DIR}/list.txt INPUT_FILE ${DIR}/requests.tsv
                OUTPUT_VARIABLE got RESULT_VARIABLE rc)
file(READ ${DIR}/requests.expected want)
if(NOT rc EQUAL 0 OR NOT got STREQUAL want)
  message(FATAL_ERROR "adblock-check requests: exit ${rc}\n--- got\n${got}--- want\n${want}")
endif()
execute_process(COMMAND ${TOOL} --css news.example.com ${DIR}/list.txt INPUT_FILE ${DIR}/names.txt
                OUTPUT_VARIABLE got RESULT_VARIABLE rc)
file(READ ${DIR}/names.expected want)
if(NOT rc EQUAL 0 OR NOT got STREQUAL want)
  message(FATAL_ERROR "adblock-check --css: exit ${rc}\n--- got\n${got}--- want\n${want}")
endif()
execute_process(COMMAND ${TOOL} ${DIR}/missing.txt INPUT_FILE ${DIR}/requests.tsv
                OUTPUT_QUIET ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 2 OR NOT err MATCHES "cannot read")
  message(FATAL_ERROR "adblock-check on a missing list: exit ${rc}, ${err}")
endif()
