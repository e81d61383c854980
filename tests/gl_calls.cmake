# SPDX-License-Identifier: MIT
# gl_calls.cmake - libtk/gl_calls.def names exactly the GL and GLX entry
# points that the layers' archives call, so that the binaries wrapping them
# (the harness's GLX and GL wraps, the event benchmarks) miss none:
#
#   cmake -DNM=<nm> -DLISTED=<call,call,...> -DARCHIVES=<archive,archive> -P gl_calls.cmake
string(REPLACE "," ";" listed "${LISTED}")
string(REPLACE "," ";" archives "${ARCHIVES}")
execute_process(COMMAND ${NM} -u ${archives}
    OUTPUT_VARIABLE references RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "${NM} -u failed: ${errors}")
endif()
string(REGEX MATCHALL "U gl[A-Za-z0-9_]*" called "${references}")
list(TRANSFORM called REPLACE "^U " "")
list(REMOVE_DUPLICATES called)
set(unlisted ${called})
list(REMOVE_ITEM unlisted ${listed})
set(uncalled ${listed})
list(REMOVE_ITEM uncalled ${called})
if(unlisted OR uncalled)
    message(FATAL_ERROR "libtk/gl_calls.def is out of date: called but not listed: ${unlisted}; "
        "listed but not called: ${uncalled}")
endif()
list(LENGTH called count)
message(STATUS "${count} GL and GLX entry points, all listed")
