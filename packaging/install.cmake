# Where an installed Fluvert keeps its files, and the Debian package made of
# them (cpack -G DEB, or scripts/package.sh).
include(GNUInstallDirs)

# The manual pages get the version and are compressed, as Debian keeps them.
set(FLUVERT_VERSION ${PROJECT_VERSION})
set(FLUVERT_MAN_DIR ${CMAKE_CURRENT_BINARY_DIR}/man)
set(FLUVERT_MAN_PAGES)
foreach(page fluvert.1 fluvert-column.1 fluvert-demo.1 fluvert-modbus-relay.1)
  configure_file(${CMAKE_CURRENT_SOURCE_DIR}/packaging/${page} ${FLUVERT_MAN_DIR}/${page} @ONLY)
  add_custom_command(
    OUTPUT ${FLUVERT_MAN_DIR}/${page}.gz
    COMMAND gzip -9nc ${FLUVERT_MAN_DIR}/${page} > ${FLUVERT_MAN_DIR}/${page}.gz
    DEPENDS ${FLUVERT_MAN_DIR}/${page})
  list(APPEND FLUVERT_MAN_PAGES ${FLUVERT_MAN_DIR}/${page}.gz)
endforeach()
add_custom_target(fluvert_man ALL DEPENDS ${FLUVERT_MAN_PAGES})

if(TARGET fluvert)
  install(TARGETS fluvert RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
if(TARGET fluvert-modbus-relay)
  install(TARGETS fluvert-modbus-relay RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
if(TARGET fluvert-column)
  install(TARGETS fluvert-column RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(PROGRAMS packaging/fluvert-demo DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(PROGRAMS scripts/demo-prepare.sh scripts/demo-run.sh
          DESTINATION ${CMAKE_INSTALL_DATADIR}/fluvert)
endif()
install(FILES ${FLUVERT_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES packaging/fluvert.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES packaging/fluvert.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES packaging/fluvert.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/64x64/apps)
install(FILES README.md docs/window.png docs/chart.png docs/web-phone.png DESTINATION ${CMAKE_INSTALL_DOCDIR})
if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/docs/glossary.md)
  install(FILES docs/glossary.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()
install(FILES packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME fluvert)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Fluvert developers <fluvert@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "automatic controller for a home rectification column")
set(CPACK_PACKAGE_DESCRIPTION
    "Fluvert runs a home distillation column beside the TempKeeper temperature logger:\n"
    "it regulates the product take-off, moves the lift, switches the coil cooling,\n"
    "runs the safety stops and a logger watchdog, and drives the valves through the\n"
    "parallel port or further outputs. A simulated column (fluvert-column,\n"
    "fluvert-demo) shows it at work without hardware.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The broker and the browser serve the front ends' users and tests; the
# controller runs without them.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "mosquitto, chromium")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-dejavu-core")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
include(CPack)
