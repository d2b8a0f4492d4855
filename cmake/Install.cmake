# Install rules: `cmake --install build --prefix DIR` lays out the programs the
# way a desktop expects them (bin/, share/applications, share/icons/hicolor,
# share/metainfo, share/man, share/vantorq/assets). Two components: "desktop"
# (the window and vantorq-cli; package vantorq) and "server" (vantorq-server and
# its systemd unit; package vantorq-server).
include(GNUInstallDirs)

set(VANTORQ_MAINTAINER "Vantorq developers <dev@vantorq.app>")
set(VANTORQ_SERVER_USER vantorq)
set(VANTORQ_SERVER_HOME /var/lib/vantorq-server)
set(VANTORQ_PACKAGING ${PROJECT_SOURCE_DIR}/packaging)

# Everything the install rules take, so that packaging needs only this target
# built (scripts/package), not the tests and benchmarks.
add_custom_target(vantorq_installables)
add_dependencies(vantorq_installables vantorq-cli vantorq-server)
if(VANTORQ_GUI)
  add_dependencies(vantorq_installables vantorq)
endif()

# No build run path for what is installed (see the modules in Options.cmake).
set_target_properties(vantorq-cli vantorq-server PROPERTIES SKIP_BUILD_RPATH ON)
if(VANTORQ_GUI)
  set_target_properties(vantorq PROPERTIES SKIP_BUILD_RPATH ON)
endif()

install(TARGETS vantorq-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT desktop)
if(WIN32 OR APPLE)
  install(FILES ${VANTORQ_ASSET_FILES} DESTINATION ${CMAKE_INSTALL_BINDIR}/assets COMPONENT desktop)
else()
  install(FILES ${PROJECT_SOURCE_DIR}/assets/logo.png ${PROJECT_SOURCE_DIR}/assets/logo_96.png
    DESTINATION ${VANTORQ_ASSETS_INSTALL_DIR} COMPONENT desktop)
endif()

if(VANTORQ_GUI)
  install(TARGETS vantorq RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT desktop)
  if(UNIX AND NOT APPLE)
    install(FILES ${VANTORQ_PACKAGING}/linux/vantorq.desktop
      DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT desktop)
    install(DIRECTORY ${PROJECT_SOURCE_DIR}/assets/icons/hicolor
      DESTINATION ${CMAKE_INSTALL_DATADIR}/icons COMPONENT desktop)
    configure_file(${VANTORQ_PACKAGING}/linux/app.vantorq.vantorq.metainfo.xml.in
      ${PROJECT_BINARY_DIR}/packaging/app.vantorq.vantorq.metainfo.xml @ONLY)
    install(FILES ${PROJECT_BINARY_DIR}/packaging/app.vantorq.vantorq.metainfo.xml
      DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT desktop)
  endif()
endif()

install(TARGETS vantorq-server RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT server)
if(UNIX AND NOT APPLE)
  install(FILES ${PROJECT_SOURCE_DIR}/deploy/vantorq-server.service
    DESTINATION lib/systemd/system COMPONENT server)
endif()

execute_process(COMMAND date -u -d "${VANTORQ_RELEASE_DATE} 12:00" +%s
  OUTPUT_VARIABLE VANTORQ_RELEASE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE)

# Manual pages, made at build time from each program's --help by help2man, so
# the help text stays their one source.
find_program(VANTORQ_HELP2MAN help2man)
find_program(VANTORQ_GZIP gzip)
function(vantorq_manpage target component summary)
  if(NOT VANTORQ_HELP2MAN OR NOT VANTORQ_GZIP)
    return()
  endif()
  set(page ${PROJECT_BINARY_DIR}/man/${target}.1)
  add_custom_command(OUTPUT ${page}.gz
    COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${VANTORQ_RELEASE_EPOCH}
      ${VANTORQ_HELP2MAN} --no-info --section=1 --version-string=${PROJECT_VERSION}
      --name=${summary} --output=${page} $<TARGET_FILE:${target}>
    COMMAND ${VANTORQ_GZIP} -9nf ${page}
    DEPENDS ${target}
    COMMENT "Manual page of ${target}"
    VERBATIM)
  add_custom_target(${target}_manpage ALL DEPENDS ${page}.gz)
  add_dependencies(vantorq_installables ${target}_manpage)
  install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${component})
endfunction()
if(NOT VANTORQ_HELP2MAN)
  message(STATUS "help2man not found: no manual pages")
endif()
if(VANTORQ_GUI)
  vantorq_manpage(vantorq desktop "desktop training companion for a one-year strength programme")
endif()
vantorq_manpage(vantorq-cli desktop "command-line access to the Vantorq training plan, log and backups")
vantorq_manpage(vantorq-server server "cloud backup server for Vantorq")

# What Debian asks of every package: the copyright file and, for a package
# without a Debian revision, changelog.gz in share/doc/PACKAGE.
if(UNIX AND NOT APPLE)
  execute_process(COMMAND date -u -R -d "${VANTORQ_RELEASE_DATE} 12:00"
    OUTPUT_VARIABLE VANTORQ_RELEASE_DATE_RFC OUTPUT_STRIP_TRAILING_WHITESPACE)
  configure_file(${VANTORQ_PACKAGING}/debian/changelog.in ${PROJECT_BINARY_DIR}/packaging/changelog @ONLY)
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/packaging/changelog.gz
    COMMAND ${VANTORQ_GZIP} -9nkf ${PROJECT_BINARY_DIR}/packaging/changelog
    DEPENDS ${PROJECT_BINARY_DIR}/packaging/changelog VERBATIM)
  add_custom_target(vantorq_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/packaging/changelog.gz)
  add_dependencies(vantorq_installables vantorq_changelog)
  foreach(pair "desktop;vantorq" "server;vantorq-server")
    list(GET pair 0 component)
    list(GET pair 1 package)
    install(FILES ${VANTORQ_PACKAGING}/debian/copyright ${PROJECT_BINARY_DIR}/packaging/changelog.gz
      DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
  endforeach()
endif()
