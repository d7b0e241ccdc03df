# The report page's sources for plm-order-core: ReportPage.cpp and the source that
# EmbedPage.cmake makes from the page's assets at build time, so that the binary needs no
# file at run time. Included from tools/plm-order/CMakeLists.txt.

set(_page_dir ${CMAKE_CURRENT_LIST_DIR})
set(_page_assets ${_page_dir}/page.html ${_page_dir}/page.css ${_page_dir}/page.js)
set(_page_source ${CMAKE_CURRENT_BINARY_DIR}/ReportPageAssets.cpp)
add_custom_command(
  OUTPUT ${_page_source}
  COMMAND ${CMAKE_COMMAND}
    -DTEMPLATE=${_page_dir}/page.html -DSTYLE=${_page_dir}/page.css -DSCRIPT=${_page_dir}/page.js
    -DOUTPUT=${_page_source} -P ${_page_dir}/EmbedPage.cmake
  DEPENDS ${_page_assets} ${_page_dir}/EmbedPage.cmake
  COMMENT "Embedding the report page"
  VERBATIM)
set(PLM_ORDER_PAGE_SOURCES
  ${_page_dir}/ReportPage.cpp
  ${_page_dir}/ReportPage.h
  ${_page_source})
