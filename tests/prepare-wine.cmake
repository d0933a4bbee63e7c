# Runs before CTest lists the tests: a new Wine prefix takes several seconds
# to set itself up on its first start, longer than listing a test program may
# take, so it is made here once.
if(DEFINED ENV{WINEPREFIX} AND NOT EXISTS "$ENV{WINEPREFIX}/system.reg")
  message(STATUS "Making the Wine prefix $ENV{WINEPREFIX}")
  execute_process(COMMAND wineboot -i RESULT_VARIABLE telgen_wineboot_result)
  if(NOT telgen_wineboot_result EQUAL 0)
    message(WARNING "wineboot -i failed: ${telgen_wineboot_result}")
  endif()
endif()
