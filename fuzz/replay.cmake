# Replays every file of the directories in DIRS (separated by |) through the libFuzzer
# binary FUZZER: given files rather than directories, libFuzzer runs each of them
# once and does not fuzz. Run by ctest: cmake -DFUZZER=... -DDIRS=... -P replay.cmake
string(REPLACE "|" ";" dirs "${DIRS}")
set(inputs)
foreach(dir IN LISTS dirs)
  file(GLOB files LIST_DIRECTORIES false "${dir}/*")
  list(SORT files)
  list(APPEND inputs ${files})
endforeach()
if(NOT inputs)
  message(FATAL_ERROR "no inputs in ${DIRS}")
endif()
execute_process(COMMAND "${FUZZER}" ${inputs} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${FUZZER} failed on an input: ${status}")
endif()
