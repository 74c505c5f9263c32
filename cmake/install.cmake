# Install rules, the CMake config package and the pkg-config file.
include(CMakePackageConfigHelpers)

install(TARGETS prh prh_static EXPORT prhTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  INCLUDES DESTINATION ${PRH_INSTALL_INCLUDEDIR})
install(FILES include/prh.h include/prh_node.h include/prh_decode.h include/prh_tables.h include/prh_line.h ${PRH_GENERATED_DIR}/prh_version.h
  DESTINATION ${PRH_INSTALL_INCLUDEDIR})
if(TARGET prh_tool)
  install(TARGETS prh_tool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES tools/prh/session.txt DESTINATION ${CMAKE_INSTALL_DATADIR}/prh)
endif()
# The Python package beside the library: PYTHONPATH=<prefix>/lib/python.
install(DIRECTORY python/prh DESTINATION ${CMAKE_INSTALL_LIBDIR}/python
  FILES_MATCHING PATTERN "*.py" PATTERN "py.typed" PATTERN "__pycache__" EXCLUDE)
file(GLOB PRH_MAN1 ${PROJECT_SOURCE_DIR}/man/*.1)
file(GLOB PRH_MAN3 CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/man/*.3)
install(FILES ${PRH_MAN1} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PRH_MAN3} DESTINATION ${CMAKE_INSTALL_MANDIR}/man3)
# `man NAME` for every name a page's NAME section lists: a one-line .so stub
# per name that is not the page's own file, made from the pages themselves,
# so a name added to a NAME section gets its stub with nothing else to do.
set(PRH_MAN_STUBS ${PROJECT_BINARY_DIR}/man-stubs/man3)
file(REMOVE_RECURSE ${PRH_MAN_STUBS})
file(MAKE_DIRECTORY ${PRH_MAN_STUBS})
foreach(page IN LISTS PRH_MAN3)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${page})
  get_filename_component(own ${page} NAME_WE)
  file(STRINGS ${page} lines REGEX "^\\.(Sh|Nm) ")
  set(in_name OFF)
  foreach(line IN LISTS lines)
    if(line MATCHES "^\\.Sh ")
      string(COMPARE EQUAL "${line}" ".Sh NAME" in_name)
    elseif(in_name AND line MATCHES "^\\.Nm ([A-Za-z_][A-Za-z0-9_]*)" AND NOT CMAKE_MATCH_1 STREQUAL own)
      set(name ${CMAKE_MATCH_1})
      if(EXISTS ${PRH_MAN_STUBS}/${name}.3 OR EXISTS ${PROJECT_SOURCE_DIR}/man/${name}.3)
        message(FATAL_ERROR "man/${own}.3 names ${name}, which another page has already")
      endif()
      file(WRITE ${PRH_MAN_STUBS}/${name}.3 ".so man3/${own}.3\n")
    endif()
  endforeach()
endforeach()
install(DIRECTORY ${PRH_MAN_STUBS}/ DESTINATION ${CMAKE_INSTALL_MANDIR}/man3)
# The Wireshark dissector: wireshark -X lua_script:<prefix>/share/prh/wireshark/prh.lua
install(FILES tools/wireshark/prh.lua DESTINATION ${CMAKE_INSTALL_DATADIR}/prh/wireshark)
install(FILES README.md CHANGELOG.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR} FILES_MATCHING PATTERN "*.md" PATTERN "*.svg")

# Windows: next to prh.dll, what other linkers need: prh.lib, the import
# library of the link (the names of the export table, decorated ones
# included), and prh.def, the export table as a module-definition file.
if(WIN32)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(def ${PROJECT_SOURCE_DIR}/src/prh-win64.def)
  else()
    set(def ${PROJECT_SOURCE_DIR}/src/prh-win32.def)
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${def})
  # "A == B" and "C = A == B" export under B: the last name of each entry.
  file(STRINGS ${def} entries REGEX "^  [^ ]")
  set(names "")
  foreach(entry IN LISTS entries)
    string(REGEX REPLACE "^.* " "" name "${entry}")
    string(STRIP "${name}" name)
    string(APPEND names "  ${name}\n")
  endforeach()
  file(WRITE ${PROJECT_BINARY_DIR}/prh.def
    "; The export table of prh.dll ${PROJECT_VERSION}.\nLIBRARY prh\nEXPORTS\n${names}")
  install(FILES ${PROJECT_BINARY_DIR}/prh.def DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES $<TARGET_LINKER_FILE:prh> DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME prh.lib)
endif()

# Windows has no man: the pages rendered to HTML (mandoc -T html), each
# linking the others by name, in <prefix>/share/doc/prh/html.
if(WIN32)
  find_program(PRH_MANDOC mandoc)
  if(PRH_MANDOC)
    set(html_pages "")
    foreach(page IN LISTS PRH_MAN1 PRH_MAN3)
      get_filename_component(name ${page} NAME)
      set(html ${PROJECT_BINARY_DIR}/man-html/${name}.html)
      add_custom_command(OUTPUT ${html}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man-html
        COMMAND sh -c "\"$0\" -T html -O man=%N.%S.html \"$1\" > \"$2\"" ${PRH_MANDOC} ${page} ${html}
        DEPENDS ${page} VERBATIM)
      list(APPEND html_pages ${html})
    endforeach()
    # A name a page lists gets a copy of that page, as man finds its stub.
    file(GLOB stubs ${PRH_MAN_STUBS}/*.3)
    foreach(stub IN LISTS stubs)
      file(READ ${stub} so)
      string(REGEX REPLACE "^\\.so man3/([^\n]*)\n?$" "\\1" own "${so}")
      get_filename_component(name ${stub} NAME)
      set(html ${PROJECT_BINARY_DIR}/man-html/${name}.html)
      add_custom_command(OUTPUT ${html}
        COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_BINARY_DIR}/man-html/${own}.html ${html}
        DEPENDS ${PROJECT_BINARY_DIR}/man-html/${own}.html VERBATIM)
      list(APPEND html_pages ${html})
    endforeach()
    add_custom_target(prh_man_html ALL DEPENDS ${html_pages})
    install(FILES ${html_pages} DESTINATION ${CMAKE_INSTALL_DOCDIR}/html)
  else()
    prh_left_out("mandoc" "the HTML manual pages are left out")
  endif()
endif()

set(PRH_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/prh)
install(EXPORT prhTargets NAMESPACE prh:: DESTINATION ${PRH_CMAKE_DIR})
configure_package_config_file(cmake/prhConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/prhConfig.cmake INSTALL_DESTINATION ${PRH_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/prhConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/prhConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/prhConfigVersion.cmake DESTINATION ${PRH_CMAKE_DIR})

# pkg-config: the prefix is found from the .pc file's own place, so the
# installed tree can be moved; relative folders are taken below the prefix.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(PKG_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH up /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
  string(REGEX REPLACE "/$" "" up "${up}")
  set(PKG_PREFIX "\${pcfiledir}/${up}")
endif()
foreach(kind LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${kind}}")
    set(PKG_${kind} "${CMAKE_INSTALL_${kind}}")
  else()
    set(PKG_${kind} "\${prefix}/${CMAKE_INSTALL_${kind}}")
  endif()
endforeach()
# prh links the shared library, prh_static the archive (its objects need
# nothing beyond the C library, so it names no other).
configure_file(cmake/prh.pc.in ${CMAKE_CURRENT_BINARY_DIR}/prh.pc @ONLY)
configure_file(cmake/prh_static.pc.in ${CMAKE_CURRENT_BINARY_DIR}/prh_static.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/prh.pc ${CMAKE_CURRENT_BINARY_DIR}/prh_static.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
