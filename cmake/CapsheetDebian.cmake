# SPDX-License-Identifier: MIT
# Debian packages: `cpack -G DEB` in a build configured with the prefix /usr
# makes capsheet, libcapsheet-tk1, libcapsheet-aux1 and libcapsheet-dev, and
# a -dbgsym package of debug symbols beside each package with binaries.
# What only a Debian package carries (its copyright file and changelog in
# /usr/share/doc/<package>) sits in components that a plain install leaves
# out; each package is one group of components. What CPack cannot write
# (Multi-Arch, symbols files, an ldconfig trigger instead of scripts) is
# finished by packaging/CPackDebianFinish.cmake. Included after the
# subdirectories, before CapsheetSourceArchive.cmake.
set(debian_dir ${PROJECT_BINARY_DIR}/debian)
set(CAPSHEET_DEBIAN_MAINTAINER "capsheet maintainers <maintainers@capsheet.invalid>")
include(CapsheetDebianChangelog)
capsheet_debian_changelog(${PROJECT_SOURCE_DIR}/NEWS.md ${debian_dir}/changelog
    capsheet "${CAPSHEET_DEBIAN_MAINTAINER}" "${CAPSHEET_SOURCE_DATE_EPOCH}"
    "${CAPSHEET_SOURCE_COMMIT}" CAPSHEET_PACKAGE_VERSION)
add_custom_command(OUTPUT ${debian_dir}/changelog.gz
    COMMAND ${CAPSHEET_GZIP} -9 -n -c ${debian_dir}/changelog > ${debian_dir}/changelog.gz
    DEPENDS ${debian_dir}/changelog
    VERBATIM)
# The copyright line and licence text of LICENSE, the text in the indented
# form of a copyright file's paragraph.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]+)" copyright "${licence}")
set(copyright "${CMAKE_MATCH_1}")
string(FIND "${licence}" "Permission is hereby granted" start)
string(SUBSTRING "${licence}" ${start} -1 licence)
string(STRIP "${licence}" licence)
string(REPLACE "\n\n" "\n.\n" licence "${licence}")
string(REPLACE "\n" "\n " licence " ${licence}")
# The template's licence line is the tree's, not the package's: the file
# must start with its Format field.
file(READ ${PROJECT_SOURCE_DIR}/packaging/copyright.in copyright_text)
string(REGEX REPLACE "^# SPDX-License-Identifier: MIT\n" "" copyright_text "${copyright_text}")
string(CONFIGURE "${copyright_text}" copyright_text @ONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/packaging/copyright.in)
if(EXISTS ${debian_dir}/copyright)
    file(READ ${debian_dir}/copyright copyright_written)
endif()
if(NOT copyright_written STREQUAL copyright_text)
    file(WRITE ${debian_dir}/copyright "${copyright_text}")
endif()
add_custom_target(capsheet_debian_docs ALL DEPENDS ${debian_dir}/changelog.gz)

set(CAPSHEET_DEBIAN_PACKAGES
    # group    package           components
    "program   capsheet          Runtime"
    "tk        libcapsheet-tk1   tk"
    "aux       libcapsheet-aux1  aux"
    "dev       libcapsheet-dev   Development")
set(CPACK_COMPONENTS_ALL "")
foreach(entry IN LISTS CAPSHEET_DEBIAN_PACKAGES)
    string(REGEX REPLACE " +" ";" entry "${entry}")
    list(GET entry 0 group)
    list(GET entry 1 package)
    list(GET entry 2 component)
    string(TOUPPER ${group} GROUP)
    string(TOUPPER ${component} COMPONENT)
    set(CPACK_DEBIAN_${GROUP}_PACKAGE_NAME ${package})
    set(CPACK_COMPONENT_${COMPONENT}_GROUP ${group})
    set(CPACK_COMPONENT_DEBIAN_${COMPONENT}_GROUP ${group})
    list(APPEND CPACK_COMPONENTS_ALL ${component} debian_${component})
    install(FILES ${debian_dir}/copyright ${debian_dir}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package}
        COMPONENT debian_${component} EXCLUDE_FROM_ALL)
