# SPDX-License-Identifier: MIT
# Reproducible builds: the same commit built in two directories gives the
# same bytes.
#
# Paths compiled in (debug information, __FILE__) name the source tree as
# "." and the build tree as "build"; the build tree comes last since it may
# lie inside the source tree, and the last match wins.
if(CMAKE_C_COMPILER_ID MATCHES "GNU|Clang")
    add_compile_options(
        "-ffile-prefix-map=${PROJECT_SOURCE_DIR}=."
        "-ffile-prefix-map=${PROJECT_BINARY_DIR}=build")
endif()

# CAPSHEET_SOURCE_DATE_EPOCH: the time stamp of everything the build and the
# packages record, and CAPSHEET_SOURCE_COMMIT: the id of the commit built
# (empty when unknown), which a snapshot's version names. The date is
# SOURCE_DATE_EPOCH when it is set, else the commit's. An unpacked source
# archive has no repository; it carries both in its file COMMIT
# (CapsheetSourceArchive.cmake). A tree with neither takes the time stamp of
# NEWS.md.
set(CAPSHEET_SOURCE_DATE_EPOCH "")
set(CAPSHEET_SOURCE_COMMIT "")
find_package(Git QUIET)
if(GIT_FOUND AND EXISTS "${PROJECT_SOURCE_DIR}/.git")
    execute_process(COMMAND "${GIT_EXECUTABLE}" log -1 --format=%ct%n%H
        WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
        OUTPUT_VARIABLE git_commit
        OUTPUT_STRIP_TRAILING_WHITESPACE
        ERROR_QUIET)
    if(git_commit MATCHES "^([0-9]+)\n([0-9a-f]+)$")
        set(CAPSHEET_SOURCE_DATE_EPOCH "${CMAKE_MATCH_1}")
        set(CAPSHEET_SOURCE_COMMIT "${CMAKE_MATCH_2}")
    endif()
    # A new commit changes the date: configure again.
    execute_process(COMMAND "${GIT_EXECUTABLE}" rev-parse --absolute-git-dir
        WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
        OUTPUT_VARIABLE git_dir
        OUTPUT_STRIP_TRAILING_WHITESPACE
        ERROR_QUIET)
    if(git_dir AND EXISTS "${git_dir}/HEAD")
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${git_dir}/HEAD")
        execute_process(COMMAND "${GIT_EXECUTABLE}" rev-parse --symbolic-full-name HEAD
            WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
            OUTPUT_VARIABLE git_ref
            OUTPUT_STRIP_TRAILING_WHITESPACE
            ERROR_QUIET)
        execute_process(COMMAND "${GIT_EXECUTABLE}" rev-parse --git-common-dir
            WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
            OUTPUT_VARIABLE git_common_dir
            OUTPUT_STRIP_TRAILING_WHITESPACE
            ERROR_QUIET)
        get_filename_component(git_common_dir "${git_common_dir}" ABSOLUTE
            BASE_DIR "${PROJECT_SOURCE_DIR}")
        if(git_ref AND EXISTS "${git_common_dir}/${git_ref}")
            set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
                "${git_common_dir}/${git_ref}")
        endif()
    endif()
elseif(EXISTS "${PROJECT_SOURCE_DIR}/COMMIT")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/COMMIT")
    file(STRINGS "${PROJECT_SOURCE_DIR}/COMMIT" commit_lines)
    foreach(line IN LISTS commit_lines)
        if(line MATCHES "^commit ([0-9a-f]+)$")
            set(CAPSHEET_SOURCE_COMMIT "${CMAKE_MATCH_1}")
        elseif(line MATCHES "^date ([0-9]+)$")
            set(CAPSHEET_SOURCE_DATE_EPOCH "${CMAKE_MATCH_1}")
        endif()
    endforeach()
endif()
if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(CAPSHEET_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
endif()
if(NOT CAPSHEET_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
    file(TIMESTAMP "${PROJECT_SOURCE_DIR}/NEWS.md" CAPSHEET_SOURCE_DATE_EPOCH "%s" UTC)
endif()
