# SPDX-License-Identifier: MIT
# Installation settings shared by the libraries and the report program.
# Included before the subdirectories; CapsheetPackage.cmake, included after
# them, installs the files that describe the libraries to their users.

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

# capsheet_installed_library(<target> <version script>): a shared build
# exports only the names the script lets through (visibility already hides the
# rest) and refuses to link with undefined symbols left over. A static build
# names the C++ run-time library it needs, since programs written in C link
# it with the C compiler.
function(capsheet_installed_library target script)
    if(BUILD_SHARED_LIBS)
        target_link_options(${target} PRIVATE
            "LINKER:--version-script=${script}" "LINKER:--no-undefined")
        set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${script})
    elseif(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
        target_link_libraries(${target} PUBLIC stdc++)
    endif()
endfunction()
