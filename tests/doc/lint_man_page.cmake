# Renders one manual page with every groff warning on; any warning fails.
if(NOT GROFF)
  message(FATAL_ERROR "groff was not found when the build was configured: install it "
                      "(Debian: groff-base) and configure again to check ${PAGE}")
endif()
execute_process(COMMAND ${GROFF} -ww -z -man -t ${PAGE}
  RESULT_VARIABLE status ERROR_VARIABLE warnings)
if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
  message(FATAL_ERROR "${PAGE}: status ${status}\n${warnings}")
endif()
