# SPDX-License-Identifier: MIT
# Toolchain file for building the project for another Debian architecture
# with Debian's cross compiler against a sysroot holding that architecture's
# libraries, the programs run under qemu-user:
#
#   cmake -DCMAKE_TOOLCHAIN_FILE=tests/arch/cross.cmake \
#         -DCAPSHEET_CROSS_TRIPLET=s390x-linux-gnu -DCAPSHEET_CROSS_SYSROOT=<dir> ...
#
# The triplet names the compiler (<triplet>-gcc) and the processor; the
# emulator is qemu-<processor> with the sysroot as its library prefix.
foreach(variable CAPSHEET_CROSS_TRIPLET CAPSHEET_CROSS_SYSROOT)
    if(NOT ${variable})
        message(FATAL_ERROR "cross.cmake needs ${variable}")
    endif()
endforeach()
# try_compile projects read this file too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES CAPSHEET_CROSS_TRIPLET CAPSHEET_CROSS_SYSROOT)

string(REGEX REPLACE "-.*" "" processor "${CAPSHEET_CROSS_TRIPLET}")
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${processor})
set(CMAKE_C_COMPILER ${CAPSHEET_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${CAPSHEET_CROSS_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${CAPSHEET_CROSS_TRIPLET})
set(CMAKE_SYSROOT ${CAPSHEET_CROSS_SYSROOT})
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-${processor} -L ${CAPSHEET_CROSS_SYSROOT})

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config reads the sysroot's files only, and prefixes their paths with it.
set(ENV{PKG_CONFIG_LIBDIR}
    "${CAPSHEET_CROSS_SYSROOT}/usr/lib/${CAPSHEET_CROSS_TRIPLET}/pkgconfig:${CAPSHEET_CROSS_SYSROOT}/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "${CAPSHEET_CROSS_SYSROOT}")
