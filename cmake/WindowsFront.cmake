# The Windows program, tresoria.exe: the Win32 shell and screens over the
# shared screen logic, their layout written at build time from the Qt
# Designer files; its screen tests under Wine on Xvfb; the installer.
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(SRC ${PROJECT_SOURCE_DIR}/src)
set(GEN_DIR ${CMAKE_BINARY_DIR}/generated)
set(DESIGN_UIS ${SRC}/screens/qt/tform1.ui ${SRC}/screens/qt/tform2.ui ${SRC}/screens/qt/tform3.ui
               ${SRC}/screens/qt/tform4.ui ${SRC}/screens/qt/tform5.ui ${SRC}/screens/qt/tform6.ui
               ${SRC}/screens/qt/tform7.ui ${SRC}/screens/qt/tform8.ui)
add_custom_command(
  OUTPUT ${GEN_DIR}/design_tables.cc
  COMMAND ${CMAKE_COMMAND} -E make_directory ${GEN_DIR}
  COMMAND Python3::Interpreter ${SRC}/screens/win32/design_tables.py ${GEN_DIR}/design_tables.cc
          ${DESIGN_UIS}
  DEPENDS ${SRC}/screens/win32/design_tables.py ${DESIGN_UIS}
  COMMENT "Writing the screens' design tables")
add_library(tresoria_design STATIC ${GEN_DIR}/design_tables.cc ${SRC}/screens/win32/design_table.cc
                                   ${SRC}/screens/win32/design_table.h)
target_include_directories(tresoria_design PUBLIC ${SRC})

add_library(tresoria_shell_win32 STATIC ${SRC}/shell/win32/win32_boxes.cc
                                        ${SRC}/shell/win32/win32_boxes.h)
target_link_libraries(tresoria_shell_win32 PUBLIC tresoria_shell user32)

add_library(tresoria_screens_win32 STATIC
  ${SRC}/screens/win32/accessible.cc
  ${SRC}/screens/win32/batch_box.cc
  ${SRC}/screens/win32/batch_progress.cc
  ${SRC}/screens/win32/cancel_box.cc
  ${SRC}/screens/win32/context_menu.cc
  ${SRC}/screens/win32/fonts.cc
  ${SRC}/screens/win32/form_events.cc
  ${SRC}/screens/win32/form_window.cc
  ${SRC}/screens/win32/open_file_dialog.cc
  ${SRC}/screens/win32/progress_box.cc
  ${SRC}/screens/win32/screens.cc
  ${SRC}/screens/win32/sealing_forms.cc
  ${SRC}/screens/win32/vault_files_form.cc
  ${SRC}/screens/win32/secret_box.cc
  ${SRC}/screens/win32/store_wait.cc
  ${SRC}/screens/win32/tform1.cc
  ${SRC}/screens/win32/tform3.cc
  ${SRC}/screens/win32/tform3_batch.cc)
target_link_libraries(tresoria_screens_win32 PUBLIC tresoria_screen_logic tresoria_shell_win32
                      tresoria_design comctl32 comdlg32 gdi32 ole32 oleacc shell32)

# The icon from the same images as the Linux desktop's.
set(ICON_PNGS
  ${PROJECT_SOURCE_DIR}/data/icons/hicolor/16x16/apps/com.ambervane.tresoria.png
  ${PROJECT_SOURCE_DIR}/data/icons/hicolor/32x32/apps/com.ambervane.tresoria.png
  ${PROJECT_SOURCE_DIR}/data/icons/hicolor/48x48/apps/com.ambervane.tresoria.png
  ${PROJECT_SOURCE_DIR}/data/icons/hicolor/256x256/apps/com.ambervane.tresoria.png)
add_custom_command(
  OUTPUT ${GEN_DIR}/tresoria.ico
  COMMAND ${CMAKE_COMMAND} -E make_directory ${GEN_DIR}
  COMMAND Python3::Interpreter ${SRC}/app/win32/make_icon.py ${GEN_DIR}/tresoria.ico ${ICON_PNGS}
  DEPENDS ${SRC}/app/win32/make_icon.py ${ICON_PNGS})
set_source_files_properties(${SRC}/app/win32/tresoria.rc PROPERTIES OBJECT_DEPENDS
  "${GEN_DIR}/tresoria.ico;${SRC}/app/win32/tresoria.manifest")

add_library(tresoria_app_win32 STATIC ${SRC}/app/win32_program.cc ${SRC}/app/win32_program.h
                                      ${SRC}/app/win32_store.cc ${SRC}/app/win32_store.h)
target_link_libraries(tresoria_app_win32 PUBLIC tresoria_screens_win32 shell32)

