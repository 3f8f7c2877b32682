# cmake -DPROGRAM=... -DNAME=... -DSUMMARY=... -DVERSION=... -DOUT=... [-DSCRIPT=1] -P help_to_man.cmake
# A short man page whose description is the program's own --help text (for a script: the
# comment block it opens with), so the pages never drift from what the programs say.
if(SCRIPT)
  file(STRINGS ${PROGRAM} lines)
  set(help "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^#!")
      continue()
    elseif(line MATCHES "^# ?(.*)$")
      string(APPEND help "${CMAKE_MATCH_1}\n")
    else()
      break()
    endif()
  endforeach()
else()
  execute_process(COMMAND ${PROGRAM} --help OUTPUT_VARIABLE help ERROR_VARIABLE help_err)
  string(APPEND help "${help_err}")
endif()
# troff: a backslash is \e, and a line starting with '.' or ''' would be a request.
string(REPLACE "\\" "\\e" help "${help}")
string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" help "${help}")
string(TOUPPER "${NAME}" title)
string(REPLACE "-" "\\-" name_escaped "${NAME}")
file(WRITE ${OUT}
".TH ${title} 1 \"\" \"velmora-sim ${VERSION}\" \"User Commands\"
.SH NAME
${name_escaped} \\- ${SUMMARY}
.SH DESCRIPTION
.nf
${help}.fi
.SH SEE ALSO
.BR velmora (1)
")
