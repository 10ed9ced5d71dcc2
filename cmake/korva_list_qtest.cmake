# cmake -D PROGRAM=... -D NAME=... -D OUT=... -P korva_list_qtest.cmake
#
# Writes OUT: one ctest entry NAME.FUNCTION for each test function the Qt Test program PROGRAM
# lists, each run alone on Qt's offscreen platform.
set(ENV{QT_QPA_PLATFORM} offscreen)
execute_process(COMMAND ${PROGRAM} -functions OUTPUT_VARIABLE functions RESULT_VARIABLE status
                TIMEOUT 60)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} -functions failed: ${status}")
endif()
set(tests "")
string(REGEX MATCHALL "[A-Za-z_][A-Za-z_0-9]*\\(\\)" functions "${functions}")
foreach(function IN LISTS functions)
  string(REPLACE "()" "" function "${function}")
  string(APPEND tests "add_test([=[${NAME}.${function}]=] [=[${PROGRAM}]=] [=[${function}]=])\n"
                      "set_tests_properties([=[${NAME}.${function}]=] PROPERTIES "
                      "ENVIRONMENT QT_QPA_PLATFORM=offscreen)\n")
endforeach()
if(tests STREQUAL "")
  message(FATAL_ERROR "${PROGRAM} lists no test functions")
endif()
file(WRITE ${OUT} "${tests}")
