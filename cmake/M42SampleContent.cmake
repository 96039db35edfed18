# A CTest set-up step (see tests/CMakeLists.txt): writes the sample content
# with makecontent into DIR, afresh, and marks it complete with DIR.done only
# when makecontent succeeded, so that the tests never copy a half-written folder.
#   cmake -DTOOL=<makecontent> -DDIR=<folder> -DFLAGS=<flag,flag> -P M42SampleContent.cmake
string(REPLACE "," ";" FLAGS "${FLAGS}")
file(REMOVE "${DIR}.done")
file(REMOVE_RECURSE "${DIR}")
execute_process(COMMAND "${TOOL}" "${DIR}" ${FLAGS} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "makecontent ${DIR} ${FLAGS} failed (${result})")
endif()
file(TOUCH "${DIR}.done")
