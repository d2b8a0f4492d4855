# Packages made by CPack from the install rules (cmake/Install.cmake):
#   Linux:   vantorq_VERSION_ARCH.deb, vantorq-server_VERSION_ARCH.deb (DEB) and
#            vantorq-VERSION-Linux.tar.gz (TGZ, the whole tree, relocatable)
#   Windows: vantorq-VERSION-Windows.exe (NSIS)
#   macOS:   vantorq-VERSION-macOS.zip (ZIP)
# The archive names end the way the update check expects for each platform
# (ASSETS in src/vantorq/net/updates.cpp; test_release_names holds them together).
if(WIN32)
  set(CPACK_GENERATOR NSIS)
elseif(APPLE)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR DEB TGZ)
endif()

set(CPACK_PACKAGE_NAME vantorq)
set(CPACK_PACKAGE_VENDOR "Vantorq developers")
set(CPACK_PACKAGE_CONTACT "${VANTORQ_MAINTAINER}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_HOMEPAGE_URL "https://github.com/quillfen/vantorq")
set(CPACK_PACKAGE_FILE_NAME ${VANTORQ_PACKAGE_FILE_NAME})  # cmake/Options.cmake
set(CPACK_STRIP_FILES ON)
# No CPACK_PACKAGE_DESCRIPTION_SUMMARY: CPack would put it before each
# component description, whose first line already is the synopsis.

set(CPACK_COMPONENTS_ALL desktop server)
set(CPACK_COMPONENT_DESKTOP_DISPLAY_NAME "Vantorq")
set(CPACK_COMPONENT_DESKTOP_DESCRIPTION
"training companion for a one-year strength programme
Vantorq plans a one-year strength, mass and power programme built on the
conjugate method: a baseline test week, four 12-week cycles and a transition,
three training days a week, sets and reps from Prilepin's chart and every set
pre-filled from the exercise's training max.
.
It logs every set, bodyweight and body-fat reading, derives rep maxes,
estimated one-rep maxes, records and jump levels, charts them, exports the
year as a spreadsheet workbook and backs the data up to a cloud account.
.
This package holds the desktop program (vantorq) and the command-line tool
(vantorq-cli).")
set(CPACK_COMPONENT_SERVER_DISPLAY_NAME "Vantorq server")
set(CPACK_COMPONENT_SERVER_DESCRIPTION
"cloud backup server for Vantorq
The server that Vantorq's cloud backup talks to: accounts, sign-in and the
merge of several devices' changes. It runs as a systemd service under its own
system account.")

# Debian: one package per component, dependencies from dpkg-shlibdeps.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SOURCE vantorq)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_DESKTOP_PACKAGE_NAME vantorq)
set(CPACK_DEBIAN_DESKTOP_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_SERVER_PACKAGE_NAME vantorq-server)
set(CPACK_DEBIAN_SERVER_PACKAGE_SECTION net)
set(CPACK_DEBIAN_SERVER_PACKAGE_DEPENDS adduser)
if(UNIX AND NOT APPLE)
  set(scripts)
  foreach(script postinst prerm postrm)
    configure_file(${VANTORQ_PACKAGING}/debian/server/${script}.in
      ${PROJECT_BINARY_DIR}/packaging/server/${script} @ONLY
      FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    list(APPEND scripts ${PROJECT_BINARY_DIR}/packaging/server/${script})
  endforeach()
  set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_EXTRA ${scripts})
endif()

# Windows installer.
set(CPACK_NSIS_DISPLAY_NAME "Vantorq")
set(CPACK_NSIS_PACKAGE_NAME "Vantorq")
set(CPACK_PACKAGE_EXECUTABLES vantorq "Vantorq")

include(CPack)
