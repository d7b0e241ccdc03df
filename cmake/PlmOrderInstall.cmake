# What plm-order installs besides its binary, both made from the built tool: the man page
# plm-order.1 (PlmOrderManPage.cmake runs help2man, which reads --help and --version) and the
# bash completion (PlmOrderCompletion.cmake reads --help). Included from the top CMakeLists.txt after
# tools/plm-order, so the tool's own CMakeLists.txt stays about building it.

# AUTO makes the man page when help2man is found; ON requires it (a package must have one).
set(MORPLMRE_MAN_PAGE AUTO CACHE STRING "Make plm-order.1 with help2man: AUTO, ON or OFF")
set_property(CACHE MORPLMRE_MAN_PAGE PROPERTY STRINGS AUTO ON OFF)

set(MORPLMRE_PLM_ORDER_COMPLETION ${PROJECT_BINARY_DIR}/completion/plm-order)
add_custom_command(
  OUTPUT ${MORPLMRE_PLM_ORDER_COMPLETION}
  COMMAND ${CMAKE_COMMAND} -DPLM_ORDER=$<TARGET_FILE:plm-order>
          -DOUTPUT=${MORPLMRE_PLM_ORDER_COMPLETION}
          -P ${CMAKE_CURRENT_LIST_DIR}/PlmOrderCompletion.cmake
  DEPENDS plm-order ${CMAKE_CURRENT_LIST_DIR}/PlmOrderCompletion.cmake
  COMMENT "Writing the bash completion of plm-order from its --help"
  VERBATIM)
add_custom_target(plm-order-completion ALL DEPENDS ${MORPLMRE_PLM_ORDER_COMPLETION})

# The page installed is plm-order.1.gz where gzip is found, as Debian ships man pages; the
# tests read the plain plm-order.1 of the build tree.
set(MORPLMRE_PLM_ORDER_MAN "")
set(MORPLMRE_PLM_ORDER_MAN_INSTALLED "")
if(NOT MORPLMRE_MAN_PAGE STREQUAL "OFF")
  find_program(MORPLMRE_HELP2MAN help2man)
  find_program(MORPLMRE_GZIP gzip)
  if(MORPLMRE_HELP2MAN)
    set(MORPLMRE_PLM_ORDER_MAN ${PROJECT_BINARY_DIR}/man/plm-order.1)
    set(MORPLMRE_PLM_ORDER_MAN_INSTALLED ${MORPLMRE_PLM_ORDER_MAN})
    set(_gzip_arg "")
    if(MORPLMRE_GZIP)
      set(MORPLMRE_PLM_ORDER_MAN_INSTALLED ${MORPLMRE_PLM_ORDER_MAN}.gz)
      set(_gzip_arg -DGZIP=${MORPLMRE_GZIP})
    endif()
    set(_man_outputs ${MORPLMRE_PLM_ORDER_MAN} ${MORPLMRE_PLM_ORDER_MAN_INSTALLED})
    list(REMOVE_DUPLICATES _man_outputs)
    add_custom_command(
      OUTPUT ${_man_outputs}
      COMMAND ${CMAKE_COMMAND} -DHELP2MAN=${MORPLMRE_HELP2MAN} -DPLM_ORDER=$<TARGET_FILE:plm-order>
              -DINCLUDE=${CMAKE_CURRENT_LIST_DIR}/plm-order.h2m -DOUTPUT=${MORPLMRE_PLM_ORDER_MAN}
              ${_gzip_arg} -P ${CMAKE_CURRENT_LIST_DIR}/PlmOrderManPage.cmake
      DEPENDS plm-order ${CMAKE_CURRENT_LIST_DIR}/plm-order.h2m
              ${CMAKE_CURRENT_LIST_DIR}/PlmOrderManPage.cmake
      COMMENT "Writing the man page plm-order.1 with help2man"
      VERBATIM)
    add_custom_target(plm-order-man ALL DEPENDS ${_man_outputs})
  elseif(MORPLMRE_MAN_PAGE STREQUAL "ON")
    message(FATAL_ERROR "MORPLMRE_MAN_PAGE=ON, but help2man was not found (apt-get install help2man)")
  else()
    message(STATUS "help2man not found: plm-order.1 is not made (apt-get install help2man)")
  endif()
endif()

if(MORPLMRE_INSTALL)
  install(FILES ${MORPLMRE_PLM_ORDER_COMPLETION}
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions)
  if(MORPLMRE_PLM_ORDER_MAN)
    install(FILES ${MORPLMRE_PLM_ORDER_MAN_INSTALLED} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
endif()
