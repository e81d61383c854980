# SPDX-License-Identifier: MIT
# cmake -DREADME=<README.md> -DOUTPUT=<file.c> [-DINDEX=<n>] -P readme_example.cmake
# Writes the n-th C program (from 1, default 1) of the README's "Using the
# toolkit from C" section to OUTPUT exactly as it stands there, so that the
# suite builds and runs it.
if(NOT DEFINED INDEX)
    set(INDEX 1)
endif()
file(READ "${README}" text)
string(FIND "${text}" "## Using the toolkit from C" section)
if(section EQUAL -1)
    message(FATAL_ERROR "${README}: no section \"Using the toolkit from C\"")
endif()
string(SUBSTRING "${text}" ${section} -1 text)
# The section ends where the next one starts.
string(FIND "${text}" "\n## " next)
if(NOT next EQUAL -1)
    string(SUBSTRING "${text}" 0 ${next} text)
endif()
foreach(n RANGE 1 ${INDEX})
    string(FIND "${text}" "```c\n" start)
    if(start EQUAL -1)
        message(FATAL_ERROR "${README}: no C program number ${INDEX} in \"Using the toolkit from C\"")
    endif()
    math(EXPR start "${start} + 5")
    string(SUBSTRING "${text}" ${start} -1 text)
    string(FIND "${text}" "```" end)
    string(SUBSTRING "${text}" 0 ${end} program)
    string(SUBSTRING "${text}" ${end} -1 text)
endforeach()
file(WRITE "${OUTPUT}" "${program}")
