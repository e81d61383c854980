# SPDX-License-Identifier: MIT
# capsheet_warnings(<target>): the project's warning set, errors with CAPSHEET_WERROR.
function(capsheet_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
    if(CAPSHEET_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()
