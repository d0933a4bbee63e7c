# Checks the headers of a Windows executable: PE32 for Intel 80386, the GUI
# subsystem, and imports from Windows' own DLLs only (no compiler run time).
#   cmake -DOBJDUMP=<objdump> -DEXECUTABLE=<file.exe> -P check_windows_executable.cmake
cmake_minimum_required(VERSION 3.22)
execute_process(COMMAND ${OBJDUMP} -f -p ${EXECUTABLE} OUTPUT_VARIABLE headers
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} could not read ${EXECUTABLE}")
endif()

foreach(expected "file format pei-i386" "architecture: i386" "Magic[ \t]+010b[ \t]+\\(PE32\\)"
        "Subsystem[ \t]+00000002[ \t]+\\(Windows GUI\\)")
  if(NOT headers MATCHES "${expected}")
    message(FATAL_ERROR "${EXECUTABLE}: no \"${expected}\" in its headers")
  endif()
endforeach()

set(windows_dlls advapi32.dll gdi32.dll kernel32.dll msvcrt.dll ntdll.dll ole32.dll
    oleaut32.dll shell32.dll user32.dll)
string(REGEX MATCHALL "DLL Name: [^\r\n]+" imports "${headers}")
if(NOT imports)
  message(FATAL_ERROR "${EXECUTABLE}: no imported DLL found")
endif()
foreach(import IN LISTS imports)
  string(REPLACE "DLL Name: " "" dll "${import}")
  string(STRIP "${dll}" dll)
  string(TOLOWER "${dll}" dll)
  if(NOT dll IN_LIST windows_dlls)
    message(FATAL_ERROR "${EXECUTABLE} needs ${dll}, which is not Windows' own")
  endif()
  message(STATUS "imports ${dll}")
endforeach()
