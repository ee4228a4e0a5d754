# Compile settings shared by every target of the project.
#
# The plug-in's arithmetic is fixed to the bit: no contraction of a multiply
# and an add into one fused operation, and no fast-math anywhere. Tests and
# tools get the same setting so their reference models round alike.
add_compile_options(-ffp-contract=off)

# How the plug-in itself is compiled, said once for the static library and
# the shared module: exact arithmetic as above, and neither exceptions nor
# RTTI, since nothing in it throws or asks a type.
add_library(ZoTambrelPluginOptions INTERFACE)
target_compile_options(ZoTambrelPluginOptions INTERFACE -ffp-contract=off -fno-exceptions -fno-rtti)

add_library(ZoTambrelWarnings INTERFACE)
target_compile_options(ZoTambrelWarnings INTERFACE -Wall -Wextra)

# Warnings as errors (scripts/test.sh turns this on) in the folders that call
# zotambrel_warnings_as_errors(): the plug-in and what carries it (host
# library, test rig and its suites, fuzzers, benchmarks) and the spectral
# library with its tests, kept warning-free.
option(ZOTAMBREL_WERROR "Treat compiler warnings as errors where the code is kept warning-free" OFF)
macro(zotambrel_warnings_as_errors)
  if(ZOTAMBREL_WERROR)
    add_compile_options(-Werror)
  endif()
endmacro()

if(ZOTAMBREL_SANITIZE STREQUAL "address")
  # No vptr check: the plug-in is built without RTTI, so a host calling it
  # through the interfaces would see every object's vptr as invalid.
  add_compile_options(-fsanitize=address,undefined -fno-sanitize=vptr -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
elseif(ZOTAMBREL_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT ZOTAMBREL_SANITIZE STREQUAL "")
  message(FATAL_ERROR "ZOTAMBREL_SANITIZE must be empty, 'address' or 'thread'")
endif()