endforeach()

set(version ${CAPSHEET_PACKAGE_VERSION})
set(CPACK_PACKAGE_NAME capsheet)
set(CPACK_PACKAGE_VENDOR "capsheet")
set(CPACK_PACKAGE_CONTACT "${CAPSHEET_DEBIAN_MAINTAINER}")
set(CPACK_PACKAGE_VERSION ${version})
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ONE_PER_GROUP)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Installed unstripped: CPack moves the debug information into the -dbgsym
# packages (found by build id) and strips the binaries itself.
set(CPACK_STRIP_FILES OFF)
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The program and the auxiliary library need libraries of the packages made
# alongside; dpkg-shlibdeps finds them in the build tree (CMake 3.20 and
# later pass it the directories) and leaves their dependencies to the Depends
# below.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/libtk ${PROJECT_BINARY_DIR}/libaux)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")

# Descriptions: a synopsis, then lines of at most 80 columns.
set(CPACK_DEBIAN_PROGRAM_PACKAGE_SECTION x11)
set(CPACK_DEBIAN_PROGRAM_PACKAGE_DEPENDS "libcapsheet-aux1 (= ${version}), libcapsheet-tk1 (= ${version})")
set(CPACK_DEBIAN_PROGRAM_DESCRIPTION [[OpenGL capability report for X11/GLX displays
capsheet opens a small OpenGL window on an X display and prints a
fixed-layout report of the OpenGL and GLU implementation behind it: the
version, renderer, vendor and extension strings, a block of implementation
limits, the point and line rasterization ranges, and the GLU version and
extension strings. Its exit status tells whether the report was written.
.
The manual page of the program is included in HTML as well.]])

set(CPACK_DEBIAN_TK_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_TK_DESCRIPTION [[windowing toolkit for OpenGL on X11/GLX - core library
The core of the capsheet toolkit: one OpenGL window per process on an
X11/GLX display, its event loop, colormaps, color ramps, cursors and small
queries, behind a C interface.
.
This package holds the shared library.]])

set(CPACK_DEBIAN_AUX_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_AUX_PACKAGE_DEPENDS "libcapsheet-tk1 (= ${version})")
set(CPACK_DEBIAN_AUX_DESCRIPTION [[windowing toolkit for OpenGL on X11/GLX - auxiliary library
The auxiliary layer of the capsheet toolkit: a short C interface for simple
OpenGL programs, with window set-up, default reshape and expose handlers,
and key and mouse binding tables.
.
This package holds the shared library.]])

set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS
    "libcapsheet-tk1 (= ${version}), libcapsheet-aux1 (= ${version}), libx11-dev, libgl-dev")
set(CPACK_DEBIAN_DEV_DESCRIPTION [[windowing toolkit for OpenGL on X11/GLX - development files
The capsheet toolkit: a core that runs one OpenGL window on an X11/GLX
display, and an auxiliary layer with a short interface for simple OpenGL
programs.
.
This package holds the headers, the pkg-config modules, the CMake package,
the manual pages of both libraries (in HTML as well) and example programs.]])

# The libraries reach ldconfig through a trigger; the finishing step drops
# the ldconfig scripts CPack writes for them.
foreach(GROUP IN ITEMS TK AUX)
    set(CPACK_DEBIAN_${GROUP}_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/triggers)
endforeach()
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# Read by packaging/CPackDebianFinish.cmake: the packages that are
# Multi-Arch: same (with their -dbgsym packages), and each library package
# with the symbols file its library must match.
set(CPACK_CAPSHEET_MULTIARCH_SAME libcapsheet-tk1 libcapsheet-aux1 libcapsheet-dev)
set(CPACK_CAPSHEET_SYMBOLS
    "libcapsheet-tk1=${PROJECT_SOURCE_DIR}/packaging/libcapsheet-tk1.symbols"
    "libcapsheet-aux1=${PROJECT_SOURCE_DIR}/packaging/libcapsheet-aux1.symbols")
