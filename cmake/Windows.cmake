# The Windows build: the store with its Win32 platform layer and its tests,
# the Win32 program and its screen tests, against
# libsodium and GoogleTest from the cache that scripts/setup-windows.sh fills.
set(ENV{PKG_CONFIG_LIBDIR} "${TRESORIA_MINGW_PREFIX}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
find_package(PkgConfig REQUIRED)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
# A static libsodium: its headers must not ask for DLL imports.
set_property(TARGET PkgConfig::SODIUM APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS SODIUM_STATIC)
find_package(GTest REQUIRED CONFIG)

# Unicode Win32 calls only, and no min/max macros.
add_compile_definitions(UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN _WIN32_WINNT=0x0601)

# The store with its Win32 platform layer, the shell's handler runner and
# the screens' logic, as on Linux; the Qt parts stay out.
add_subdirectory(src/store)
add_subdirectory(src/shell)
add_subdirectory(src/screens)

enable_testing()
include(GoogleTest)
add_executable(win32_platform_tests
  tests/store/platform/win32_env_test.cc
  tests/store/platform/win32_error_test.cc
  tests/store/platform/win32_regional_test.cc)
target_include_directories(win32_platform_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(win32_platform_tests PRIVATE tresoria_store GTest::gtest
                                                   GTest::gtest_main)
# Listed when ctest starts rather than after the build, so building needs no Wine.
gtest_discover_tests(win32_platform_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
                     PROPERTIES ENVIRONMENT "TZ=UTC")

include(${CMAKE_CURRENT_LIST_DIR}/WindowsFront.cmake)
