# SPDX-License-Identifier: MIT
# Run at install time (see CapsheetPackage.cmake): writes one pkg-config file
# for the prefix actually installed into, which `cmake --install --prefix`
# may choose long after configuration.
#   CAPSHEET_PC_TEMPLATE    the .pc.in file
#   CAPSHEET_PC_LIBDIR      CMAKE_INSTALL_LIBDIR, relative or absolute
#   CAPSHEET_PC_INCLUDEDIR  CMAKE_INSTALL_INCLUDEDIR, likewise
#   CAPSHEET_PC_SHARED      whether the libraries are shared
#   PROJECT_VERSION
set(prefix "${CMAKE_INSTALL_PREFIX}")
foreach(kind IN ITEMS LIBDIR INCLUDEDIR)
    if(IS_ABSOLUTE "${CAPSHEET_PC_${kind}}")
        set(full_${kind} "${CAPSHEET_PC_${kind}}")
        set(pc_${kind} "${CAPSHEET_PC_${kind}}")
    else()
        set(full_${kind} "${prefix}/${CAPSHEET_PC_${kind}}")
        set(pc_${kind} "\${prefix}/${CAPSHEET_PC_${kind}}")
    endif()
endforeach()
set(libdir "${pc_LIBDIR}")
set(includedir "${pc_INCLUDEDIR}")
# Without shared libraries, what a shared library would bring along is part
# of the plain flags: a program links the archives, their X and GL libraries
# and the C++ run-time library itself.
if(CAPSHEET_PC_SHARED)
    set(requires_private "Requires.private")
    set(libs_static "")
else()
    set(requires_private "Requires")
    set(libs_static " -lstdc++")
endif()

get_filename_component(module "${CAPSHEET_PC_TEMPLATE}" NAME_WE)
set(destination "$ENV{DESTDIR}${full_LIBDIR}/pkgconfig/${module}.pc")
message(STATUS "Installing: ${destination}")
configure_file("${CAPSHEET_PC_TEMPLATE}" "${destination}" @ONLY)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${destination}")
