# The shared library's dynamic symbol table: it defines the list head and
# nothing else, and it allocates through the host only, so it references no
# allocation function of the C or C++ runtime.
#   cmake -DNM=<nm> -DLIBRARY=<libZoTambrel.so> -P CheckLibrarySymbols.cmake

function(dynamic_symbols out_var filter)
  execute_process(COMMAND "${NM}" -D ${filter} "${LIBRARY}"
    OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${NM} -D ${filter} ${LIBRARY} failed: ${errors}")
  endif()
  string(REGEX MATCHALL "[^\n]+" lines "${listing}")
  set(names "")
  foreach(line IN LISTS lines)
    # The name is the last field; drop a version suffix such as @GLIBC_2.2.5.
    string(REGEX REPLACE "^.*[ \t]" "" name "${line}")
    string(REGEX REPLACE "@.*$" "" name "${name}")
    list(APPEND names "${name}")
  endforeach()
  set(${out_var} "${names}" PARENT_SCOPE)
endfunction()

dynamic_symbols(defined --defined-only)
if(NOT defined STREQUAL "g_pZOPluginList")
  message(FATAL_ERROR "${LIBRARY} must define g_pZOPluginList alone; it defines: ${defined}")
endif()

dynamic_symbols(undefined --undefined-only)
set(forbidden "")
foreach(name IN LISTS undefined)
  # operator new and new[] in every form (_Znwm, _Znam, nothrow, aligned).
  if(name MATCHES "^(malloc|calloc|realloc|aligned_alloc|posix_memalign|memalign|valloc)$"
     OR name MATCHES "^_Zn[wa]")
    list(APPEND forbidden "${name}")
  endif()
endforeach()
if(forbidden)
  message(FATAL_ERROR "${LIBRARY} allocates outside the host allocator: ${forbidden}")
endif()
message(STATUS "${LIBRARY}: exports g_pZOPluginList only, no runtime allocation")
