# What `cmake --install` installs and what `--target package` packs: a .deb
# on Linux, a .zip for Windows.
include(GNUInstallDirs)

# The version the banner shows is the package's: one source, the program's.
file(STRINGS ${PROJECT_SOURCE_DIR}/src/monitor/messages.h version_line REGEX "define MONITOR_VERSION")
string(REGEX REPLACE ".*\"(.*)\".*" "\\1" IC9100_PACKAGE_VERSION "${version_line}")
set(IC9100_MAINTAINER "The ic9100-monitor developers <ic9100-monitor@example.org>"
    CACHE STRING "The Maintainer field of the Debian package")

# Installed directories read and searched by all, whatever the umask.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

if(WIN32)
  # Everything in one folder: the operators' guides as Notepad reads them
  # (CR LF, and a byte order mark, without which Notepad on older Windows
  # takes UTF-8 for the local code page), the launcher as cmd reads it.
  install(TARGETS ic9100-monitor RUNTIME DESTINATION .)
  set(texts "")
  # Each: the file, its name in the zip, whether it gets a byte order mark.
  set(pairs "docs/windows/README.txt|README.txt|ON" "docs/windows/README.ja.txt|README.ja.txt|ON"
            "LICENSE|LICENSE.txt|OFF" "docs/windows/start-with-log.bat|start-with-log.bat|OFF")
  if(IC9100_HAS_MQTT)
    # The .exe carries Mosquitto's client library and OpenSSL: their
    # licences ask for their notices and terms beside the program.
    list(APPEND pairs "${IC9100_MINGW_LIBS_FOUND}/licences/mosquitto.txt|LICENSE-mosquitto.txt|OFF"
                      "${IC9100_MINGW_LIBS_FOUND}/licences/openssl.txt|LICENSE-OpenSSL.txt|OFF")
  endif()
  foreach(pair ${pairs})
    string(REPLACE "|" ";" pair "${pair}")
    list(GET pair 0 in)
    list(GET pair 1 out)
    list(GET pair 2 bom)
    cmake_path(ABSOLUTE_PATH in BASE_DIRECTORY ${PROJECT_SOURCE_DIR})
    add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/${out}
      COMMAND ${CMAKE_COMMAND} -DIN=${in} -DOUT=${CMAKE_BINARY_DIR}/${out} -DBOM=${bom}
              -P ${PROJECT_SOURCE_DIR}/cmake/crlf.cmake
      DEPENDS ${in} ${PROJECT_SOURCE_DIR}/cmake/crlf.cmake)
    list(APPEND texts ${CMAKE_BINARY_DIR}/${out})
  endforeach()
  add_custom_target(windows_texts ALL DEPENDS ${texts})
  install(FILES ${texts} DESTINATION .)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME windows-x64)
else()
  install(TARGETS ic9100-monitor radio-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # Debian wants man pages and the changelog compressed, and without a
  # time stamp inside (-n) so that every build gives the same bytes.
  find_program(GZIP gzip REQUIRED)
  set(compressed "")
  foreach(file docs/man/ic9100-monitor.1 docs/man/radio-sim.1 packaging/changelog docs/operator-guide.md
               docs/operator-guide.ja.md docs/station-guide.md docs/formats.md)
    get_filename_component(name ${file} NAME)
    add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/gz/${name}.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/gz
      COMMAND ${GZIP} -9n -c ${PROJECT_SOURCE_DIR}/${file} > ${CMAKE_BINARY_DIR}/gz/${name}.gz
      DEPENDS ${PROJECT_SOURCE_DIR}/${file})
    list(APPEND compressed ${CMAKE_BINARY_DIR}/gz/${name}.gz)
  endforeach()
  add_custom_target(compressed_docs ALL DEPENDS ${compressed})
  install(FILES ${CMAKE_BINARY_DIR}/gz/ic9100-monitor.1.gz ${CMAKE_BINARY_DIR}/gz/radio-sim.1.gz
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  # The service, one instance per radio, enabled by the operator only.
  install(FILES packaging/ic9100-monitor@.service DESTINATION lib/systemd/system)
  # Its records rotated by logrotate, which reads its configuration from
  # /etc; a file there is the operator's to change, which dpkg keeps.
  install(FILES packaging/ic9100-monitor.logrotate DESTINATION /etc/logrotate.d RENAME ic9100-monitor)
  file(WRITE ${CMAKE_BINARY_DIR}/conffiles "/etc/logrotate.d/ic9100-monitor\n")
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/conffiles)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  set(doc ${CMAKE_INSTALL_DATAROOTDIR}/doc/ic9100-monitor)
  # The guides and the formats beside the man pages, which name them.
  install(FILES packaging/copyright ${CMAKE_BINARY_DIR}/gz/changelog.gz ${CMAKE_BINARY_DIR}/gz/operator-guide.md.gz
          ${CMAKE_BINARY_DIR}/gz/operator-guide.ja.md.gz ${CMAKE_BINARY_DIR}/gz/station-guide.md.gz
          ${CMAKE_BINARY_DIR}/gz/formats.md.gz DESTINATION ${doc})
  # The drop-in that adds the last-heard page to the service, and a
  # dashboard's unit, for the operator to copy and fill in.
  install(FILES packaging/ic9100-monitor-web.conf packaging/ic9100-dashboard.service DESTINATION ${doc}/examples)

  set(CPACK_GENERATOR DEB)
  if(CMAKE_CROSSCOMPILING AND IC9100_DEB_ARCH)
    # For the Pi: the package's architecture, and the libraries
    # dpkg-shlibdeps looks up are that architecture's multiarch ones.
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${IC9100_DEB_ARCH})
    file(WRITE ${CMAKE_BINARY_DIR}/cpack-host-arch.cmake "set(ENV{DEB_HOST_ARCH} ${IC9100_DEB_ARCH})\n")
    set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/cpack-host-arch.cmake)
  endif()
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${IC9100_MAINTAINER}")
  set(CPACK_DEBIAN_PACKAGE_SECTION hamradio)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # The summary, then the long description; CPack indents its lines.
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "shows the D-STAR reports of an ICOM IC-9100
ic9100-monitor reads the reports an ICOM IC-9100 sends over its CI-V
serial line and shows every D-STAR transmission the radio receives as
plain text: the call signs, then the short text message.
.
radio-sim, a simulated IC-9100 on a pseudo-terminal, is included for
trying the monitor without a radio.")
endif()

set(CPACK_PACKAGE_NAME ic9100-monitor)
set(CPACK_PACKAGE_VERSION ${IC9100_PACKAGE_VERSION})
set(CPACK_PACKAGE_VENDOR "The ic9100-monitor developers")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_GENERATOR "")
include(CPack)
