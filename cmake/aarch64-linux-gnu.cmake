# Cross build for 64-bit ARM Linux with Debian's cross compiler
# (g++-aarch64-linux-gnu); the tests run under qemu-aarch64 (qemu-user)
# through CMAKE_CROSSCOMPILING_EMULATOR, so ctest works as on the host.
#
#   cmake --preset aarch64   (or -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake)
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

set(ZOTAMBREL_AARCH64_SYSROOT /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH ${ZOTAMBREL_AARCH64_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Header-only packages (nlohmann-json) are the same for every architecture
# and come from the host; a library package found there would fail to link.
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L ${ZOTAMBREL_AARCH64_SYSROOT})

# pkg-config must not hand the build machine's libraries to the target.
set(ENV{PKG_CONFIG_LIBDIR} ${ZOTAMBREL_AARCH64_SYSROOT}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
