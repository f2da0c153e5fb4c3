#ifndef TRESORIA_TESTS_SUPPORT_TEST_ENV_H_
#define TRESORIA_TESTS_SUPPORT_TEST_ENV_H_

#include "store/platform/env.h"

#ifdef _WIN32
#include <windows.h>

#include <memory>

#include "store/platform/win32/win32_env.h"
#include "support/win32_id_marks.h"
#endif

namespace tresoria::testing {

#ifdef _WIN32
// Whether this Windows program runs under Wine (whose ntdll says so).
inline bool UnderWine() {
  return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

// MoveFileExW as Windows has it: a read-only target is refused. Wine replaces
// it, so without this a layer that forgot the attribute would pass there.
inline int WindowsMove(const wchar_t* from, const wchar_t* to, unsigned long flags) {
  DWORD attrs = GetFileAttributesW(to);
  if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_READONLY)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  return MoveFileExW(from, to, flags);
}
#else
inline bool UnderWine() { return false; }
#endif

// The platform layer the store's tests run on: the program's own, except
// under Wine, where the mark's stream does not follow a rename and a rename
// over a read-only file is let through. There the Win32 layer runs with the
// IdMarks stand-in for the stream and the strict rename above, so the store
// sees the rules of Windows; the stream itself needs a run on real Windows.
inline Env* TestEnv() {
#ifdef _WIN32
  if (UnderWine()) {
    static Win32Env env(std::make_unique<IdMarks>(), &WindowsMove);
    return &env;
  }
#endif
  return Env::Default();
}

}  // namespace tresoria::testing

#endif  // TRESORIA_TESTS_SUPPORT_TEST_ENV_H_
