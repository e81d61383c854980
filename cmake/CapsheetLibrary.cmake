# SPDX-License-Identifier: MIT
# capsheet_toolkit_library(<layer>
#     SOURCES <files...>        the layer's sources
#     HEADER <header>           its public header, installed under capsheet/lib<layer>
#     MAP <version script>      the names the shared library exports
#     DEFINE <macro>            defined while building, marks the exports visible
#     [PUBLIC <libraries...>]   what the header needs: given to every user
#     [PRIVATE <libraries...>]  what only the library's code needs
#     [LAYERS <layers...>]      the toolkit layers it is built on
#
# One layer of the toolkit, compiled once into objects with hidden
# visibility, makes three targets:
#   capsheet_<layer>_objects   the objects
#   capsheet_<layer>           the installed library (capsheet::<layer>,
#                              libcapsheet-<layer>), exporting only the names
#                              the version script lets through
#   capsheet_<layer>_internal  an archive of the same objects for the tests
#                              and benchmarks, which reach the private state
#                              and need all libraries publicly
#
# The code is C++ without exceptions or run-time type information, so it
# uses nothing of the C++ run-time libraries: a shared library names only the
# libraries it takes symbols from (the compiler driver adds the C++ ones to
# the link line all the same), and a C program links a static one without
# them.
function(capsheet_toolkit_library layer)
    cmake_parse_arguments(ARG "" "HEADER;MAP;DEFINE" "SOURCES;PUBLIC;PRIVATE;LAYERS" ${ARGN})
    foreach(required IN ITEMS SOURCES HEADER MAP DEFINE)
        if(NOT ARG_${required})
            message(FATAL_ERROR "capsheet_toolkit_library(${layer}) needs ${required}")
        endif()
    endforeach()
    set(objects capsheet_${layer}_objects)
    set(library capsheet_${layer})
    set(internal capsheet_${layer}_internal)
    set(map ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_MAP})
    set(layers "")
    set(internal_layers "")
    foreach(below IN LISTS ARG_LAYERS)
        list(APPEND layers capsheet_${below})
        list(APPEND internal_layers capsheet_${below}_internal)
    endforeach()

    add_library(${objects} OBJECT ${ARG_SOURCES})
    set_target_properties(${objects} PROPERTIES
        POSITION_INDEPENDENT_CODE ON
        CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON)
    target_compile_definitions(${objects} PRIVATE ${ARG_DEFINE})
    target_compile_options(${objects} PRIVATE
        $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti>)
    # The layers below through their archives: their headers without a
    # dependency on their shared libraries.
    target_link_libraries(${objects} PRIVATE ${internal_layers} ${ARG_PUBLIC} ${ARG_PRIVATE})
    if(CAPSHEET_FUZZ)
        # The fuzzer's search follows the library's own branches.
        target_compile_options(${objects} PRIVATE -fsanitize=fuzzer-no-link)
    endif()
    capsheet_warnings(${objects})

    add_library(${library} $<TARGET_OBJECTS:${objects}>)
    add_library(capsheet::${layer} ALIAS ${library})
    target_include_directories(${library} PUBLIC
        $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}>
        $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/capsheet/lib${layer}>)
    target_link_libraries(${library} PUBLIC ${layers} ${ARG_PUBLIC} PRIVATE ${ARG_PRIVATE})
    set_target_properties(${library} PROPERTIES
        OUTPUT_NAME capsheet-${layer}
        EXPORT_NAME ${layer}
        VERSION ${PROJECT_VERSION}
        SOVERSION ${PROJECT_VERSION_MAJOR})
    if(BUILD_SHARED_LIBS)
        # Only the interface leaves the library, nothing may be left
        # undefined, and only the libraries used are needed.
        # The script by a path relative to where the link runs (the
        # target's build directory for Makefiles, the top one for Ninja),
        # copied there: a "$" in an absolute path reaches the linker doubled.
        get_filename_component(map_name "${map}" NAME)
        configure_file(${map} ${CMAKE_CURRENT_BINARY_DIR}/${map_name} COPYONLY)
        if(CMAKE_GENERATOR MATCHES "Ninja")
            file(RELATIVE_PATH map_link "${CMAKE_BINARY_DIR}" "${CMAKE_CURRENT_BINARY_DIR}/${map_name}")
        else()
            set(map_link "${map_name}")
        endif()
        target_link_options(${library} PRIVATE
            "LINKER:--version-script=${map_link}" "LINKER:--as-needed")
        # clang links the sanitizer run-time into programs only, so its
        # symbols stay undefined in a sanitized library.
        if(NOT (CAPSHEET_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang"))
            target_link_options(${library} PRIVATE "LINKER:--no-undefined")
        endif()
        set_property(TARGET ${library} APPEND PROPERTY LINK_DEPENDS ${map})
    endif()
    install(TARGETS ${library} EXPORT capsheetTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
            COMPONENT ${layer} NAMELINK_COMPONENT Development
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development)
    install(FILES ${ARG_HEADER}
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/capsheet/lib${layer}
        COMPONENT Development)

    add_library(${internal} STATIC $<TARGET_OBJECTS:${objects}>)
    target_include_directories(${internal} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${internal} PUBLIC ${internal_layers} ${ARG_PUBLIC} ${ARG_PRIVATE})
endfunction()
