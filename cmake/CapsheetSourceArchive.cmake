# SPDX-License-Identifier: MIT
# The source archive: `cpack --config CPackSourceConfig.cmake` packs the tree
# as it is under one top directory, without build trees (this one may have
# any name) or the repository. packaging/CPackSourceFinish.cmake then packs
# it again reproducibly, with the file COMMIT that gives an unpacked tree the
# commit's id and date (CapsheetReproducible.cmake). Included last of the
# packaging files: it writes CPack's configuration.
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_PACKAGE_FILE_NAME capsheet-${CAPSHEET_PACKAGE_VERSION})
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git$" "/\\\\.git/" "/build[^/]*/" "/\\\\.cache/"
    "^${PROJECT_BINARY_DIR}/")
set(CPACK_CAPSHEET_SOURCE_DATE_EPOCH "${CAPSHEET_SOURCE_DATE_EPOCH}")
set(CPACK_CAPSHEET_SOURCE_COMMIT "${CAPSHEET_SOURCE_COMMIT}")
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/debian/CPackProject.cmake)
configure_file(packaging/CPackProject.cmake.in ${CPACK_PROJECT_CONFIG_FILE} @ONLY)
include(CPack)
