# Runs at the start of every CTest run of the Windows build, before the tests
# are listed. The first Windows program started in a Wine prefix starts the
# Wine server and Wine's own services, which outlive it by seconds and hold
# its output open: CTest then waits for them, about three seconds for the
# listing of each test program and, for a test, as long as the server lives.
# So they are started here, for the whole run, with none of CTest's output:
# the server stays until a while after the last Windows program has exited.
# A new prefix is made here as well, which takes several seconds, longer than
# listing a test program may take.
if(NOT DEFINED ENV{WINEPREFIX})
  return()
endif()
file(MAKE_DIRECTORY "$ENV{WINEPREFIX}")
execute_process(COMMAND wineserver --persistent=30 INPUT_FILE /dev/null OUTPUT_FILE /dev/null
                ERROR_FILE /dev/null)
if(EXISTS "$ENV{WINEPREFIX}/system.reg")
  set(telgen_wineboot wineboot)
else()
  message(STATUS "Making the Wine prefix $ENV{WINEPREFIX}")
  set(telgen_wineboot wineboot -i)
endif()
execute_process(COMMAND ${telgen_wineboot} INPUT_FILE /dev/null OUTPUT_FILE /dev/null
                ERROR_FILE /dev/null RESULT_VARIABLE telgen_wineboot_result)
if(NOT telgen_wineboot_result EQUAL 0)
  message(WARNING "${telgen_wineboot} failed (${telgen_wineboot_result}); run it by hand, with "
                  "WINEPREFIX=$ENV{WINEPREFIX}, to see why")
endif()
