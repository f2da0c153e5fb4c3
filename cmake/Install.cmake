# Where `cmake --install` puts the program and its desktop integration.
include(GNUInstallDirs)

# The reverse-DNS id names the desktop entry, the metainfo and the icon alike,
# so desktops can tie the running window to all three.
set(TRESORIA_APP_ID com.ambervane.tresoria)
set(TRESORIA_DATA ${PROJECT_SOURCE_DIR}/data)
set(TRESORIA_ICON_SIZES 16 32 48 64 128 256)

# The program lives in src/app/ and may not be part of every tree yet.
if(TARGET tresoria)
  install(TARGETS tresoria RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

install(FILES ${TRESORIA_DATA}/${TRESORIA_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${TRESORIA_DATA}/${TRESORIA_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${TRESORIA_DATA}/icons/${TRESORIA_APP_ID}.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(size IN LISTS TRESORIA_ICON_SIZES)
  set(dir icons/hicolor/${size}x${size}/apps)
  install(FILES ${TRESORIA_DATA}/${dir}/${TRESORIA_APP_ID}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/${dir})
endforeach()

# Man pages are shipped compressed; -n keeps the archive free of a timestamp
# so that two builds of the same source give the same bytes.
set(TRESORIA_MAN_GZ ${PROJECT_BINARY_DIR}/tresoria.1.gz)
add_custom_command(
  OUTPUT ${TRESORIA_MAN_GZ}
  COMMAND gzip -9 -n -c ${TRESORIA_DATA}/tresoria.1 > ${TRESORIA_MAN_GZ}
  DEPENDS ${TRESORIA_DATA}/tresoria.1
  VERBATIM)
add_custom_target(tresoria_man ALL DEPENDS ${TRESORIA_MAN_GZ})
install(FILES ${TRESORIA_MAN_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
