# The hardening adds a flag only where the compiler takes it: a compiler that
# warns that the target has no stack protector, as GCC does for PA-RISC and
# Alpha, still builds a program with every warning an error, without that
# flag, and keeps the others; the compiler itself gets the flag.
#   cmake -DCOMPILER=<the C++ compiler> -DHARDENING=<cmake/hardening.cmake>
#         -DWORK=<a directory> -DFIXTURE=<hardening_flags> -P hardening_flags.cmake
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
# GCC's words for a target without a stack protector: a warning, an error
# under -Werror.
set(refusing ${WORK}/refusing-c++)
file(WRITE ${refusing} "#!/bin/sh
for word in \"$@\"; do
  if [ \"$word\" = -fstack-protector-strong ]; then
    echo \"cc1plus: warning: '-fstack-protector' not supported for this target\" >&2
    for other in \"$@\"; do [ \"$other\" = -Werror ] && exit 1; done
  fi
done
exec '${COMPILER}' \"$@\"
")
file(CHMOD ${refusing} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)

foreach(compiler ${COMPILER} ${refusing})
  get_filename_component(name ${compiler} NAME)
  set(build ${WORK}/build-${name})
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${FIXTURE} -B ${build} -G Ninja
                          -DCMAKE_CXX_COMPILER=${compiler} -DHARDENING=${HARDENING}
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "configuring with ${compiler} failed:\n${out}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${build} RESULT_VARIABLE status
                  OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "building with ${compiler} failed:\n${out}")
  endif()
  file(READ ${build}/options.txt options)
  if(compiler STREQUAL refusing AND options MATCHES "-fstack-protector")
    message(FATAL_ERROR "the stack protector was added where ${compiler} refuses it: ${options}")
  endif()
  if(NOT compiler STREQUAL refusing AND NOT options MATCHES "-fstack-protector-strong")
    message(FATAL_ERROR "${compiler} takes the stack protector, which was not added: ${options}")
  endif()
  if(NOT options MATCHES "-fPIE")
    message(FATAL_ERROR "no -fPIE with ${compiler}: ${options}")
  endif()
endforeach()
