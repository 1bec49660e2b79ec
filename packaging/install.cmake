# Where an installed Fluvert keeps its files, and the Debian package made of
# them (cpack -G DEB, or scripts/package.sh).
include(GNUInstallDirs)

# The manual pages get the version and are compressed, as Debian keeps them.
# Every page in packaging/ (fluvert.1, fluvert-column.1, ...) is installed in
# the section its name ends in.
set(FLUVERT_VERSION ${PROJECT_VERSION})
set(FLUVERT_MAN_DIR ${CMAKE_CURRENT_BINARY_DIR}/man)
file(GLOB FLUVERT_MAN_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/packaging/*.[1-8])
set(FLUVERT_MAN_PAGES)
foreach(source ${FLUVERT_MAN_SOURCES})
  get_filename_component(page ${source} NAME)
  string(REGEX REPLACE ".*\\.([1-8])$" "\\1" section ${page})
  configure_file(${source} ${FLUVERT_MAN_DIR}/${page} @ONLY)
  add_custom_command(
    OUTPUT ${FLUVERT_MAN_DIR}/${page}.gz
    COMMAND gzip -9nc ${FLUVERT_MAN_DIR}/${page} > ${FLUVERT_MAN_DIR}/${page}.gz
    DEPENDS ${FLUVERT_MAN_DIR}/${page})
  list(APPEND FLUVERT_MAN_PAGES ${FLUVERT_MAN_DIR}/${page}.gz)
  install(FILES ${FLUVERT_MAN_DIR}/${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endforeach()

# The documentation: README.md and the guide in docs/ with its folders, the
# texts compressed as Debian compresses them (the changelog too), pictures
# and the copyright as they are.
set(FLUVERT_DOC_DIR ${CMAKE_CURRENT_BINARY_DIR}/doc)
file(GLOB_RECURSE FLUVERT_DOC_FILES CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
  ${CMAKE_CURRENT_SOURCE_DIR}/docs/*)
list(PREPEND FLUVERT_DOC_FILES README.md packaging/changelog)
set(FLUVERT_DOCS)
foreach(file ${FLUVERT_DOC_FILES})
  get_filename_component(name ${file} NAME)
  get_filename_component(folder ${file} DIRECTORY)
  if(folder MATCHES "^docs")
    set(destination ${CMAKE_INSTALL_DOCDIR}/${folder})
  else()
    set(destination ${CMAKE_INSTALL_DOCDIR})
  endif()
  if(name MATCHES "\\.md$" OR name STREQUAL "changelog")
    set(packed ${FLUVERT_DOC_DIR}/${file}.gz)
    get_filename_component(packed_folder ${packed} DIRECTORY)
    add_custom_command(
      OUTPUT ${packed}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${packed_folder}
      COMMAND gzip -9nc ${CMAKE_CURRENT_SOURCE_DIR}/${file} > ${packed}
      DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${file})
    list(APPEND FLUVERT_DOCS ${packed})
    install(FILES ${packed} DESTINATION ${destination})
  else()
    install(FILES ${file} DESTINATION ${destination})
  endif()
endforeach()
install(FILES packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
add_custom_target(fluvert_man ALL DEPENDS ${FLUVERT_MAN_PAGES} ${FLUVERT_DOCS})

if(TARGET fluvert)
  install(TARGETS fluvert RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
if(TARGET fluvert_sound)
  install(TARGETS fluvert_sound LIBRARY DESTINATION ${FLUVERT_SOUND_MODULE_DIR})
endif()
if(TARGET fluvert_web_module)
  install(TARGETS fluvert_web_module LIBRARY DESTINATION ${FLUVERT_SOUND_MODULE_DIR})
endif()
if(TARGET fluvert-modbus-relay)
  install(TARGETS fluvert-modbus-relay RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
if(TARGET fluvert-logger)
  install(TARGETS fluvert-logger RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
if(TARGET fluvert-column)
  install(TARGETS fluvert-column RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(PROGRAMS packaging/fluvert-demo DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(PROGRAMS scripts/demo-prepare.sh scripts/demo-run.sh
          DESTINATION ${CMAKE_INSTALL_DATADIR}/fluvert)
endif()
install(FILES packaging/fluvert.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES packaging/fluvert.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES packaging/fluvert.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/64x64/apps)
# The service without a window, off until its owner enables it; the package's
# scripts make its user and folder and never enable or start it.
install(FILES packaging/fluvert.service DESTINATION lib/systemd/system)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME fluvert)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# Who answers for the package; a build for others sets its own address.
set(FLUVERT_PACKAGE_MAINTAINER "Fluvert developers <fluvert@example.org>" CACHE STRING
    "The Maintainer field of the Debian package")
set(CPACK_PACKAGE_CONTACT "${FLUVERT_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "automatic controller for a home rectification column")
set(CPACK_PACKAGE_DESCRIPTION
    "Fluvert runs a home distillation column beside the TempKeeper temperature\n"
    "logger: it regulates the product take-off, moves the lift, switches the coil\n"
    "cooling, runs the safety stops and a logger watchdog, and drives the valves\n"
    "through the parallel port, Modbus relay boards or GPIO lines. A simulated\n"
    "column (fluvert-column, fluvert-demo) shows it at work without hardware.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${FLUVERT_DEB_ARCH})
# Depends is made from the libraries the programs link, by dpkg-shlibdeps;
# for a cross build it must look at the target's libraries (and read them
# with the target's objdump), which DEB_HOST_ARCH tells it when cpack runs.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(FLUVERT_CPACK_CONFIG ${CMAKE_CURRENT_BINARY_DIR}/cpack-environment.cmake)
file(WRITE ${FLUVERT_CPACK_CONFIG} "set(ENV{DEB_HOST_ARCH} ${FLUVERT_DEB_ARCH})\n")
set(CPACK_PROJECT_CONFIG_FILE ${FLUVERT_CPACK_CONFIG})
# The broker and the browser serve the front ends' users and tests; the
# controller runs without them. owserver serves fluvert-logger's USB and
# serial 1-Wire adapters.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "mosquitto, chromium, owserver")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-dejavu-core")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_SOURCE_DIR}/packaging/postinst ${CMAKE_CURRENT_SOURCE_DIR}/packaging/prerm
    ${CMAKE_CURRENT_SOURCE_DIR}/packaging/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# adduser makes the service's user. libcurl and libmosquitto are opened at
# the first phone alert and the first use of MQTT instead of linked, so
# dpkg-shlibdeps does not see them in the program (fluvert-logger still
# links libmosquitto).
set(CPACK_DEBIAN_PACKAGE_DEPENDS "adduser, libcurl4, libmosquitto1")
set(CPACK_STRIP_FILES ON)
include(CPack)
