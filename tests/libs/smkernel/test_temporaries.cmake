# Runs the cases of one test program that match FILTER with TMPDIR set to a
# fresh folder of its own (SCRATCH), then fails if the program left anything
# in it: the keys and certificates a test program makes at test time live in
# a temporary folder that must go when the program ends.
#
#   cmake -DPROGRAM=<test program> -DFILTER=<gtest filter> -DSCRATCH=<folder>
#         -P test_temporaries.cmake
foreach(_var PROGRAM FILTER SCRATCH)
  if(NOT DEFINED ${_var})
    message(FATAL_ERROR "${_var} is not set")
  endif()
endforeach()

file(REMOVE_RECURSE "${SCRATCH}")
file(MAKE_DIRECTORY "${SCRATCH}")
execute_process(COMMAND "${CMAKE_COMMAND}" -E env "TMPDIR=${SCRATCH}" "${PROGRAM}" "--gtest_filter=${FILTER}"
                RESULT_VARIABLE _result OUTPUT_VARIABLE _output ERROR_VARIABLE _output)
if(NOT _result EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --gtest_filter=${FILTER} failed (${_result}):\n${_output}")
endif()
# A filter that matches nothing would prove nothing.
if(NOT _output MATCHES "\\[  PASSED  \\] [1-9][0-9]* test")
  message(FATAL_ERROR "no case of ${PROGRAM} matches ${FILTER}:\n${_output}")
endif()

file(GLOB _left RELATIVE "${SCRATCH}" "${SCRATCH}/*")
file(REMOVE_RECURSE "${SCRATCH}")
if(_left)
  message(FATAL_ERROR "${PROGRAM} left in TMPDIR: ${_left}")
endif()
