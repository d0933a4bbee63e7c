# The built program is hardened as a distribution hardens a package's.
# Linux on x86: hardening-check finds nothing missing, and what it cannot see
# in a static program is checked here in its machine code instead:
# - it finds the stack protector only as an imported __stack_chk_fail, which
#   a static program defines: telgen's own functions must call it;
# - its control-flow mark is the one that every linked object carries, which
#   a C library archive built without CET (Debian 12's) takes away: telgen's
#   main must begin with ENDBR;
# - it knows stack-clash probes only by the loop that probes a frame of
#   variable size or of many pages, which telgen has none of: no function of
#   telgen's own may move the stack pointer by more than a page at once.
# Windows: the marks for ASLR and DEP.
#   cmake -DPROGRAM=<the built telgen> [-DC_LIBRARY=<the C library's static archive>]
#         -P hardening.cmake
#   cmake -DPROGRAM=<the built telgen.exe> -DWINDOWS=ON -DOBJDUMP=<its objdump>
#         -P hardening.cmake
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

# GNU objdump, as hardening-check uses, in AT&T syntax, demangled: only each
# function's first line and first instruction, the calls of
# __stack_chk_fail (__stack_chk_fail_local in 32-bit x86 PIC) and the
# subtractions from the stack pointer. A function's line begins with its
# address, an instruction's with a blank (grep's separator with a dash).
execute_process(
  COMMAND objdump -d -C --no-show-raw-insn ${PROGRAM}
  COMMAND grep -E -A1 "^[0-9a-f]+ <|call.*<__stack_chk_fail|sub[lq]? +\\$0x[0-9a-f]+,%[er]sp"
  OUTPUT_VARIABLE code RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "objdump -d ${PROGRAM} failed")
endif()
set(own "\n[0-9a-f]+ <(telgen|win32)::[^\n]*>:\n([ \t-][^\n]*\n)*")

set(options "")
if(kind MATCHES "static-pie linked")
  list(APPEND options --nostackprotector)
  if(NOT code MATCHES "${own}[^\n]*call[^\n]*<__stack_chk_fail")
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

# More than 0x1000 at once: five hex digits or more, or four above 1000.
set(beyond_a_page "(0*[1-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f]+|[2-9a-f][0-9a-f][0-9a-f][0-9a-f]|1[0-9a-f][0-9a-f][1-9a-f]|1[0-9a-f][1-9a-f]0|1[1-9a-f]00)")
if(code MATCHES "${own}[^\n]*sub[lq]? +\\$0x${beyond_a_page},%[er]sp")
  string(REGEX MATCH "${own}[^\n]*sub[lq]? +\\$0x${beyond_a_page},%[er]sp" frame "${code}")
  message(FATAL_ERROR "a frame of more than a page without stack-clash probes in ${PROGRAM}:"
                      "${frame}")
endif()

execute_process(COMMAND ${HARDENING_CHECK} ${options} ${PROGRAM} OUTPUT_VARIABLE verdict
                ERROR_VARIABLE verdict RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "hardening-check ${options} ${PROGRAM}:\n${verdict}")
endif()
