# SPDX-License-Identifier: MIT
# The CMake package, installed with the development files:
# find_package(capsheet [COMPONENTS tk aux]) gives capsheet::tk and
# capsheet::aux.
include(CMakePackageConfigHelpers)

set(CAPSHEET_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/capsheet)
install(EXPORT capsheetTargets
    NAMESPACE capsheet::
    FILE capsheetTargets.cmake
    DESTINATION ${CAPSHEET_CMAKE_DIR}
    COMPONENT Development)
configure_package_config_file(cmake/capsheetConfig.cmake.in
    ${PROJECT_BINARY_DIR}/capsheetConfig.cmake
    INSTALL_DESTINATION ${CAPSHEET_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/capsheetConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
install(FILES
    ${PROJECT_BINARY_DIR}/capsheetConfig.cmake
    ${PROJECT_BINARY_DIR}/capsheetConfigVersion.cmake
    DESTINATION ${CAPSHEET_CMAKE_DIR}
    COMPONENT Development)
