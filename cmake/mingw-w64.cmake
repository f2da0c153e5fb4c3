# Cross-compiles for 64-bit Windows with Debian's mingw-w64 and runs the
# resulting programs (tests, test discovery) under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

# The posix flavour: the win32 one has no std::thread or std::mutex.
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

# Static, so a test runs without mingw's DLLs on Wine's path.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Where scripts/setup-windows.sh puts libsodium and GoogleTest.
if(DEFINED ENV{TRESORIA_CACHE})
  set(TRESORIA_MINGW_PREFIX "$ENV{TRESORIA_CACHE}/mingw")
else()
  set(TRESORIA_MINGW_PREFIX "$ENV{HOME}/.cache/tresoria/mingw")
endif()

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${TRESORIA_MINGW_PREFIX})
set(CMAKE_PREFIX_PATH ${TRESORIA_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh)
