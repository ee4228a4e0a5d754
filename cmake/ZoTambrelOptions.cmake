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

option(ZOTAMBREL_WERROR "Treat compiler warnings as errors (CI turns this on)" OFF)
add_library(ZoTambrelWarnings INTERFACE)
target_compile_options(ZoTambrelWarnings INTERFACE -Wall -Wextra $<$<BOOL:${ZOTAMBREL_WERROR}>:-Werror>)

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
