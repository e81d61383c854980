# SPDX-License-Identifier: MIT
# capsheet_debian_changelog(<NEWS.md> <output> <package> <maintainer> <epoch>
#                           <commit> <count> <version variable>)
#
# Writes the Debian changelog from NEWS.md, so that the history is written
# once, and sets <version variable> to the version of its newest entry: the
# packages' version. Each "## <version> (<YYYY-MM-DD>)" section becomes one
# entry of that version dated that day. "## <version> (unreleased)" becomes
# a snapshot dated <epoch> (the commit's time), for UNRELEASED, whose version
# sorts before the release: <version>~r<count>.git<UTC date and time>.<short
# commit>, where <count> is the number of commits in the history of the
# commit (git rev-list --count), so that each later commit makes a newer
# version, even one made in the same second; or <version>~<UTC date and
# time> without a commit. The "~r" also sorts after the "~git<date>"
# snapshots made before the count was part of the version. Each entry has
# the Debian revision -1: the archive is the upstream release, the packaging
# comes beside it. The "- " items become "  * " items, their continuation lines keep
# their place under the text.
#
# As a script: cmake -DNEWS=<NEWS.md> -DOUTPUT=<changelog> -DEPOCH=<epoch>
#   [-DCOMMIT=<id> -DCOUNT=<count>] -P CapsheetDebianChangelog.cmake
# writes the changelog and prints the version.
set(CAPSHEET_DEBIAN_MAINTAINER "capsheet maintainers <maintainers@capsheet.invalid>")

function(capsheet_debian_changelog news output package maintainer epoch commit count version_variable)
    if(NOT CMAKE_SCRIPT_MODE_FILE)
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${news})
    endif()
    file(STRINGS ${news} lines)
    set(text "")
    set(version "")
    set(newest "")
    set(entry "")
    foreach(line IN LISTS lines ITEMS "## end")
        if(line MATCHES "^## ")
            if(version)
                string(APPEND text "${package} (${version}) ${distribution}; urgency=medium\n\n"
                    "${entry}\n -- ${maintainer}  ${date}\n\n")
                if(NOT newest)
                    set(newest ${version})
                endif()
            endif()
            set(entry "")
            set(version "")
            if(line MATCHES "^## ([0-9][0-9.]*) \\(([^)]+)\\)$")
                set(version ${CMAKE_MATCH_1})
                set(when ${CMAKE_MATCH_2})
                set(distribution unstable)
                if(when STREQUAL "unreleased")
                    set(when "@${epoch}")
                    set(distribution UNRELEASED)
                    execute_process(COMMAND date -u -d ${when} +%Y%m%d%H%M%S
                        OUTPUT_VARIABLE stamp OUTPUT_STRIP_TRAILING_WHITESPACE
                        RESULT_VARIABLE status)
                    if(NOT status EQUAL 0)
                        message(FATAL_ERROR "cannot read the time stamp '${epoch}'")
                    endif()
                    if(commit MATCHES "^[0-9a-f]+$")
                        if(NOT count MATCHES "^[1-9][0-9]*$")
                            message(FATAL_ERROR "the commit ${commit} comes without its count of commits")
                        endif()
                        string(SUBSTRING "${commit}" 0 7 short)
                        string(APPEND version "~r${count}.git${stamp}.${short}")
                    else()
                        string(APPEND version "~${stamp}")
                    endif()
                elseif(NOT when MATCHES "^[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]$")
                    message(FATAL_ERROR "${news}: the section '${line}' has no date")
                endif()
                string(APPEND version "-1")
                execute_process(COMMAND date -u -R -d ${when}
                    OUTPUT_VARIABLE date OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE status)
                if(NOT status EQUAL 0)
                    message(FATAL_ERROR "${news}: cannot read the date of '${line}'")
                endif()
            elseif(NOT line STREQUAL "## end")
                message(FATAL_ERROR "${news}: '${line}' is not '## <version> (<date>)'")
            endif()
        elseif(version AND line MATCHES "^- (.*)$")
            string(APPEND entry "  * ${CMAKE_MATCH_1}\n")
        elseif(version AND line MATCHES "^  (.+)$")
            string(APPEND entry "    ${CMAKE_MATCH_1}\n")
        endif()
    endforeach()
    if(NOT newest)
        message(FATAL_ERROR "${news}: no version section")
    endif()
    string(REGEX REPLACE "\n\n$" "\n" text "${text}")
    # Rewritten only when it changes, so the compressed copy is not remade.
    set(old "")
    if(EXISTS ${output})
        file(READ ${output} old)
    endif()
    if(NOT old STREQUAL text)
        file(WRITE ${output} "${text}")
    endif()
    set(${version_variable} ${newest} PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    foreach(required IN ITEMS NEWS OUTPUT EPOCH)
        if(NOT DEFINED ${required})
            message(FATAL_ERROR "CapsheetDebianChangelog.cmake needs -D${required}=...")
        endif()
    endforeach()
    capsheet_debian_changelog("${NEWS}" "${OUTPUT}" capsheet "${CAPSHEET_DEBIAN_MAINTAINER}"
        "${EPOCH}" "${COMMIT}" "${COUNT}" version)
    execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${version}")
endif()
