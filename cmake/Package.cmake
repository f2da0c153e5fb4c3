# `cpack` in a configured build tree makes the Debian package
# (tresoria_1.0_amd64.deb); `make package` at the top does the whole run.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tresoria)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Ambervane Corporation")
set(CPACK_PACKAGE_CONTACT "Ambervane Corporation <tresoria@ambervane.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "keeps chosen files hidden and scrambled behind an access code")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The libraries come from dpkg-shlibdeps; the fonts the screens are drawn in
# are not linked, so they are named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-liberation")
# The summary above is the synopsis line; this is the text below it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Tresoria keeps the files you choose in a vault. A file in the vault stays
where it is, under its own name, but its bytes are scrambled and it is
marked hidden and read-only; taking it out of the vault restores it exactly.
The vault is guarded by an 8-digit access code entered on an on-screen
keypad, and every wrong entry is recorded.
.
The scrambling is not encryption: it keeps a file's contents from a casual
look, not from someone who sets out to read them.")

# Debian wants its copyright file and a compressed changelog in the package's
# doc directory.
set(TRESORIA_CHANGELOG_GZ ${PROJECT_BINARY_DIR}/changelog.gz)
add_custom_command(
  OUTPUT ${TRESORIA_CHANGELOG_GZ}
  COMMAND gzip -9 -n -c ${PROJECT_SOURCE_DIR}/data/debian/changelog > ${TRESORIA_CHANGELOG_GZ}
  DEPENDS ${PROJECT_SOURCE_DIR}/data/debian/changelog
  VERBATIM)
add_custom_target(tresoria_changelog ALL DEPENDS ${TRESORIA_CHANGELOG_GZ})
install(FILES ${PROJECT_SOURCE_DIR}/data/debian/copyright ${TRESORIA_CHANGELOG_GZ}
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

include(CPack)
