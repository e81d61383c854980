# SPDX-License-Identifier: MIT
# What users of the installed libraries and program get besides the binaries:
# pkg-config modules, the CMake package, the manual pages, and the Debian
# package built from all of it by CPack. Included after the subdirectories.
include(CMakePackageConfigHelpers)

set(CAPSHEET_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/capsheet)

# pkg-config: capsheet-tk and capsheet-aux, written at install time for the
# prefix installed into.
foreach(module IN ITEMS capsheet-tk capsheet-aux)
    install(CODE "
        set(CAPSHEET_PC_TEMPLATE \"${PROJECT_SOURCE_DIR}/cmake/${module}.pc.in\")
        set(CAPSHEET_PC_LIBDIR \"${CMAKE_INSTALL_LIBDIR}\")
        set(CAPSHEET_PC_INCLUDEDIR \"${CMAKE_INSTALL_INCLUDEDIR}\")
        set(CAPSHEET_PC_SHARED \"${BUILD_SHARED_LIBS}\")
        set(PROJECT_VERSION \"${PROJECT_VERSION}\")
        include(\"${PROJECT_SOURCE_DIR}/cmake/CapsheetWritePc.cmake\")"
        COMPONENT Development)
endforeach()

# CMake: find_package(capsheet) gives capsheet::tk and capsheet::aux.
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

# Manual pages. Every name in a page's NAME section gets a page of its own
# that sources the group's page, so `man tkInitWindow` finds it.
set(CAPSHEET_MANUAL_PAGES capsheet.1 capsheet-tk.3 capsheet-aux.3)
set(alias_dir ${PROJECT_BINARY_DIR}/man-aliases)
foreach(page IN LISTS CAPSHEET_MANUAL_PAGES)
    set(source ${PROJECT_SOURCE_DIR}/docs/${page})
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
    get_filename_component(title ${page} NAME_WLE)
    string(REGEX REPLACE "^.*\\.([0-9])$" "\\1" section ${page})
    set(component Development)
    if(section STREQUAL "1")
        set(component Runtime)
    endif()
    install(FILES ${source} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section} COMPONENT ${component})

    file(STRINGS ${source} name_lines REGEX "^\\.Nm [A-Za-z_][A-Za-z0-9_]*")
    foreach(line IN LISTS name_lines)
        string(REGEX REPLACE "^\\.Nm ([A-Za-z_][A-Za-z0-9_]*).*$" "\\1" name "${line}")
        if(name STREQUAL title)
            continue()
        endif()
        file(WRITE ${alias_dir}/${name}.${section} ".so man${section}/${page}\n")
        install(FILES ${alias_dir}/${name}.${section}
            DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section} COMPONENT ${component})
    endforeach()
endforeach()

# The Debian package: `cpack -G DEB` in a build configured with the prefix
# /usr. Run-time dependencies come from dpkg-shlibdeps; what building against
# the headers needs is recommended, so that installing the package with apt
# brings it and installing it for the program alone need not.
set(CPACK_PACKAGE_NAME capsheet)
set(CPACK_PACKAGE_VENDOR "capsheet")
set(CPACK_PACKAGE_CONTACT "capsheet maintainers <maintainers@capsheet.invalid>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "OpenGL capability report and windowing toolkit for X11/GLX")
set(CPACK_PACKAGE_DESCRIPTION
    "capsheet prints a fixed-layout report of the OpenGL and GLU implementation \
of an X display. The package also holds the two-layer windowing toolkit it is \
built on, libcapsheet-tk and libcapsheet-aux, with headers, pkg-config modules, \
a CMake package and manual pages.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION x11)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libx11-dev, libgl-dev, pkg-config")
set(CPACK_GENERATOR DEB)
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build[^/]*/")
include(CPack)
