# SPDX-License-Identifier: MIT
# Run by cpack after it has packed the source archive
# (CPACK_POST_BUILD_SCRIPTS): packs the staged tree again, reproducibly, so
# that every archive of one commit has the same bytes: names sorted, every
# time stamp the commit's, owner and group 0, modes without the packer's
# umask, and no time in the gzip header. The file COMMIT gives the unpacked
# tree the commit's id and date, which it has no repository to ask.
cmake_policy(VERSION 3.16)
set(epoch "${CPACK_CAPSHEET_SOURCE_DATE_EPOCH}")
if(NOT epoch MATCHES "^[0-9]+$")
    message(FATAL_ERROR "the source archive needs the commit's date, not '${epoch}'")
endif()
get_filename_component(top "${CPACK_TEMPORARY_DIRECTORY}" NAME)
get_filename_component(staging "${CPACK_TEMPORARY_DIRECTORY}" DIRECTORY)
set(commit_text "")
if(CPACK_CAPSHEET_SOURCE_COMMIT)
    string(APPEND commit_text "commit ${CPACK_CAPSHEET_SOURCE_COMMIT}\n")
endif()
string(APPEND commit_text "date ${epoch}\n")
file(WRITE "${CPACK_TEMPORARY_DIRECTORY}/COMMIT" "${commit_text}")

foreach(archive IN LISTS CPACK_PACKAGE_FILES)
    execute_process(
        COMMAND tar --create --format=gnu --sort=name --mtime=@${epoch}
            --owner=0 --group=0 --numeric-owner --mode=u+w,go-w,a+rX
            -C "${staging}" "${top}"
        COMMAND gzip -9 -n
        OUTPUT_FILE "${archive}.new"
        RESULTS_VARIABLE statuses
        ERROR_VARIABLE errors)
    if(NOT statuses STREQUAL "0;0")
        message(FATAL_ERROR "packing ${archive} again failed (${statuses}): ${errors}")
    endif()
    file(RENAME "${archive}.new" "${archive}")
endforeach()
