# Install rules, the CMake config package and the pkg-config file.
include(CMakePackageConfigHelpers)

install(TARGETS prh prh_static EXPORT prhTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  INCLUDES DESTINATION ${PRH_INSTALL_INCLUDEDIR})
install(FILES include/prh.h include/prh_node.h include/prh_decode.h include/prh_tables.h ${PRH_GENERATED_DIR}/prh_version.h
  DESTINATION ${PRH_INSTALL_INCLUDEDIR})
if(TARGET prh_tool)
  install(TARGETS prh_tool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES tools/prh/session.txt DESTINATION ${CMAKE_INSTALL_DATADIR}/prh)
endif()
# The Python package beside the library: PYTHONPATH=<prefix>/lib/python.
install(DIRECTORY python/prh DESTINATION ${CMAKE_INSTALL_LIBDIR}/python
  FILES_MATCHING PATTERN "*.py" PATTERN "py.typed" PATTERN "__pycache__" EXCLUDE)
file(GLOB PRH_MAN1 ${PROJECT_SOURCE_DIR}/man/*.1)
file(GLOB PRH_MAN3 ${PROJECT_SOURCE_DIR}/man/*.3)
install(FILES ${PRH_MAN1} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PRH_MAN3} DESTINATION ${CMAKE_INSTALL_MANDIR}/man3)
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR} FILES_MATCHING PATTERN "*.md" PATTERN "*.svg")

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
configure_file(cmake/prh.pc.in ${CMAKE_CURRENT_BINARY_DIR}/prh.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/prh.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
