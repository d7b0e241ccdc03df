# Writes the bash completion of plm-order from what the built tool's --help says, so that the
# completion cannot name an option the tool lacks nor miss one it has. Run in script mode:
#   cmake -DPLM_ORDER=<built plm-order> -DOUTPUT=<completion file> -P PlmOrderCompletion.cmake
# An option is a help line that starts, after blanks, with --name or -x (several may stand on
# one line, separated by ", "); an upper-case word right after a name (" ARG" or "=ARG") is its
# argument, "[=WORD]" an optional argument that is given only after "=". An argument named FILE
# completes file names, any other upper-case one (ID, N) completes nothing; after --name= an
# optional argument offers its word (a lower-case literal such as "all", alternatives joined by
# "|"), and --name followed by a space is followed by what follows an option without argument.

if(NOT PLM_ORDER OR NOT OUTPUT)
  message(FATAL_ERROR "usage: cmake -DPLM_ORDER=<plm-order> -DOUTPUT=<file> -P ${CMAKE_SCRIPT_MODE_FILE}")
endif()

execute_process(COMMAND "${PLM_ORDER}" --help
                OUTPUT_VARIABLE _help
                RESULT_VARIABLE _status)
if(NOT _status EQUAL 0)
  message(FATAL_ERROR "${PLM_ORDER} --help exited with ${_status}")
endif()

set(_options "")
set(_file_options "")
set(_other_options "")
set(_optional_cases "")
string(REPLACE ";" "\\;" _help "${_help}")
string(REPLACE "\n" ";" _lines "${_help}")
foreach(_line IN LISTS _lines)
  if(NOT _line MATCHES "^[ \t]+-")
    continue()
  endif()
  string(REGEX REPLACE "^[ \t]+" "" _rest "${_line}")
  # The names of one line (aliases such as "-h, --help") share the argument that one of them
  # shows.
  set(_names "")
  set(_arg "")
  set(_optional "")
  while(_rest MATCHES "^(--?[A-Za-z0-9][A-Za-z0-9-]*)(\\[=([A-Za-z0-9_|-]+)\\]|[= ]([A-Z][A-Z0-9_]*))?([ \t,].*|)$")
    list(APPEND _names "${CMAKE_MATCH_1}")
    if(NOT CMAKE_MATCH_3 STREQUAL "")
      set(_optional "${CMAKE_MATCH_3}")
    endif()
    if(NOT CMAKE_MATCH_4 STREQUAL "")
      set(_arg "${CMAKE_MATCH_4}")
    endif()
    if(CMAKE_MATCH_5 MATCHES "^,[ \t]*(-.*)$")
      set(_rest "${CMAKE_MATCH_1}")
    else()
      break()
    endif()
  endwhile()
  list(APPEND _options ${_names})
  if(_arg STREQUAL "FILE")
    list(APPEND _file_options ${_names})
  elseif(NOT _arg STREQUAL "")
    list(APPEND _other_options ${_names})
  elseif(NOT _optional STREQUAL "")
    # Only long names take an argument after "=".
    set(_long_names ${_names})
    list(FILTER _long_names INCLUDE REGEX "^--")
    if(_long_names)
      list(JOIN _long_names "|" _pattern)
      if(_optional MATCHES "^[a-z0-9|-]+$")
        string(REPLACE "|" " " _words "${_optional}")
        string(APPEND _optional_cases "      ${_pattern})\n        COMPREPLY=($(compgen -W \"${_words}\" -- \"$cur\"))\n        return\n        ;;\n")
      else()
        string(APPEND _optional_cases "      ${_pattern})\n        COMPREPLY=()\n        return\n        ;;\n")
      endif()
    endif()
  endif()
endforeach()
list(REMOVE_DUPLICATES _options)
if(NOT _options)
  message(FATAL_ERROR "no option found in the output of ${PLM_ORDER} --help")
endif()

list(JOIN _options " " _words)
set(_cases "")
if(_file_options)
  list(JOIN _file_options "|" _pattern)
  string(APPEND _cases "    ${_pattern})\n      COMPREPLY=($(compgen -f -- \"$cur\"))\n      compopt -o filenames 2>/dev/null\n      return\n      ;;\n")
endif()
if(_other_options)
  list(JOIN _other_options "|" _pattern)
  string(APPEND _cases "    ${_pattern})\n      COMPREPLY=()\n      return\n      ;;\n")
endif()

file(WRITE "${OUTPUT}.tmp" "# bash completion for plm-order -*- shell-script -*-
# Generated from the output of plm-order --help when the tool was built.

_plm_order() {
  local cur=\"\${COMP_WORDS[COMP_CWORD]}\"
  local prev=\"\"
  if ((COMP_CWORD > 0)); then
    prev=\"\${COMP_WORDS[COMP_CWORD - 1]}\"
  fi
  # --name=VALUE: bash splits it at the =, into --name, = and VALUE.
  local attached=0
  if [[ $cur == = ]]; then
    cur=\"\"
    attached=1
  elif [[ $prev == = ]] && ((COMP_CWORD > 1)); then
    prev=\"\${COMP_WORDS[COMP_CWORD - 2]}\"
    attached=1
  fi
  # An optional argument is only the one after =: --name VALUE is --name, then a word of its own.
  if ((attached)); then
    case \"$prev\" in
${_optional_cases}    esac
  fi
  case \"$prev\" in
${_cases}  esac
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W \"${_words}\" -- \"$cur\"))
    return
  fi
  COMPREPLY=($(compgen -f -- \"$cur\"))
  compopt -o filenames 2>/dev/null
}
complete -F _plm_order plm-order
")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
