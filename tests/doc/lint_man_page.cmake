# Renders one manual page with every groff warning on; any warning fails.
execute_process(COMMAND ${GROFF} -ww -z -man -t ${PAGE}
  RESULT_VARIABLE status ERROR_VARIABLE warnings)
if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
  message(FATAL_ERROR "${PAGE}: status ${status}\n${warnings}")
endif()
