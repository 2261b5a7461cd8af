# Fails when lrelease reports an unfinished entry or no entry at all.
execute_process(COMMAND ${LRELEASE} ${TS} -qm ${CMAKE_CURRENT_BINARY_DIR}/check.qm
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
message("${out}${err}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "lrelease failed")
endif()
if(NOT out MATCHES "Generated [1-9][0-9]* translation\\(s\\) \\([0-9]+ finished and 0 unfinished\\)")
  message(FATAL_ERROR "translation has unfinished entries")
endif()
file(REMOVE ${CMAKE_CURRENT_BINARY_DIR}/check.qm)
