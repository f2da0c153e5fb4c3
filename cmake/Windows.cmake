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
add_subdirectory(tests/store)

include(${CMAKE_CURRENT_LIST_DIR}/WindowsFront.cmake)
