# Run by cpack while it stages a package: the Debian package carries lintian's
# overrides (CPACK_TELGEN_LINTIAN_OVERRIDES, set only where an override applies).
if(CPACK_GENERATOR STREQUAL "DEB" AND CPACK_TELGEN_LINTIAN_OVERRIDES)
  file(INSTALL ${CPACK_TELGEN_LINTIAN_OVERRIDES}
       DESTINATION ${CPACK_PACKAGING_INSTALL_PREFIX}/share/lintian/overrides
       RENAME telgen PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endif()
