# Writes a manual page per command of zeb, made with help2man from the
# programs' own help texts: zeb.1 (zeb --help), zeb-COMMAND.1 (zeb help
# COMMAND) for each command that zeb --help lists, their one-line summary as
# the page's name line. zeb-tables.1 serves the program zeb-tables too, which
# takes zeb tables' encrypt and decrypt alone. Each page is compressed as
# Debian keeps them (PAGE.1.gz). Run at build time:
#   cmake -DZEB=... -DZEB_TABLES=... -DHELP2MAN=... -DVERSION=... -DOUT_DIR=... -P man_pages.cmake
foreach(var ZEB ZEB_TABLES HELP2MAN VERSION OUT_DIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "man_pages.cmake needs -D${var}=...")
  endif()
endforeach()

file(REMOVE_RECURSE ${OUT_DIR})
file(MAKE_DIRECTORY ${OUT_DIR})

execute_process(COMMAND ${ZEB} --help OUTPUT_VARIABLE overview RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "zeb --help failed (${status})")
endif()
# The command table: "  NAME     Summary" lines under "Commands:", up to the blank line.
string(REGEX MATCH "\nCommands:\n([^\n]+\n)+" table "${overview}")
string(REGEX MATCHALL "\n  [a-z]+ +[^\n]+" rows "${table}")
set(commands "")
foreach(row IN LISTS rows)
  string(REGEX MATCH "^\n  ([a-z]+) +(.+)$" row "${row}")
  if(NOT CMAKE_MATCH_1 STREQUAL "help")
    list(APPEND commands ${CMAKE_MATCH_1})
    set(summary_${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
  endif()
endforeach()
if(NOT commands)
  message(FATAL_ERROR "zeb --help lists no commands")
endif()

set(see_also ".BR zeb (1)")
foreach(command IN LISTS commands)
  string(APPEND see_also ",\n.BR zeb-${command} (1)")
endforeach()

execute_process(COMMAND ${ZEB_TABLES} --help OUTPUT_VARIABLE tables_program)
set(extra_tables "[THE PROGRAM ZEB-TABLES]
The program
.B zeb-tables
enciphers and deciphers as
.B zeb tables
does, without loading the plug-in:
.PP
.nf
${tables_program}.fi
")
set(extra_serve "[AS A SERVICE]
The Debian package runs
.B zeb serve
as the systemd service
.BR zeb-serve ,
as the system user zeb, on the loopback address with the access token
.IR /etc/zeb/serve.token ;
its tables, address, port and other options are set in
.IR /etc/default/zeb .
")

function(write_page page help_option name extra)
  set(include_file ${OUT_DIR}/${page}.h2m)
  file(WRITE ${include_file} "${extra}[SEE ALSO]\n${see_also}\n")
  execute_process(
    COMMAND ${HELP2MAN} --no-info --section=1 "--source=ZEB_2425 ${VERSION}"
      "--version-string=${page} ${VERSION}" "--help-option=${help_option}"
      "--name=${name}" "--include=${include_file}" "--output=${OUT_DIR}/${page}.1" ${ZEB}
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "help2man failed on ${page} (${status})")
  endif()
  file(REMOVE ${include_file})
  execute_process(COMMAND gzip -9nf ${OUT_DIR}/${page}.1 RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip failed on ${page}.1")
  endif()
endfunction()

write_page(zeb --help "group hospital activity records with the ZEB_2425 plug-in" "")
foreach(command IN LISTS commands)
  # The summary as a name line: "Groups a file ..." becomes "groups a file ...".
  string(SUBSTRING "${summary_${command}}" 0 1 first)
  string(SUBSTRING "${summary_${command}}" 1 -1 rest)
  string(TOLOWER "${first}" first)
  write_page(zeb-${command} "help ${command}" "${first}${rest}" "${extra_${command}}")
endforeach()
