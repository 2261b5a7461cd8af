# cmake -DPROGRAM=leaking_job -P expect_leak_report.cmake
#
# Passes only when LeakSanitizer reports the 4096 bytes leaked in
# LeakingJob::run: a plain non-zero exit could be a crash, and a clean exit
# means the suppressions hid the leak.
if(NOT DEFINED PROGRAM)
  message(FATAL_ERROR "PROGRAM is not set")
endif()
# Without the suppressions file the guard would pass whatever the file says.
if(NOT "$ENV{LSAN_OPTIONS}" MATCHES "suppressions=")
  message(FATAL_ERROR
    "LSAN_OPTIONS names no suppressions file, so there is nothing to guard; "
    "run this through scripts/gate (LSAN_OPTIONS='$ENV{LSAN_OPTIONS}')")
endif()

execute_process(COMMAND ${PROGRAM} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)

set(frame "    #[0-9]+ [^\n]*\n")
if(err MATCHES "Direct leak of 4096 byte\\(s\\) in 1 object\\(s\\) allocated from:\n(${frame})*    #[0-9]+ [^\n]*LeakingJob::run")
  if(status EQUAL 0)
    message(FATAL_ERROR "the leak was reported, yet the program exited with 0:\n${err}")
  endif()
  message(STATUS "LeakSanitizer reported the leak in LeakingJob::run (exit status ${status})")
else()
  message(FATAL_ERROR
    "LeakSanitizer did not report the 4096 bytes leaked in LeakingJob::run "
    "(exit status ${status}); a suppression hides leaks of the jobs' own code.\n"
    "ASAN_OPTIONS=$ENV{ASAN_OPTIONS}\nLSAN_OPTIONS=$ENV{LSAN_OPTIONS}\n${out}${err}")
endif()
