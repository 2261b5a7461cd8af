# Fails when a text the program translates has no entry in the translation:
# lupdate, run over a copy, finds every translate()/tr() text in the sources,
# and any it reports as new would be shown in English in a Chinese window or
# CLI (a source text that differs from the code's by one character included).
set(copy ${CMAKE_CURRENT_BINARY_DIR}/sources_check.ts)
configure_file(${TS} ${copy} COPYONLY)
execute_process(COMMAND ${LUPDATE} -silent -locations none -extensions cpp,h,ui ${SOURCES} -ts ${copy}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "lupdate failed: ${out}${err}")
endif()
file(READ ${copy} updated)
file(REMOVE ${copy})
string(REGEX MATCHALL "<source>[^<]*</source>[ \n]*<translation type=\"unfinished\"" missing
       "${updated}")
if(missing)
  string(REGEX REPLACE "</source>[ \n]*<translation type=\"unfinished\";?" "\n" missing
                       "${missing}")
  string(REPLACE "<source>" "  " missing "${missing}")
  message(FATAL_ERROR "texts without a translation entry:\n${missing}")
endif()
