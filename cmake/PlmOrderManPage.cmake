# Writes the man page plm-order.1 with help2man from the built tool's --help and --version, then
# escapes the double quotes inside section headings (a help line such as 'a "..." token:'
# becomes a heading whose quotes would end the macro's argument), and makes a heading
# "Options (...):", which help2man keeps as a subsection, the OPTIONS section with its remark
# as the first paragraph. With -DGZIP=<gzip> it also writes OUTPUT.gz (gzip -9n: no name and
# no time stamp, so the same page gives the same bytes), as a Debian package ships a man page.
# Run in script mode:
#   cmake -DHELP2MAN=<help2man> -DPLM_ORDER=<built plm-order> -DINCLUDE=<plm-order.h2m>
#         -DOUTPUT=<plm-order.1> [-DGZIP=<gzip>] -P PlmOrderManPage.cmake

foreach(_var HELP2MAN PLM_ORDER INCLUDE OUTPUT)
  if(NOT ${_var})
    message(FATAL_ERROR "PlmOrderManPage.cmake: ${_var} is not set")
  endif()
endforeach()

get_filename_component(_dir "${OUTPUT}" DIRECTORY)
file(MAKE_DIRECTORY "${_dir}")
execute_process(
  COMMAND "${HELP2MAN}" --no-info --section=1
          "--name=order PLM entities so that each comes after those that aggregate it"
          "--include=${INCLUDE}" "--output=${OUTPUT}.tmp" "${PLM_ORDER}"
  RESULT_VARIABLE _status)
if(NOT _status EQUAL 0)
  message(FATAL_ERROR "help2man exited with ${_status}")
endif()

file(STRINGS "${OUTPUT}.tmp" _lines)
file(REMOVE "${OUTPUT}.tmp")
set(_page "")
foreach(_line IN LISTS _lines)
  if(_line MATCHES "^\\.SS \"Options \\((.*)\\):\"$")
    string(REPLACE "\"\"" "\"" _remark "${CMAKE_MATCH_1}")
    string(APPEND _page ".SH OPTIONS\n(${_remark})\n")
    continue()
  endif()
  if(_line MATCHES "^(\\.S[HS]) \"(.*)\"$")
    string(REPLACE "\"" "\"\"" _heading "${CMAKE_MATCH_2}")
    set(_line "${CMAKE_MATCH_1} \"${_heading}\"")
  endif()
  string(APPEND _page "${_line}\n")
endforeach()
file(WRITE "${OUTPUT}.tmp" "${_page}")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")

if(GZIP)
  execute_process(COMMAND "${GZIP}" -9n -c "${OUTPUT}"
                  OUTPUT_FILE "${OUTPUT}.gz.tmp"
                  RESULT_VARIABLE _status)
  if(NOT _status EQUAL 0)
    message(FATAL_ERROR "gzip exited with ${_status}")
  endif()
  file(RENAME "${OUTPUT}.gz.tmp" "${OUTPUT}.gz")
endif()
