# SPDX-License-Identifier: MIT
# cmake -DMANDOC=<mandoc> -DSOURCE=<page> -DOUTPUT=<file.html>
#       -DBESIDE=<name.section;...> -P CapsheetManualHtml.cmake
#
# The HTML version of a manual page. A reference to another page is a link
# only when that page is installed beside this one (BESIDE); the others, the
# system's pages among them, stay plain names, so that no link leads nowhere.
cmake_minimum_required(VERSION 3.16)
execute_process(COMMAND ${MANDOC} -T html -O man=%N.%S.html ${SOURCE}
    OUTPUT_VARIABLE html RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "mandoc ${SOURCE} failed (${status}): ${errors}")
endif()
string(REGEX MATCHALL "<a class=\"Xr\" href=\"[^\"]*\">" links "${html}")
list(REMOVE_DUPLICATES links)
foreach(link IN LISTS links)
    string(REGEX REPLACE "^.*href=\"(.*)\\.html\">$" "\\1" page "${link}")
    if(NOT page IN_LIST BESIDE)
        string(REPLACE "${link}" "<a class=\"Xr\">" html "${html}")
    endif()
endforeach()
file(WRITE ${OUTPUT} "${html}")
