# SPDX-License-Identifier: MIT
# Run by cpack after it has made the Debian packages (CPACK_POST_BUILD_SCRIPTS):
# finishes each package as Debian's own library packages are, then builds it
# again with dpkg-deb.
#   - Multi-Arch: same on the packages CPACK_CAPSHEET_MULTIARCH_SAME names and
#     on their -dbgsym packages;
#   - a library package's library must export exactly what the symbols file
#     of the tree (CPACK_CAPSHEET_SYMBOLS) lists, or the packaging fails with
#     dpkg-gensymbols' difference; the package carries that file;
#   - a package with an ldconfig trigger has no ldconfig scripts;
#   - a -dbgsym package has its documentation through its package's, plain
#     files for its debug information, and a checksum list of its own files.
# md5sums is written again for every package: the rebuilt one must list what
# it holds.
cmake_policy(VERSION 3.16)
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
    message(FATAL_ERROR "SOURCE_DATE_EPOCH is not set (packaging/CPackProject.cmake.in)")
endif()

# fail(<message...>): ends the packaging with the message.
macro(fail)
    message(FATAL_ERROR ${ARGN})
endmacro()

# run(<command...>): runs it, ends the packaging with its output if it fails.
function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT status EQUAL 0)
        list(JOIN ARGN " " command)
        fail("${command} failed (${status}):\n${out}")
    endif()
endfunction()

set(work "${CPACK_TOPLEVEL_DIRECTORY}/finish")
file(MAKE_DIRECTORY "${work}")
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
    get_filename_component(file_name "${deb}" NAME)
    if(NOT file_name MATCHES "^([^_]+)_([^_]+)_[^_]+\\.d?deb$")
        fail("${file_name} is not named <package>_<version>_<architecture>.deb")
    endif()
    set(package "${CMAKE_MATCH_1}")
    set(version "${CMAKE_MATCH_2}")
    set(parent "${package}")
    set(debug OFF)
    if(package MATCHES "^(.+)-dbgsym$")
        set(parent "${CMAKE_MATCH_1}")
        set(debug ON)
    endif()
    set(root "${work}/${package}")
    file(REMOVE_RECURSE "${root}")
    run(dpkg-deb --raw-extract "${deb}" "${root}")
    set(control_dir "${root}/DEBIAN")
    file(READ "${control_dir}/control" control)
    string(STRIP "${control}" control)
    string(APPEND control "\n")

    if(parent IN_LIST CPACK_CAPSHEET_MULTIARCH_SAME)
        string(APPEND control "Multi-Arch: same\n")
    endif()

    foreach(entry IN LISTS CPACK_CAPSHEET_SYMBOLS)
        string(REPLACE "=" ";" entry "${entry}")
        list(GET entry 0 symbols_package)
        list(GET entry 1 symbols_file)
        if(symbols_package STREQUAL package)
            # -c4: any symbol added or removed is an error until the file says so.
            run(dpkg-gensymbols -c4 -p${package} -v${version}
                -P${root} -I${symbols_file} -O${control_dir}/symbols)
            file(CHMOD "${control_dir}/symbols" FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
        endif()
    endforeach()

    if(EXISTS "${control_dir}/triggers")
        file(READ "${control_dir}/triggers" triggers)
        if(triggers MATCHES "ldconfig")
            foreach(script IN ITEMS postinst postrm)
                if(EXISTS "${control_dir}/${script}")
                    file(READ "${control_dir}/${script}" text)
                    string(REGEX REPLACE "#![^\n]*\n|set -e|if \\[ \"\\$1\" = \"(configure|remove)\" \\]; then|ldconfig|fi|[ \t\n]" "" rest "${text}")
                    if(NOT rest STREQUAL "")
                        fail("${package}: its ${script} does more than call ldconfig:\n${text}")
                    endif()
                    file(REMOVE "${control_dir}/${script}")
                endif()
            endforeach()
        endif()
    endif()

    if(debug)
        file(GLOB_RECURSE debug_files "${root}/usr/lib/debug/*.debug")
        foreach(file IN LISTS debug_files)
            file(CHMOD "${file}" FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
        endforeach()
        file(MAKE_DIRECTORY "${root}/usr/share/doc")
        file(CREATE_LINK "${parent}" "${root}/usr/share/doc/${package}" SYMBOLIC)
    endif()

    file(WRITE "${control_dir}/control" "${control}")
    file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${root}" "${root}/*")
    list(SORT files)
    set(md5sums "")
    foreach(file IN LISTS files)
        if(NOT file MATCHES "^DEBIAN/" AND NOT IS_SYMLINK "${root}/${file}")
            file(MD5 "${root}/${file}" sum)
            string(APPEND md5sums "${sum}  ${file}\n")
        endif()
    endforeach()
    file(WRITE "${control_dir}/md5sums" "${md5sums}")
    file(CHMOD "${control_dir}/md5sums" "${control_dir}/control"
        FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

    run(dpkg-deb --root-owner-group -Zgzip --build "${root}" "${deb}")
endforeach()
