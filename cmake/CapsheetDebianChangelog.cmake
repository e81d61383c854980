# SPDX-License-Identifier: MIT
# capsheet_debian_changelog(<NEWS.md> <output> <package> <maintainer> <epoch>)
#
# Writes the Debian changelog from NEWS.md, so that the history is written
# once. Each "## <version> (<YYYY-MM-DD>)" section becomes one entry dated
# that day, "## <version> (unreleased)" one dated <epoch> (the commit's
# time); its "- " items become "  * " items, their continuation lines keep
# their place under the text.
function(capsheet_debian_changelog news output package maintainer epoch)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${news})
    file(STRINGS ${news} lines)
    set(text "")
    set(version "")
    set(entry "")
    foreach(line IN LISTS lines ITEMS "## end")
        if(line MATCHES "^## ")
            if(version)
                string(APPEND text "${package} (${version}) unstable; urgency=medium\n\n"
                    "${entry}\n -- ${maintainer}  ${date}\n\n")
            endif()
            set(entry "")
            set(version "")
            if(line MATCHES "^## ([0-9][0-9.]*) \\(([^)]+)\\)$")
                set(version ${CMAKE_MATCH_1})
                set(when ${CMAKE_MATCH_2})
                if(when STREQUAL "unreleased")
                    set(when "@${epoch}")
                elseif(NOT when MATCHES "^[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]$")
                    message(FATAL_ERROR "${news}: the section '${line}' has no date")
                endif()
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
    string(REGEX REPLACE "\n\n$" "\n" text "${text}")
    # Rewritten only when it changes, so the compressed copy is not remade.
    set(old "")
    if(EXISTS ${output})
        file(READ ${output} old)
    endif()
    if(NOT old STREQUAL text)
        file(WRITE ${output} "${text}")
    endif()
endfunction()
