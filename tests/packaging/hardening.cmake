# The built program is hardened as a distribution hardens a package's.
# Linux on x86: hardening-check finds nothing missing. Two of its checks are
# blind to a static program, so there the facts they stand for are checked
# here instead: it finds the stack protector only as an imported
# __stack_chk_fail, which a static program defines, so telgen's own functions
# must call it; and the control-flow mark is the one that every linked object
# carries, so with a C library archive built without it (Debian 12's) telgen's
# own code must begin its functions with ENDBR. Windows: ASLR and DEP.
#   cmake -DPROGRAM=<the built telgen> -DOBJDUMP=<objdump> [-DWINDOWS=ON]
#         [-DC_LIBRARY=<the C library's static archive>] -P hardening.cmake
if(WINDOWS)
  execute_process(COMMAND ${OBJDUMP} -p ${PROGRAM} OUTPUT_VARIABLE headers RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} -p ${PROGRAM} failed")
  endif()
  foreach(mark DYNAMIC_BASE NX_COMPAT)
    if(NOT headers MATCHES "\n[\t ]+${mark}\n")
      message(FATAL_ERROR "${PROGRAM} is not marked ${mark}:\n${headers}")
    endif()
  endforeach()
  return()
endif()

find_program(HARDENING_CHECK hardening-check)
if(NOT HARDENING_CHECK)
  message(FATAL_ERROR "hardening-check is missing (scripts/install-deps package)")
endif()

execute_process(COMMAND file -b ${PROGRAM} OUTPUT_VARIABLE kind)
if(NOT kind MATCHES "pie executable")
  message(FATAL_ERROR "${PROGRAM} is not position independent: ${kind}")
endif()

# Each function's first line and first instruction, and each call of
# __stack_chk_fail (or of __stack_chk_fail_local, in 32-bit x86 PIC), with
# the line after it; demangled. An instruction's line begins with a blank, a
# function's with its address.
execute_process(COMMAND ${OBJDUMP} -d -C --no-show-raw-insn ${PROGRAM}
                COMMAND grep -E -A1 "^[0-9a-f]+ <|call.*<__stack_chk_fail" OUTPUT_VARIABLE code)
set(instructions "([ \t-][^\n]*\n)*")

set(options "")
if(kind MATCHES "static-pie linked")
  list(APPEND options --nostackprotector)
  if(NOT code MATCHES "\n[0-9a-f]+ <(telgen|win32)::[^\n]*>:\n${instructions}[^\n]*call[^\n]*<__stack_chk_fail")
    message(FATAL_ERROR "no function of telgen's own in ${PROGRAM} calls __stack_chk_fail")
  endif()
endif()

execute_process(COMMAND readelf -n ${C_LIBRARY} OUTPUT_VARIABLE notes)
if(NOT notes MATCHES "x86 feature: IBT, SHSTK")
  list(APPEND options --nocfprotection)
  if(NOT code MATCHES "\n[0-9a-f]+ <main>:\n[^\n]*endbr(32|64)\n")
    message(FATAL_ERROR "main in ${PROGRAM} does not begin with ENDBR")
  endif()
endif()

execute_process(COMMAND ${HARDENING_CHECK} ${options} ${PROGRAM} OUTPUT_VARIABLE verdict
                ERROR_VARIABLE verdict RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "hardening-check ${options} ${PROGRAM}:\n${verdict}")
endif()
