# Read by `cpack --preset windows` in place of the build's own CPackConfig.cmake.
set(telgen_preset windows)
include(${CMAKE_CURRENT_LIST_DIR}/cpack-preset.cmake)
