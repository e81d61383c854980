# SPDX-License-Identifier: MIT
# Installation settings shared by the libraries and the report program.
# Included before the subdirectories; CapsheetPkgConfig.cmake and
# CapsheetCMakePackage.cmake, included after them, install the files that
# describe the libraries to their users.

# Outside the system's library directories the installed programs and the
# auxiliary library find their libraries relative to themselves, so a tree
# installed into any prefix runs without LD_LIBRARY_PATH. A system install
# (a Debian package, say) carries no run path.
set(system_libdirs ${CMAKE_PLATFORM_IMPLICIT_LINK_DIRECTORIES}
    ${CMAKE_C_IMPLICIT_LINK_DIRECTORIES} ${CMAKE_CXX_IMPLICIT_LINK_DIRECTORIES})
list(FIND system_libdirs "${CMAKE_INSTALL_FULL_LIBDIR}" libdir_index)
if(libdir_index EQUAL -1)
    set(CAPSHEET_INSTALL_RPATH ON)
else()
    set(CAPSHEET_INSTALL_RPATH OFF)
endif()

# Build-tree run paths relative to $ORIGIN, so that two build directories
# link the same bytes; an installed tree has none or its own, set above.
set(CMAKE_BUILD_RPATH_USE_ORIGIN ON)
# Directories made while installing get the usual modes, whatever the umask.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# The documentation of the development files (the library manual pages in
# HTML, the examples) has the directory of the Debian package that holds
# them; the program's stays in CMAKE_INSTALL_DOCDIR.
set(CAPSHEET_INSTALL_DEV_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/libcapsheet-dev)
