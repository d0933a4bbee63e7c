# Renders the manual page as man does, at 80 columns, with every groff
# warning on: any warning fails. Then checks that the page has the sections a
# user looks for and the project's version, that its exit statuses and
# failures are the README's, word for word, and that the README's table of
# exit statuses is the one in <exit-status.tsv>, which scripts/run reads.
#   cmake -DPAGE=<telgen.1> -DREADME=<README.md> -DSTATUSES=<exit-status.tsv>
#         -DVERSION=<version> -P manual_page.cmake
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

# EXIT STATUS and FAILURES say word for word what the README's "Exit status"
# and "What a failure leaves" say: the page rendered as plain text without
# hyphenation, the README without its Markdown, blanks and line breaks as one
# blank.
execute_process(COMMAND ${GROFF} -t -man -Tascii -rHY=0 -rLL=78n -P-cbou ${PAGE}
                OUTPUT_VARIABLE plain)
function(words text out)
  string(REGEX REPLACE "[ \n]+" " " text "${text}")
  string(STRIP "${text}" text)
  set(${out} "${text}" PARENT_SCOPE)
endfunction()
function(page_section name next out)
  string(FIND "${plain}" "\n${name}\n" start)
  string(FIND "${plain}" "\n${next}\n" end)
  if(start EQUAL -1 OR end EQUAL -1)
    message(FATAL_ERROR "the page has no ${name} section followed by ${next}")
  endif()
  string(LENGTH "\n${name}\n" skip)
  math(EXPR start "${start} + ${skip}")
  math(EXPR length "${end} - ${start}")
  string(SUBSTRING "${plain}" ${start} ${length} text)
  words("${text}" text)
  set(${out} "${text}" PARENT_SCOPE)
endfunction()
file(READ ${README} readme)
# The README's section as it is written.
function(readme_markdown name out)
  string(FIND "${readme}" "\n## ${name}\n" start)
  if(start EQUAL -1)
    message(FATAL_ERROR "${README} has no section \"## ${name}\"")
  endif()
  string(SUBSTRING "${readme}" ${start} -1 text)
  string(LENGTH "\n## ${name}\n" skip)
  string(SUBSTRING "${text}" ${skip} -1 text)
  string(FIND "${text}" "\n## " end)
  string(SUBSTRING "${text}" 0 ${end} text)
  set(${out} "${text}" PARENT_SCOPE)
endfunction()
# A table row "| 70 | meaning |" reads "70 meaning"; the header row and the
# rule go.
function(table_rows text out)
  string(REGEX REPLACE "\n\\| Status \\| Meaning \\|\n\\|---\\|---\\|" "" text "${text}")
  string(REGEX REPLACE "\n\\| ([0-9]+) \\| ([^\n]*) \\|" "\n\\1 \\2" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()
function(readme_section name out)
  readme_markdown("${name}" text)
  table_rows("${text}" text)
  string(REGEX REPLACE "\n- " "\n" text "${text}")
  string(REGEX REPLACE "[`*]" "" text "${text}")
  words("${text}" text)
  set(${out} "${text}" PARENT_SCOPE)
endfunction()
foreach(pair "Exit status=EXIT STATUS=FAILURES" "What a failure leaves=FAILURES=EXAMPLES")
  string(REPLACE "=" ";" pair "${pair}")
  list(GET pair 0 readme_name)
  list(GET pair 1 page_name)
  list(GET pair 2 next)
  readme_section("${readme_name}" readme_text)
  page_section("${page_name}" "${next}" page_text)
  if(NOT readme_text STREQUAL page_text)
    message(FATAL_ERROR "The README's \"${readme_name}\" and the page's ${page_name} differ:\n"
                        "README: ${readme_text}\npage:   ${page_text}")
  endif()
endforeach()

# The table's rows, "N meaning" without the README's markup, against the
# file's "N<tab>meaning" lines.
readme_markdown("Exit status" table)
string(FIND "${table}" "\n| Status | Meaning |\n" start)
string(SUBSTRING "${table}" ${start} -1 table)
string(FIND "${table}" "\n\n" end)
string(SUBSTRING "${table}" 0 ${end} table)
table_rows("${table}" table)
string(REGEX REPLACE "`" "" table "${table}")
words("${table}" table)
file(READ ${STATUSES} statuses)
string(REGEX REPLACE "(^|\n)#[^\n]*" "" statuses "${statuses}")
string(REPLACE "\t" " " statuses "${statuses}")
words("${statuses}" statuses)
if(NOT table STREQUAL statuses)
  message(FATAL_ERROR "The README's table of exit statuses is not ${STATUSES}:\n"
                      "README: ${table}\nfile:   ${statuses}")
endif()
