# Run by `cmake --install` (and cpack) before anything is installed: notes
# each directory that the install is about to make, deepest first, in
# telgen_made_directories. Given telgen_install_directories, the destinations
# (relative to the prefix). The paths are the installed system's, without
# DESTDIR, as the manifest's files are.
set(telgen_made_directories "")
foreach(directory IN LISTS telgen_install_directories)
  if(NOT IS_ABSOLUTE "${directory}")
    set(directory "${CMAKE_INSTALL_PREFIX}/${directory}")
  endif()
  cmake_path(NORMAL_PATH directory)
  string(REGEX REPLACE "(.)/$" "\\1" directory "${directory}")
  while(NOT EXISTS "$ENV{DESTDIR}${directory}" AND NOT IS_SYMLINK "$ENV{DESTDIR}${directory}")
    list(APPEND telgen_made_directories "${directory}")
    get_filename_component(parent "${directory}" DIRECTORY)
    if(parent STREQUAL directory OR parent STREQUAL "/")
      break()
    endif()
    set(directory "${parent}")
  endwhile()
endforeach()
list(REMOVE_DUPLICATES telgen_made_directories)
# A directory sorts after every path inside it.
list(SORT telgen_made_directories ORDER DESCENDING)
