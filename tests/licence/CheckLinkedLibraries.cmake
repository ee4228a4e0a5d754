# The shared libraries a built binary asks the loader for (its NEEDED
# entries) must all be in the allowed list, so that nothing of a licence
# outside the README's table, a GPL-only library above all, reaches what is
# installed without anyone noticing.
#   cmake -DREADELF=<readelf> -DBINARY=<file> -DALLOWED=<regex> -P CheckLinkedLibraries.cmake
execute_process(COMMAND "${READELF}" -d "${BINARY}"
  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${READELF} -d ${BINARY} failed: ${errors}")
endif()
string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*\\[[^]\n]+\\]" entries "${listing}")
if(NOT entries)
  message(FATAL_ERROR "${BINARY} lists no shared library at all; is it the right file?")
endif()
set(unexpected "")
foreach(entry IN LISTS entries)
  string(REGEX REPLACE "^.*\\[([^]]+)\\]$" "\\1" soname "${entry}")
  if(NOT soname MATCHES "^(${ALLOWED})\\.so(\\.[0-9]+)*$")
    list(APPEND unexpected "${soname}")
  endif()
endforeach()
if(unexpected)
  message(FATAL_ERROR "${BINARY} links libraries outside the README's licence table: ${unexpected}")
endif()
