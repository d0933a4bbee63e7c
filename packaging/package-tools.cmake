# Read by cpack before each generator. Without dpkg-shlibdeps CPack would make
# a package that depends on nothing, whatever its binaries need.
if(CPACK_GENERATOR STREQUAL "DEB")
  find_program(TELGEN_DPKG_SHLIBDEPS dpkg-shlibdeps)
  if(NOT TELGEN_DPKG_SHLIBDEPS)
    get_filename_component(source ${CMAKE_CURRENT_LIST_DIR} DIRECTORY)
    message(FATAL_ERROR "cpack: dpkg-shlibdeps is missing, so the package's dependencies cannot be "
                        "computed; to install it, run as root (for instance with su or sudo): "
                        "${source}/scripts/install-deps package")
  endif()
endif()
