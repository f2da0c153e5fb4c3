# cmake -DBUILD_DIR=... -DSTAGE=... -DWITH_PROGRAM=0|1 -P check_install_tree.cmake
cmake_minimum_required(VERSION 3.25)

set(failures "")
# expect("what went wrong" <if() condition...>)
macro(expect message)
  if(NOT (${ARGN}))
    list(APPEND failures "${message}")
  endif()
endmacro()

file(REMOVE_RECURSE ${STAGE})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${STAGE}
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${rc}")
endif()
set(share ${STAGE}/share)

# One desktop entry; its Exec and Icon must resolve inside the installed tree.
file(GLOB entries ${share}/applications/*.desktop)
list(LENGTH entries n)
if(NOT n EQUAL 1)
  message(FATAL_ERROR "expected one desktop entry, found: ${entries}")
endif()
get_filename_component(desktop_id ${entries} NAME)
file(STRINGS ${entries} exec_line REGEX "^Exec=")
file(STRINGS ${entries} icon_line REGEX "^Icon=")
string(REGEX REPLACE "^Exec=([^ ]+).*" "\\1" exec "${exec_line}")
string(REGEX REPLACE "^Icon=" "" icon "${icon_line}")
expect("Exec should name the program on the PATH, not ${exec}" NOT exec MATCHES /)
if(WITH_PROGRAM)
  expect("Exec=${exec} is not installed in bin/" EXISTS ${STAGE}/bin/${exec})
endif()

# The icon: scalable, and every PNG size in a directory that matches the
# width and height its header declares.
expect("no scalable icon ${icon}.svg"
       EXISTS ${share}/icons/hicolor/scalable/apps/${icon}.svg)
foreach(size 16 32 48 64 128 256)
  set(png ${share}/icons/hicolor/${size}x${size}/apps/${icon}.png)
  if(NOT EXISTS ${png})
    list(APPEND failures "no ${size}x${size} icon ${icon}.png")
    continue()
  endif()
  file(READ ${png} magic LIMIT 8 HEX)
  file(READ ${png} ihdr OFFSET 16 LIMIT 8 HEX)
  string(SUBSTRING "${ihdr}" 0 8 w)
  string(SUBSTRING "${ihdr}" 8 8 h)
  math(EXPR w "0x${w}")
  math(EXPR h "0x${h}")
  expect("${size}x${size} icon is not a PNG" magic STREQUAL 89504e470d0a1a0a)
  expect("${size}x${size} icon is ${w}x${h}" w EQUAL ${size} AND h EQUAL ${size})
endforeach()

# The metainfo is named after its component id and launches the entry above.
file(GLOB metainfos ${share}/metainfo/*.metainfo.xml)
list(LENGTH metainfos n)
if(NOT n EQUAL 1)
  message(FATAL_ERROR "expected one metainfo file, found: ${metainfos}")
endif()
file(READ ${metainfos} xml)
string(REGEX MATCH "<id>([^<]*)</id>" _ "${xml}")
set(component_id "${CMAKE_MATCH_1}")
string(REGEX MATCH "<launchable type=\"desktop-id\">([^<]*)</launchable>" _ "${xml}")
set(launchable "${CMAKE_MATCH_1}")
get_filename_component(metainfo_name ${metainfos} NAME)
expect("metainfo file ${metainfo_name} does not match its id ${component_id}"
       metainfo_name STREQUAL ${component_id}.metainfo.xml)
expect("metainfo launches '${launchable}' but the entry is ${desktop_id}"
       launchable STREQUAL desktop_id)

# The man page is installed compressed.
set(man ${share}/man/man1/tresoria.1.gz)
if(EXISTS ${man})
  file(READ ${man} magic LIMIT 2 HEX)
  expect("tresoria.1.gz is not gzip data" magic STREQUAL 1f8b)
else()
  list(APPEND failures "no man page at share/man/man1/tresoria.1.gz")
endif()

if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "install tree:\n  ${text}")
endif()
message(STATUS "install tree: desktop entry, metainfo, icons and man page agree")
