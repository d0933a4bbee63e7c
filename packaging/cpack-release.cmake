# Read by `cpack --preset release` in place of the build's own CPackConfig.cmake.
set(telgen_preset release)
include(${CMAKE_CURRENT_LIST_DIR}/cpack-preset.cmake)
