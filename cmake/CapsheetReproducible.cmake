# SPDX-License-Identifier: MIT
# Reproducible builds: the same commit built in two directories gives the
# same bytes.
#
# Paths compiled in (debug information, __FILE__) name the source tree as
# "." and the build tree as "build"; the build tree comes last since it may
# lie inside the source tree, and the last match wins. A packager whose
# flags map the paths already (dpkg-buildflags does) keeps that mapping.
if(CMAKE_C_COMPILER_ID MATCHES "GNU|Clang"
        AND NOT "${CMAKE_C_FLAGS} ${CMAKE_CXX_FLAGS}" MATCHES "-f(file|debug)-prefix-map=")
    add_compile_options(
        "-ffile-prefix-map=${PROJECT_SOURCE_DIR}=."
        "-ffile-prefix-map=${PROJECT_BINARY_DIR}=build")
endif()
