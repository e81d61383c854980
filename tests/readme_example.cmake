# SPDX-License-Identifier: MIT
# cmake -DREADME=<README.md> -DOUTPUT=<file.c> -P readme_example.cmake
# Writes the C program of the README's "Using the toolkit from C" section to
# OUTPUT exactly as it stands there, so that the suite builds and runs it.
file(READ "${README}" text)
string(FIND "${text}" "## Using the toolkit from C" section)
if(section EQUAL -1)
    message(FATAL_ERROR "${README}: no section \"Using the toolkit from C\"")
endif()
string(SUBSTRING "${text}" ${section} -1 text)
string(FIND "${text}" "```c\n" start)
if(start EQUAL -1)
    message(FATAL_ERROR "${README}: no C program in \"Using the toolkit from C\"")
endif()
math(EXPR start "${start} + 5")
string(SUBSTRING "${text}" ${start} -1 text)
string(FIND "${text}" "```" end)
string(SUBSTRING "${text}" 0 ${end} program)
file(WRITE "${OUTPUT}" "${program}")
