# SPDX-License-Identifier: MIT
# The pkg-config modules capsheet-tk and capsheet-aux, installed with the
# development files. With a relative library directory the files find the
# prefix from their own place (${pcfiledir}), so the tree can be installed or
# moved anywhere.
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
