# Read by cpack before each generator. Without dpkg-shlibdeps CPack would make
# a package that depends on nothing, whatever its binaries need.
if(CPACK_GENERATOR STREQUAL "DEB")
  find_program(TELGEN_DPKG_SHLIBDEPS dpkg-shlibdeps)
  if(NOT TELGEN_DPKG_SHLIBDEPS)
    message(FATAL_ERROR "cpack: dpkg-shlibdeps is missing, so the package's dependencies cannot be "
                        "computed; install dpkg-dev and file (scripts/install-deps package)")
  endif()
endif()