# The program, and the same program as the screen tests run it under Wine:
# with the stand-in for the mark's named stream, which Wine lacks.
foreach(program tresoria tresoria_wine)
  if(program STREQUAL tresoria)
    set(main ${SRC}/app/win32_main.cc)
  else()
    set(main ${PROJECT_SOURCE_DIR}/tests/screens/win32/wine_main.cc)
  endif()
  add_executable(${program} WIN32 ${main} ${SRC}/app/win32/tresoria.rc)
  target_include_directories(${program} PRIVATE ${GEN_DIR} ${SRC}/app/win32
                                                ${PROJECT_SOURCE_DIR}/tests)
  target_link_options(${program} PRIVATE -municode)
  target_link_libraries(${program} PRIVATE tresoria_app_win32)
endforeach()

# A screen window in-process, as a monitor of another scale changes it.
add_executable(form_window_tests ${PROJECT_SOURCE_DIR}/tests/screens/win32/form_window_test.cc)
target_link_libraries(form_window_tests PRIVATE tresoria_screens_win32 GTest::gtest
                      GTest::gtest_main)
# Its windows need the display, up from display_up to display_down.
gtest_discover_tests(form_window_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                     NO_PRETTY_VALUES TEST_PREFIX "win32_screen."
                     PROPERTIES FIXTURES_REQUIRED wine_display)

# The real screens in-process, their memory scanned after each step.
add_executable(win32_memory_scan_tests ${PROJECT_SOURCE_DIR}/tests/screens/win32/memory_scan_test.cc
                                       ${PROJECT_SOURCE_DIR}/tests/support/memory_scan.cc)
target_include_directories(win32_memory_scan_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(win32_memory_scan_tests PRIVATE tresoria_screens_win32 GTest::gtest
                      GTest::gtest_main)
gtest_discover_tests(win32_memory_scan_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                     TEST_PREFIX "win32_screen."
                     PROPERTIES FIXTURES_REQUIRED wine_display RESOURCE_LOCK wine_display)

# The screen tests: the real program under Wine on Xvfb, driven with xdotool
# and read back with a small helper of our own.
add_executable(read_control ${PROJECT_SOURCE_DIR}/tests/screens/win32/read_control.cc)
target_link_libraries(read_control PRIVATE tresoria_design tresoria_store ole32 oleacc oleaut32 uuid)

set(SCREEN_DRIVER ${PROJECT_SOURCE_DIR}/tests/screens/win32/screen_test.py)
set(SCREEN_DISPLAY ${PROJECT_SOURCE_DIR}/tests/screens/win32/wine_screen.py)
add_test(NAME win32_screen.display_up COMMAND Python3::Interpreter ${SCREEN_DISPLAY} up)
add_test(NAME win32_screen.display_down COMMAND Python3::Interpreter ${SCREEN_DISPLAY} down)
set_tests_properties(win32_screen.display_up PROPERTIES FIXTURES_SETUP wine_display)
set_tests_properties(win32_screen.display_down PROPERTIES FIXTURES_CLEANUP wine_display)
foreach(case layout first_run wrong_entry set_code add_remove not_found locked_again about_help
             browse progress layout_200 accessible_names takeover store_wait refused_start
             list_bytes sealing_menus sealing_on one_key files_in_vault hand_off batch_drop
             batch_cancel batch_keys)
  add_test(NAME win32_screen.${case}
           COMMAND Python3::Interpreter ${SCREEN_DRIVER} ${case} $<TARGET_FILE:tresoria_wine>
                   $<TARGET_FILE:read_control> ${DESIGN_UIS})
  # One display and one Wine desktop: the screen tests take turns.
  set_tests_properties(win32_screen.${case} PROPERTIES RESOURCE_LOCK wine_display TIMEOUT 120
                       SKIP_RETURN_CODE 77 FIXTURES_REQUIRED wine_display)
endforeach()
# Two hundred files added and taken out one sync at a time under Wine.
set_tests_properties(win32_screen.batch_drop PROPERTIES TIMEOUT 600)

include(${CMAKE_CURRENT_LIST_DIR}/WindowsInstaller.cmake)

# The Windows figures under Wine (`make bench-windows`, bench/windows_bench.sh).
add_executable(win32_bench ${PROJECT_SOURCE_DIR}/bench/win32_bench.cc ${SRC}/app/win32/tresoria.rc)
target_include_directories(win32_bench PRIVATE ${GEN_DIR} ${SRC}/app/win32)
target_link_options(win32_bench PRIVATE -municode)
target_link_libraries(win32_bench PRIVATE tresoria_app_win32)
