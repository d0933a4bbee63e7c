# Renders the manual page as man does, at 80 columns, with every groff
# warning on: any warning fails. Then checks that the page has the sections a
# user looks for, the project's version, and the README's exit statuses, no
# more and no fewer.
#   cmake -DPAGE=<telgen.1> -DREADME=<README.md> -DVERSION=<version> -P manual_page.cmake
find_program(GROFF groff)
if(NOT GROFF)
  message(FATAL_ERROR "groff is missing (Debian's groff-base; scripts/install-deps test)")
endif()

# -t: the page asks for tbl on its first line, as man reads it.
execute_process(COMMAND ${GROFF} -ww -t -man -Tutf8 -rLL=78n -P-cbou ${PAGE}
                RESULT_VARIABLE status OUTPUT_VARIABLE text ERROR_VARIABLE warnings)
if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
  message(FATAL_ERROR "groff on ${PAGE}: status ${status}\n${warnings}")
endif()
file(STRINGS ${PAGE} lines LIMIT_COUNT 2)
list(GET lines 0 first_line)
list(GET lines 1 title)
if(NOT first_line STREQUAL "'\\\" t")
  message(FATAL_ERROR "${PAGE} does not ask for tbl on its first line")
endif()
if(NOT title MATCHES "^\\.TH TELGEN 1 [0-9-]+ \"telgen ${VERSION}\" ")
  message(FATAL_ERROR "${PAGE}: the title line ${title} does not name telgen ${VERSION}")
endif()

if(NOT text MATCHES "\nNAME\n +telgen - [^\n]+\n")
  message(FATAL_ERROR "no NAME line \"telgen - ...\" for whatis:\n${text}")
endif()
foreach(section SYNOPSIS DESCRIPTION FILES "EXIT STATUS" FAILURES)
  if(NOT text MATCHES "\n${section}\n")
    message(FATAL_ERROR "no ${section} section:\n${text}")
  endif()
endforeach()
string(REGEX MATCH "\nFILES\n.*\nEXIT STATUS\n" files "${text}")
foreach(file telephone.txt telephon2.txt)
  if(NOT files MATCHES "\n +${file}\n")
    message(FATAL_ERROR "FILES does not list ${file}:\n${text}")
  endif()
endforeach()

# Both tables of exit statuses name the same statuses.
string(REGEX MATCH "\nEXIT STATUS\n.*\nFAILURES\n" statuses "${text}")
string(REGEX MATCHALL "\n       [0-9]+ " page_statuses "${statuses}")
string(REGEX REPLACE "[\n ]" "" page_statuses "${page_statuses}")
file(READ ${README} readme)
string(REGEX MATCH "\n### Exit status\n[^#]*" readme_statuses "${readme}")
string(REGEX MATCHALL "\n\\| [0-9]+ \\|" readme_statuses "${readme_statuses}")
string(REGEX REPLACE "[\n |]" "" readme_statuses "${readme_statuses}")
if(page_statuses STREQUAL "" OR NOT page_statuses STREQUAL readme_statuses)
  message(FATAL_ERROR "exit statuses: the manual page has ${page_statuses}, the README "
                      "${readme_statuses}")
endif()
