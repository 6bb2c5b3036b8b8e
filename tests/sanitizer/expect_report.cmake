# Runs the canary (cmake -DCANARY=... -DKIND=... -DARG=... -DREPORT=regex -P this) and
# passes only when it fails with a sanitizer report matching REPORT.
execute_process(COMMAND ${CANARY} ${KIND} ${ARG}
  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(result EQUAL 0)
  message(FATAL_ERROR "the planted ${KIND} fault did not fail the run:\n${out}${err}")
endif()
if(NOT "${out}${err}" MATCHES "${REPORT}")
  message(FATAL_ERROR "the run failed (${result}) without the expected report:\n${out}${err}")
endif()
message(STATUS "planted ${KIND} fault stopped the run (${result})")
