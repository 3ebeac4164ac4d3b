# The rooms of src/ and what each may include, checked over the includes
# of src/:
#   cmake -DSOURCE_DIR=<project> -P cmake/check_layers.cmake
# A room includes only from itself and the rooms listed for it here; the
# list is the order of src/README.md. The core (every room but platform
# and net) reaches the operating system through platform/platform.h only:
# no C or system header, no OS folder, no platform #if.
cmake_policy(SET CMP0057 NEW)
set(may_platform)
set(may_net platform)
set(may_civ platform)
set(may_output platform net civ)
set(may_report platform civ output)
set(may_heard platform civ output)
set(may_page platform net civ output heard)
set(may_monitor platform civ output report)
set(may_dashboard platform net civ output heard page)
set(may_app platform net civ output report heard page monitor dashboard)
set(rooms platform net civ output report heard page monitor dashboard app)
# Rooms that speak to the system or to a library's C interface (the
# broker's client, the HTTP server) and so may include system headers.
set(system_rooms platform net)

set(broken "")
foreach(room ${rooms})
  file(GLOB_RECURSE files "${SOURCE_DIR}/src/${room}/*.h" "${SOURCE_DIR}/src/${room}/*.cpp")
  foreach(file ${files})
    file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*(include|if)")
    file(RELATIVE_PATH name "${SOURCE_DIR}" "${file}")
    foreach(line ${lines})
      if(line MATCHES "#[ \t]*include[ \t]*\"([a-z_]+)/")
        set(target ${CMAKE_MATCH_1})
        if(NOT target STREQUAL room AND NOT target IN_LIST may_${room})
          string(APPEND broken "  ${name}: ${line} (${room} may include ${room} ${may_${room}})\n")
        endif()
      endif()
      if(NOT room IN_LIST system_rooms)
        # A C or system header (<unistd.h>, <windows.h>), an operating
        # system's own platform code, or a platform #if.
        if(line MATCHES "#[ \t]*include[ \t]*<[^>]*\\.h>"
           OR line MATCHES "#[ \t]*include[ \t]*\"platform/(linux|win32)/"
           OR line MATCHES "#[ \t]*if.*(_WIN32|_WIN64|__unix__|__linux__|__APPLE__|_MSC_VER|__MINGW)")
          string(APPEND broken "  ${name}: ${line}\n")
        endif()
      endif()
    endforeach()
  endforeach()
endforeach()

# Every folder of src/ is a room of this list: a new one is placed in the
# order before it holds code.
file(GLOB entries RELATIVE "${SOURCE_DIR}/src" "${SOURCE_DIR}/src/*")
foreach(entry ${entries})
  if(IS_DIRECTORY "${SOURCE_DIR}/src/${entry}" AND NOT entry IN_LIST rooms)
    string(APPEND broken "  src/${entry}/: a folder that is no room of cmake/check_layers.cmake\n")
  endif()
endforeach()

if(broken)
  message(FATAL_ERROR "across the rooms of src/ (src/README.md):\n${broken}")
endif()
