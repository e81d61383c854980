# SPDX-License-Identifier: MIT
# Hardening as Debian builds its packages (dpkg-buildflags with
# DEB_BUILD_MAINT_OPTIONS=hardening=+all): fortified sources, the strong
# stack protector, format checks, read-only relocations bound at start-up,
# and position-independent programs. On by default for the optimized build
# types, which fortification needs; the sanitizer and fuzzing builds do
# without, since fortified calls hide accesses from the sanitizers.
# Included before the subdirectories.
option(CAPSHEET_HARDENING "Build Release, RelWithDebInfo and MinSizeRel with Debian's hardening flags" ON)
if(CAPSHEET_HARDENING AND NOT CAPSHEET_SANITIZE AND NOT CAPSHEET_FUZZ)
    include(CheckPIESupported)
    check_pie_supported(LANGUAGES C CXX)
    set(CMAKE_POSITION_INDEPENDENT_CODE ON)
    set(optimized "$<OR:$<CONFIG:Release>,$<CONFIG:RelWithDebInfo>,$<CONFIG:MinSizeRel>>")
    add_compile_options(
        "$<${optimized}:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>"
        "$<${optimized}:-fstack-protector-strong>"
        "$<${optimized}:-Wformat;-Werror=format-security;-Wdate-time>")
    add_link_options("$<${optimized}:LINKER:-z,relro;LINKER:-z,now>")
endif()
