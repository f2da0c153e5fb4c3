// One read of a folder in place of one existence test per listed name: on
// Windows each test opens the file, tens of microseconds on NTFS.
#include <windows.h>

#include <unordered_map>

#include "store/paths.h"
#include "store/platform/win32_env.h"
#include "store/platform/win32_error.h"

namespace tresoria {
namespace {

// The form two names share when the file system finds one by the other:
// upper-cased by the system's own table, which is the one NTFS keeps.
std::wstring Key(std::wstring name) {
  if (!name.empty()) CharUpperBuffW(name.data(), static_cast<DWORD>(name.size()));
  return name;
}

FileKind KindOf(DWORD attributes) {
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return FileKind::kSymlink;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return FileKind::kDirectory;
  return FileKind::kRegular;
}

struct FindCloser {
  HANDLE find;
  ~FindCloser() { FindClose(find); }
};

}  // namespace

std::vector<FileKind> Win32Env::KindsInFolder(const std::string& dir,
                                              const std::vector<std::string_view>& names,
                                              size_t mostEntries) {
  std::vector<FileKind> kinds(names.size(), FileKind::kOther);
  // A "\\?\" or "\\.\" name is taken as it stands, by rules of its own: its
  // files are left to their own tests.
  if (dir.starts_with("\\\\?\\") || dir.starts_with("\\\\.\\")) return kinds;
  std::vector<std::wstring> wide(names.size());
  std::vector<size_t> first(names.size(), names.size());
  std::unordered_map<std::wstring, size_t> wanted;
  wanted.reserve(names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    // A name that is not UTF-8 names no file; its own test says so.
    try {
      wide[i] = Widen(std::string(names[i]));
    } catch (const IoError&) {
      continue;
    }
    first[i] = wanted.emplace(Key(wide[i]), i).first->second;
  }

  WIN32_FIND_DATAW data;
  HANDLE find =
      FindFirstFileExW(Widen(JoinPath(dir.empty() ? "." : dir, "*")).c_str(), FindExInfoBasic,
                       &data, FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (find == INVALID_HANDLE_VALUE) {
    const DWORD err = GetLastError();
    if (err == ERROR_FILE_NOT_FOUND) return kinds;  // an empty drive
    throw Win32Error(dir, err);
  }
  const FindCloser closer{find};
  size_t entries = 0, unmet = wanted.size();
  while (true) {
    const std::wstring name = data.cFileName;
    if (name != L"." && name != L"..") {
      ++entries;
      const auto it = wanted.find(Key(name));
      // The upper-cased forms may meet where the file system's own compare
      // would not; that compare has the last word.
      if (it != wanted.end() && kinds[it->second] == FileKind::kOther &&
          CompareStringOrdinal(name.data(), static_cast<int>(name.size()), wide[it->second].data(),
                               static_cast<int>(wide[it->second].size()), TRUE) == CSTR_EQUAL) {
        kinds[it->second] = KindOf(data.dwFileAttributes);
        --unmet;
      }
    }
    if (unmet == 0 || entries >= mostEntries) break;
    if (!FindNextFileW(find, &data)) {
      const DWORD err = GetLastError();
      if (err != ERROR_NO_MORE_FILES) throw Win32Error(dir, err);
      break;
    }
  }
  for (size_t i = 0; i < names.size(); ++i) {
    if (first[i] < names.size()) kinds[i] = kinds[first[i]];
  }
  return kinds;
}

}  // namespace tresoria
