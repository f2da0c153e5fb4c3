# The installer, tresoria-setup-<version>.exe in the build folder, made with
# Debian's NSIS; `make package-windows` builds it in build-windows-package/,
# and the Windows test build in build-windows/, whose round-trip test installs
# and uninstalls it under Wine.
find_program(MAKENSIS makensis)
if(NOT MAKENSIS)
  message(STATUS "makensis not found: no Windows installer (scripts/setup-windows.sh installs nsis)")
  return()
endif()

set(SETUP_EXE ${CMAKE_BINARY_DIR}/tresoria-setup-${PROJECT_VERSION}.exe)
set(NSIS_SCRIPT ${PROJECT_SOURCE_DIR}/data/windows/tresoria.nsi)
add_custom_command(
  OUTPUT ${SETUP_EXE}
  COMMAND ${MAKENSIS} -V2 -DEXE=$<TARGET_FILE:tresoria> -DICON=${GEN_DIR}/tresoria.ico
          -DVERSION=${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR} -DOUTFILE=${SETUP_EXE}
          ${NSIS_SCRIPT}
  DEPENDS tresoria ${NSIS_SCRIPT} ${GEN_DIR}/tresoria.ico
  COMMENT "Building the installer with NSIS")
add_custom_target(installer ALL DEPENDS ${SETUP_EXE})

add_test(NAME win32_installer.round_trip
         COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/tests/install/windows_installer_test.py
                 ${SETUP_EXE} $<TARGET_FILE:read_control>)
set_tests_properties(win32_installer.round_trip PROPERTIES RESOURCE_LOCK wine_display TIMEOUT 180
                                        SKIP_RETURN_CODE 77 FIXTURES_REQUIRED wine_display)
