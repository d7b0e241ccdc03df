# Runs COMMAND and fails unless it exits with 0 and prints exactly the contents of EXPECTED.
#   cmake -DCOMMAND=<program> -DEXPECTED=<file> -P ExpectOutput.cmake
execute_process(COMMAND "${COMMAND}" OUTPUT_VARIABLE _out RESULT_VARIABLE _status)
file(READ "${EXPECTED}" _expected)
if(NOT _status EQUAL 0)
  message(FATAL_ERROR "${COMMAND} exited with ${_status}; it printed:\n${_out}")
endif()
if(NOT _out STREQUAL _expected)
  message(FATAL_ERROR "${COMMAND} printed:\n${_out}\ninstead of:\n${_expected}")
endif()
message(STATUS "${COMMAND}: output as expected")
