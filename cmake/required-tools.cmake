# The tools a configure needs, checked before CMake looks for them itself:
# CMake's own messages for a missing compiler or generator do not name the
# command that installs it.
get_filename_component(telgen_checkout ${CMAKE_CURRENT_LIST_DIR} DIRECTORY)

# telgen_missing(<what is missing> <install-deps purpose> [<another way>]):
# stops the configure with a message that names the purpose that installs it.
function(telgen_missing what purpose)
  set(other "")
  if(ARGC GREATER 2)
    set(other "; ${ARGV2}")
  endif()
  message(FATAL_ERROR "${what} not found; to install it, run as root (for instance with su or "
                      "sudo): ${telgen_checkout}/scripts/install-deps ${purpose}${other}")
endfunction()

# telgen_require_program(<purpose> <name or path>...): each program must be
# there, as a path or on PATH.
function(telgen_require_program purpose)
  foreach(program IN LISTS ARGN)
    if(IS_ABSOLUTE "${program}")
      if(NOT EXISTS "${program}")
        telgen_missing(${program} ${purpose})
      endif()
    else()
      find_program(telgen_found ${program} NO_CACHE)
      if(NOT telgen_found)
        telgen_missing(${program} ${purpose})
      endif()
      unset(telgen_found)
    endif()
  endforeach()
endfunction()
