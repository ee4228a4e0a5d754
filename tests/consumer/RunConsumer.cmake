# Installs a build tree into a fresh prefix, then configures, builds and
# tests the consumer project against that prefix alone.
#
# cmake -DBUILD_DIR=... -DWORK_DIR=... -DPROJECT_DIR=... -DEXAMPLE=...
#       -DGENERATOR=... -DCXX=... [-DCXX_FLAGS=...] [-DLINK_FLAGS=...]
#       [-DEXPECT_TOOL=ON] -P RunConsumer.cmake
foreach(var BUILD_DIR WORK_DIR PROJECT_DIR EXAMPLE GENERATOR CXX)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "RunConsumer.cmake: ${var} is not set")
  endif()
endforeach()
if(NOT DEFINED EXPECT_TOOL)
  set(EXPECT_TOOL OFF)
endif()

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "consumer: ${what} failed (${rc})")
  endif()
endfunction()

set(prefix "${WORK_DIR}/prefix")
set(build "${WORK_DIR}/build")
file(REMOVE_RECURSE "${WORK_DIR}")

run("install" "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}")
# No package registry, no outside prefixes: the package must come from the
# fresh install, as it would on an engine's build machine.
run("configure" "${CMAKE_COMMAND}" -S "${PROJECT_DIR}" -B "${build}" -G "${GENERATOR}"
  -DCMAKE_BUILD_TYPE=Release
  "-DCMAKE_CXX_COMPILER=${CXX}"
  "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}"
  "-DCMAKE_EXE_LINKER_FLAGS=${LINK_FLAGS}"
  "-DCMAKE_PREFIX_PATH=${prefix}"
  -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
  "-DZOTAMBREL_EXAMPLE=${EXAMPLE}"
  "-DZOTAMBREL_EXPECT_PREFIX=${prefix}"
  "-DZOTAMBREL_EXPECT_TOOL=${EXPECT_TOOL}")
run("build" "${CMAKE_COMMAND}" --build "${build}")
run("tests" "${CMAKE_CTEST_COMMAND}" --test-dir "${build}" --output-on-failure)
