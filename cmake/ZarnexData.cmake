# Data files generated at build time from well-kept packages: basis sets from
# basis-set-exchange, Lebedev grids from SciPy. Installed into pyzarnex_data/.
set(ZARNEX_DATA_DIR "${PROJECT_BINARY_DIR}/pyzarnex_data")
add_custom_command(
  OUTPUT "${ZARNEX_DATA_DIR}/basis/.stamp"
  COMMAND "${Python_EXECUTABLE}" "${PROJECT_SOURCE_DIR}/scripts/gen_basis.py" "${ZARNEX_DATA_DIR}/basis"
  COMMAND ${CMAKE_COMMAND} -E touch "${ZARNEX_DATA_DIR}/basis/.stamp"
  DEPENDS "${PROJECT_SOURCE_DIR}/scripts/gen_basis.py"
  COMMENT "Generating basis-set files")
add_custom_command(
  OUTPUT "${ZARNEX_DATA_DIR}/lebedev_data/.stamp"
  COMMAND "${Python_EXECUTABLE}" "${PROJECT_SOURCE_DIR}/scripts/gen_lebedev.py" "${ZARNEX_DATA_DIR}/lebedev_data"
  COMMAND ${CMAKE_COMMAND} -E touch "${ZARNEX_DATA_DIR}/lebedev_data/.stamp"
  DEPENDS "${PROJECT_SOURCE_DIR}/scripts/gen_lebedev.py"
  COMMENT "Generating Lebedev grid files")
add_custom_target(zarnex_data ALL DEPENDS
  "${ZARNEX_DATA_DIR}/basis/.stamp" "${ZARNEX_DATA_DIR}/lebedev_data/.stamp")
install(DIRECTORY "${ZARNEX_DATA_DIR}/basis" "${ZARNEX_DATA_DIR}/lebedev_data"
  DESTINATION pyzarnex_data PATTERN ".stamp" EXCLUDE)
