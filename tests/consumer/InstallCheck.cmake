# The check that runs first in `cmake --install`: it passes on a whole
# build, and with one file not built it fails, naming the file, before
# anything is copied.
#
# cmake -DBUILD_DIR=... -DWORK_DIR=... -P InstallCheck.cmake
set(check "${BUILD_DIR}/ZoTambrelInstallCheck.cmake")
execute_process(COMMAND "${CMAKE_COMMAND}" -P "${check}" RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "install check: fails on a whole build:\n${err}")
endif()

file(REMOVE_RECURSE "${WORK_DIR}")
file(READ "${check}" text)
string(REPLACE "set(zoInstalled\n" "set(zoInstalled\n  \"${WORK_DIR}/never-built.so\"\n" text
  "${text}")
file(WRITE "${WORK_DIR}/check.cmake" "${text}")
execute_process(COMMAND "${CMAKE_COMMAND}" -P "${WORK_DIR}/check.cmake"
  RESULT_VARIABLE rc ERROR_VARIABLE err)
if(rc EQUAL 0 OR NOT err MATCHES "never-built.so" OR NOT err MATCHES "nothing was installed")
  message(FATAL_ERROR "install check: a file not built passes (${rc}):\n${err}")
endif()
