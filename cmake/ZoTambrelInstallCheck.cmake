# An install puts the whole tree in place or nothing. Every place that
# installs a built file names it here; one target builds them all (the
# README's main command builds it), and the first step of `cmake --install`
# checks that each exists before anything is copied.
#
#   zotambrel_installed(TARGETS ...)                 targets that install() copies
#   zotambrel_installed(FILES ... BUILT_BY target)   generated files, and what makes them
#   zotambrel_finish_install_check()                 at the end of the top-level file

set(ZOTAMBREL_INSTALL_CHECK "${PROJECT_BINARY_DIR}/ZoTambrelInstallCheck.cmake")
# Runs before every other install rule: rules run in the order they are
# declared, subdirectories' in their place.
install(CODE "include(\"${ZOTAMBREL_INSTALL_CHECK}\")" ALL_COMPONENTS)

function(zotambrel_installed)
  cmake_parse_arguments(ARG "" "BUILT_BY" "TARGETS;FILES" ${ARGN})
  foreach(target IN LISTS ARG_TARGETS)
    set_property(GLOBAL APPEND PROPERTY ZOTAMBREL_INSTALLED_TARGETS ${target})
    set_property(GLOBAL APPEND PROPERTY ZOTAMBREL_INSTALLED_FILES "$<TARGET_FILE:${target}>")
  endforeach()
  set_property(GLOBAL APPEND PROPERTY ZOTAMBREL_INSTALLED_FILES ${ARG_FILES})
  if(ARG_BUILT_BY)
    set_property(GLOBAL APPEND PROPERTY ZOTAMBREL_INSTALLED_TARGETS ${ARG_BUILT_BY})
  endif()
endfunction()

function(zotambrel_finish_install_check)
  get_property(targets GLOBAL PROPERTY ZOTAMBREL_INSTALLED_TARGETS)
  get_property(files GLOBAL PROPERTY ZOTAMBREL_INSTALLED_FILES)
  add_custom_target(zotambrel_install_parts)
  add_dependencies(zotambrel_install_parts ${targets})
  list(JOIN files "\"\n  \"" quoted)
  file(GENERATE OUTPUT "${ZOTAMBREL_INSTALL_CHECK}" CONTENT
"# Generated: the files `cmake --install` copies, checked before the first copy.
set(zoInstalled
  \"${quoted}\")
set(zoMissing \"\")
foreach(file IN LISTS zoInstalled)
  if(NOT EXISTS \"\${file}\")
    string(APPEND zoMissing \"\\n  \${file}\")
  endif()
endforeach()
if(zoMissing)
  message(FATAL_ERROR \"not built yet, so nothing was installed:\${zoMissing}\\n\"
    \"Build them first: cmake --build ${PROJECT_BINARY_DIR} --target zotambrel_install_parts\")
endif()
")
endfunction()
