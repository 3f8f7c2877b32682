# cmake -DPROGRAM=... -DNAME=... -DSUMMARY=... -DEXIT=... -DVERSION=... -DOUT=... [-DSCRIPT=1] -P help_to_man.cmake
# A man page made from the program's own --help text (for a script: the comment block it opens
# with), so the pages never drift from what the programs say: SYNOPSIS the help's usage lines,
# DESCRIPTION the whole text, OPTIONS its option lines, EXIT STATUS from EXIT ("0 text|1 text").
# A script is named as it is installed (scripts/lan is velmora-lan).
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
string(REGEX REPLACE "scripts/([a-z-]+)" "velmora-\\1" help "${help}")

# troff: a backslash is \e, and a line starting with '.' or ''' would be a request.
function(troff_escape var text)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  set(${var} "${text}" PARENT_SCOPE)
endfunction()

# SYNOPSIS: the lines that start with the program's name (after "usage:" or indentation), each
# with the more indented lines that continue it.
# A list element with an unbalanced bracket would swallow the separators: brackets are kept
# out of the list while it is walked.
string(REPLACE "[" "<lb>" help_list "${help}")
string(REPLACE "]" "<rb>" help_list "${help_list}")
string(REPLACE ";" "<sc>" help_list "${help_list}")
string(REPLACE "\n" ";" help_list "${help_list}")
set(synopsis "")
set(options "")
set(in_usage FALSE)
foreach(line IN LISTS help_list)
  # "camsim [--fleet N]", "velmora-lan up [--name P]", "velmora-cups-sandbox stop DIR"; not
  # "camsim - simulated ..." or "camsim prints ...".
  if(line MATCHES "^([Uu]sage:)?[ ]*${NAME} (<lb>|--?[a-z]|[a-z|]+ (<lb>|[A-Z]|--?[a-z]))")
    string(REGEX REPLACE "^([Uu]sage:)?[ ]*(${NAME})" "\\2" line "${line}")
    string(APPEND synopsis "${line}\n")
    set(in_usage TRUE)
  elseif(in_usage AND line MATCHES "^[ ]+<lb>")
    string(REGEX REPLACE "^[ ]+" "  " line "${line}")
    string(APPEND synopsis "${line}\n")
  else()
    set(in_usage FALSE)
  endif()
  # OPTIONS: every line that starts with an option, with the lines that continue its text.
  if(line MATCHES "^[ ]*(-[-a-zA-Z0-9]+)")
    string(APPEND options "${line}\n")
    set(in_option TRUE)
  elseif(in_option AND line MATCHES "^[ ]{8,}[^ -]")
    string(APPEND options "${line}\n")
  else()
    set(in_option FALSE)
  endif()
endforeach()
foreach(part synopsis options)
  string(REPLACE "<lb>" "[" ${part} "${${part}}")
  string(REPLACE "<rb>" "]" ${part} "${${part}}")
  string(REPLACE "<sc>" ";" ${part} "${${part}}")
endforeach()
if(synopsis STREQUAL "")
  set(synopsis "${NAME} [OPTIONS]\n")
endif()
if(options STREQUAL "")
  set(options "See the SYNOPSIS and the DESCRIPTION.\n")
endif()
set(exit_status "")
string(REPLACE "|" ";" exit_list "${EXIT}")
foreach(entry IN LISTS exit_list)
  if(entry MATCHES "^([0-9]+) (.*)$")
    string(APPEND exit_status ".TP\n.B ${CMAKE_MATCH_1}\n${CMAKE_MATCH_2}\n")
  endif()
endforeach()

troff_escape(help "${help}")
troff_escape(synopsis "${synopsis}")
troff_escape(options "${options}")
string(TOUPPER "${NAME}" title)
string(REPLACE "-" "\\-" name_escaped "${NAME}")
file(WRITE ${OUT}
".TH ${title} 1 \"\" \"velmora-sim ${VERSION}\" \"User Commands\"
.SH NAME
${name_escaped} \\- ${SUMMARY}
.SH SYNOPSIS
.nf
${synopsis}.fi
.SH DESCRIPTION
.nf
${help}.fi
.SH OPTIONS
.nf
${options}.fi
.SH EXIT STATUS
${exit_status}.SH SEE ALSO
.BR velmora (1)
")
