# Installs what a Debian tool ships beside its binaries (the pkg-config file, LICENSE, the
# README and docs/) and sets up CPack, so that `cpack -G DEB` in a build directory makes a
# .deb of the whole installation. Included from the top CMakeLists.txt when MORPLMRE_INSTALL.

# pkg-config: the paths are relative to the .pc file's own folder, so the installed tree (or an
# unpacked package) can be moved as a whole, as the libraries' $ORIGIN RPATHs allow.
set(MORPLMRE_PC_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
foreach(_dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${_dir}}")
    set(MORPLMRE_PC_${_dir} "${CMAKE_INSTALL_${_dir}}")
  else()
    set(MORPLMRE_PC_${_dir} "\${prefix}/${CMAKE_INSTALL_${_dir}}")
  endif()
endforeach()
if(IS_ABSOLUTE "${MORPLMRE_PC_INSTALL_DIR}")
  set(MORPLMRE_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH _pc_to_prefix "/prefix/${MORPLMRE_PC_INSTALL_DIR}" "/prefix")
  string(REGEX REPLACE "/$" "" _pc_to_prefix "${_pc_to_prefix}")
  set(MORPLMRE_PC_PREFIX "\${pcfiledir}/${_pc_to_prefix}")
endif()
if(MORPLMRE_PLATFORM_HINTS)
  set(MORPLMRE_PC_HINTS 1)
else()
  set(MORPLMRE_PC_HINTS 0)
endif()
if(MORPLMRE_COMPACT_LISTS)
  set(MORPLMRE_PC_COMPACT_LISTS 1)
else()
  set(MORPLMRE_PC_COMPACT_LISTS 0)
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/MORPLMREOrdering.pc.in
               ${PROJECT_BINARY_DIR}/MORPLMREOrdering.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/MORPLMREOrdering.pc DESTINATION ${MORPLMRE_PC_INSTALL_DIR})

# copyright, in Debian's machine-readable form, where a Debian package keeps it
# (share/doc/PACKAGE/copyright); it points to the Apache-2.0 text beside it and in
# /usr/share/common-licenses/.
set(MORPLMRE_COPYRIGHT ${PROJECT_BINARY_DIR}/copyright)
file(WRITE ${MORPLMRE_COPYRIGHT}.tmp
     "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
     "Upstream-Name: ${PROJECT_NAME}\n"
     "\n"
     "Files: *\n"
     "Copyright: ${PROJECT_NAME} developers\n"
     "License: Apache-2.0\n"
     "\n"
     "License: Apache-2.0\n"
     " Licensed under the Apache License, Version 2.0 (the \"License\"); you may not use\n"
     " this software except in compliance with the License. Unless required by applicable\n"
     " law or agreed to in writing, software distributed under the License is distributed\n"
     " on an \"AS IS\" BASIS, WITHOUT WARRANTIES OR CONDITIONS OF ANY KIND, either express\n"
     " or implied. See the License for the specific language governing permissions and\n"
     " limitations under the License.\n"
     " .\n"
     " The full text of the License is in the file LICENSE beside this one and, on Debian\n"
     " systems, in /usr/share/common-licenses/Apache-2.0.\n")
file(COPY_FILE ${MORPLMRE_COPYRIGHT}.tmp ${MORPLMRE_COPYRIGHT} ONLY_IF_DIFFERENT)
file(REMOVE ${MORPLMRE_COPYRIGHT}.tmp)
install(FILES ${MORPLMRE_COPYRIGHT} DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The documentation keeps the source tree's layout, so that the links between the docs (and to
# their pictures) still hold.
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs
        FILES_MATCHING PATTERN "*.md" PATTERN "*.png")

# cpack -G DEB: one package with the libraries, their headers, the CMake package, the
# pkg-config file, plm-order with its man page and completion, and the docs. Its Depends field
# is computed by dpkg-shlibdeps (dpkg-dev) from the libraries the binaries really link.
set(CPACK_PACKAGE_NAME morplmreordering)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "MORPLMREOrdering developers")
set(CPACK_PACKAGE_CONTACT "MORPLMREOrdering developers <maintainers@morplmre.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "ordering component of a PLM replication engine, and the plm-order tool")
set(CPACK_PACKAGE_DESCRIPTION
    "A C++ shared library that orders PLM entities so that every aggregating entity comes before the entities it aggregates, the platform stand-in it is built on, and plm-order, which orders a structure file from the command line.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The platform library ships in the same package: dpkg-shlibdeps finds it there.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
    ${CMAKE_INSTALL_LIBDIR} ${CPACK_PACKAGING_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR})
include(CPack)
