# SPDX-License-Identifier: MIT
# What users of the installed libraries and program get besides the binaries:
# pkg-config modules, the CMake package, and the Debian packages built from
# all of it by CPack (the manual pages are docs/CMakeLists.txt's). Included
# after the subdirectories.
#
# Install components: Runtime (the program), tk and aux (one shared library
# each), Development (headers, links, pkg-config and CMake files, the library
# manual pages).
include(CMakePackageConfigHelpers)

set(CAPSHEET_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/capsheet)

# pkg-config: capsheet-tk and capsheet-aux. With a relative library
# directory the files find the prefix from their own place (${pcfiledir}),
# so the tree can be installed or moved anywhere.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
    set(prefix "${CMAKE_INSTALL_PREFIX}")
    set(libdir "${CMAKE_INSTALL_LIBDIR}")
else()
    set(prefix "\${pcfiledir}/..")
    string(REGEX REPLACE "[^/]+" ".." up "${CMAKE_INSTALL_LIBDIR}")
    string(APPEND prefix "/${up}")
    set(libdir "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
endif()
if(IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
    set(includedir "${CMAKE_INSTALL_INCLUDEDIR}")
else()
    set(includedir "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
# Every program on either layer draws with GL, so GL is a public requirement
# of both. What the core needs besides stays private to a shared library; a
# static one brings it along in the plain flags.
if(BUILD_SHARED_LIBS)
    set(tk_requires "gl")
    set(tk_requires_private "Requires.private: x11 glx\n")
else()
    set(tk_requires "gl x11 glx")
    set(tk_requires_private "")
endif()
foreach(module IN ITEMS capsheet-tk capsheet-aux)
    configure_file(cmake/${module}.pc.in ${PROJECT_BINARY_DIR}/pkgconfig/${module}.pc @ONLY)
    install(FILES ${PROJECT_BINARY_DIR}/pkgconfig/${module}.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
        COMPONENT Development)
endforeach()

# CMake: find_package(capsheet [COMPONENTS tk aux]) gives capsheet::tk and
# capsheet::aux.
install(EXPORT capsheetTargets
    NAMESPACE capsheet::
    FILE capsheetTargets.cmake
    DESTINATION ${CAPSHEET_CMAKE_DIR}
    COMPONENT Development)
configure_package_config_file(cmake/capsheetConfig.cmake.in
    ${PROJECT_BINARY_DIR}/capsheetConfig.cmake
    INSTALL_DESTINATION ${CAPSHEET_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/capsheetConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
install(FILES
    ${PROJECT_BINARY_DIR}/capsheetConfig.cmake
    ${PROJECT_BINARY_DIR}/capsheetConfigVersion.cmake
    DESTINATION ${CAPSHEET_CMAKE_DIR}
    COMPONENT Development)

# Debian packages: `cpack -G DEB` in a build configured with the prefix /usr
# makes capsheet, libcapsheet-tk1, libcapsheet-aux1 and libcapsheet-dev.
# What only a Debian package carries (its copyright file and changelog in
# /usr/share/doc/<package>) sits in components that a plain install leaves
# out; each package is one group of components.
set(debian_dir ${PROJECT_BINARY_DIR}/debian)
set(CAPSHEET_DEBIAN_MAINTAINER "capsheet maintainers <maintainers@capsheet.invalid>")
include(CapsheetDebianChangelog)
capsheet_debian_changelog(${PROJECT_SOURCE_DIR}/NEWS.md ${debian_dir}/changelog
    capsheet "${CAPSHEET_DEBIAN_MAINTAINER}" "${CAPSHEET_SOURCE_DATE_EPOCH}")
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

set(version ${PROJECT_VERSION})
set(CPACK_PACKAGE_NAME capsheet)
set(CPACK_PACKAGE_VENDOR "capsheet")
set(CPACK_PACKAGE_CONTACT "${CAPSHEET_DEBIAN_MAINTAINER}")
set(CPACK_PACKAGE_VERSION ${version})
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ONE_PER_GROUP)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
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
The manual pages of the program and of its toolkit libraries are included
in HTML as well.]])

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
This package holds the headers, the pkg-config modules, the CMake package
and the manual pages of both libraries.]])

# The libraries reach ldconfig through a trigger, not maintainer scripts.
# CPack writes ldconfig scripts for any library in /usr/lib unless the control
# area names scripts of its own; names of scripts that do not exist turn them
# off, and CPack adds only the files that exist.
set(no_scripts ${debian_dir}/no-scripts/postinst ${debian_dir}/no-scripts/postrm)
foreach(GROUP IN ITEMS TK AUX)
    set(CPACK_DEBIAN_${GROUP}_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/triggers ${no_scripts})
endforeach()
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# The source package: the tree as it is, under one top directory, without
# build trees (this one may have any name) or the repository.
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_PACKAGE_FILE_NAME capsheet-${version})
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git$" "/\\\\.git/" "/build[^/]*/" "/\\\\.cache/"
    "^${PROJECT_BINARY_DIR}/")
set(CPACK_PROJECT_CONFIG_FILE ${debian_dir}/CPackProject.cmake)
configure_file(packaging/CPackProject.cmake.in ${CPACK_PROJECT_CONFIG_FILE} @ONLY)
include(CPack)
