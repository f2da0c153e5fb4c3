// One read of a folder in place of one existence test per listed name: on
// Windows each test opens the file, tens of microseconds on NTFS.
#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "store/base/paths.h"
#include "store/platform/win32/win32_env.h"
#include "store/platform/win32/win32_error.h"
#include "store/platform/win32/win32_files.h"
#include "store/platform/win32/win32_text.h"

namespace tresoria {
namespace {

FileKind KindOf(DWORD attributes) {
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return FileKind::kSymlink;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return FileKind::kDirectory;
  return FileKind::kRegular;
}

struct FindCloser {
  HANDLE find;
  ~FindCloser() { FindClose(find); }
};

// The listed names in UTF-16, each as given and in the form two names share
// when the file system finds one by the other (upper-cased by the system's
// own table, the one NTFS keeps), all end to end in two buffers: a folder's
// worth of names costs no allocation each.
class WideNames {
 public:
  explicit WideNames(const std::vector<std::string_view>& names) : ends_(names.size()) {
    for (size_t i = 0; i < names.size(); ++i) {
      const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, names[i].data(),
                                        static_cast<int>(names[i].size()), nullptr, 0);
      // A name that is not UTF-8 names no file; it keeps no characters here,
      // matches no entry, and its own test says so.
      if (n > 0) {
        const size_t at = given_.size();
        given_.resize(at + static_cast<size_t>(n));
        MultiByteToWideChar(CP_UTF8, 0, names[i].data(), static_cast<int>(names[i].size()),
                            given_.data() + at, n);
      }
      ends_[i] = given_.size();
    }
    keys_ = given_;
    if (!keys_.empty()) CharUpperBuffW(keys_.data(), static_cast<DWORD>(keys_.size()));
  }
  std::wstring_view Given(size_t i) const { return Part(given_, i); }
  std::wstring_view Key(size_t i) const { return Part(keys_, i); }

 private:
  std::wstring_view Part(const std::wstring& all, size_t i) const {
    const size_t start = i == 0 ? 0 : ends_[i - 1];
    return std::wstring_view(all).substr(start, ends_[i] - start);
  }
  std::wstring given_, keys_;
  std::vector<size_t> ends_;
};

struct HandleCloser {
  HANDLE h;
  ~HandleCloser() { CloseHandle(h); }
};

// A local NTFS or ReFS volume changes a folder's last write time with every
// entry made, removed or renamed in it. A share is left out, named as one or
// mapped to a drive letter: its server keeps the times, by its own clock and
// caching.
bool TimesFollowEntries(const std::string& dir, HANDLE folder) {
  if (dir.starts_with("\\\\") || dir.starts_with("//")) return false;
  const bool drive = dir.size() >= 2 && dir[1] == ':';
  const std::wstring root = drive ? Widen(dir.substr(0, 2) + "\\") : std::wstring();
  if (GetDriveTypeW(drive ? root.c_str() : nullptr) == DRIVE_REMOTE) return false;
  wchar_t fs[MAX_PATH + 1];
  if (!GetVolumeInformationByHandleW(folder, nullptr, 0, nullptr, nullptr, nullptr, fs,
                                     MAX_PATH + 1)) {
    return false;
  }
  return std::wstring_view(fs) == L"NTFS" || std::wstring_view(fs) == L"ReFS";
}

// The serial number of the volume Windows runs from; 0 where it cannot be
// told.
uint64_t SystemVolume() {
  static const uint64_t serial = [] {
    wchar_t windows[MAX_PATH + 1];
    const UINT n = GetSystemWindowsDirectoryW(windows, MAX_PATH + 1);
    if (n == 0 || n > MAX_PATH) return uint64_t{0};
    HANDLE h = CreateFileW(windows, FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return uint64_t{0};
    const HandleCloser closer{h};
    BY_HANDLE_FILE_INFORMATION info;
    return GetFileInformationByHandle(h, &info) ? uint64_t{info.dwVolumeSerialNumber} : 0;
  }();
  return serial;
}

// When the running system booted (100 ns since 1601), as the kernel keeps
// it; 0 where it does not say. Setting the clock moves it, which costs only
// reads.
uint64_t BootTime() {
  static const uint64_t boot = [] {
    struct TimeOfDay {
      LARGE_INTEGER bootTime, currentTime, timeZoneBias;
      ULONG timeZoneId, reserved;
      ULONGLONG bootTimeBias, sleepTimeBias;
    } day{};
    using Query = LONG(WINAPI*)(int, void*, ULONG, ULONG*);
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    const auto query = ntdll ? reinterpret_cast<Query>(reinterpret_cast<void*>(
                                   GetProcAddress(ntdll, "NtQuerySystemInformation")))
                             : nullptr;
    constexpr int kSystemTimeOfDayInformation = 3;
    if (query == nullptr || query(kSystemTimeOfDayInformation, &day, sizeof day, nullptr) < 0) {
      return uint64_t{0};
    }
    return static_cast<uint64_t>(day.bootTime.QuadPart);
  }();
  return boot;
}

// NTFS and ReFS keep nothing a program may read that tells one mounting of a
// volume from the next, and a volume taken away (a stick, a second disk, a
// virtual disk), written elsewhere and brought back within one boot keeps
// its folders' identity and times. The volume Windows runs from cannot be
// dismounted or locked under it: there one boot is one mounting. Elsewhere
// there is no proof, and the folders are read at every start.
Mounting MountingOf(const FileId& id) {
  const uint64_t system = SystemVolume();
  if (system == 0 || id.volume != system) return {};
  return Mounting{system, BootTime()};
}

}  // namespace

std::optional<FolderStamp> Win32Env::StampOfFolder(const std::string& dir) {
  if (dir.starts_with("\\\\?\\") || dir.starts_with("\\\\.\\")) return std::nullopt;
  // Links on the way are followed, as the folder's read follows them.
  HANDLE h = CreateFileW(Widen(dir.empty() ? "." : dir).c_str(), FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  const HandleCloser closer{h};
  try {
    const FileInfo info = InfoOfHandle(h, dir);
    if (info.kind != FileKind::kDirectory || !TimesFollowEntries(dir, h)) return std::nullopt;
    return FolderStamp{info.id, info.modifiedNs, info.changedNs, MountingOf(info.id)};
  } catch (const IoError&) {
    return std::nullopt;
  }
}

std::vector<FileKind> Win32Env::KindsInFolder(const std::string& dir,
                                              const std::vector<std::string_view>& names,
                                              size_t mostEntries) {
  std::vector<FileKind> kinds(names.size(), FileKind::kOther);
  // A "\\?\" or "\\.\" name is taken as it stands, by rules of its own: its
  // files are left to their own tests.
  if (dir.starts_with("\\\\?\\") || dir.starts_with("\\\\.\\")) return kinds;
  const WideNames wide(names);
  // Each name once, in a table of open slots; a name listed twice takes its
  // first copy's answer.
  size_t slots = 16;
  while (slots < 2 * names.size()) slots *= 2;
  constexpr size_t kEmpty = static_cast<size_t>(-1);
  std::vector<size_t> table(slots, kEmpty);
  std::vector<size_t> first(names.size(), kEmpty);
  const std::hash<std::wstring_view> hash;
  auto slotOf = [&](std::wstring_view key) {
    size_t at = hash(key) & (slots - 1);
    while (table[at] != kEmpty && wide.Key(table[at]) != key) at = (at + 1) & (slots - 1);
    return at;
  };
  size_t unmet = 0;
  for (size_t i = 0; i < names.size(); ++i) {
    if (wide.Key(i).empty()) continue;
    const size_t at = slotOf(wide.Key(i));
    if (table[at] == kEmpty) {
      table[at] = i;
      ++unmet;
    }
    first[i] = table[at];
  }
  if (unmet == 0) return kinds;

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
  size_t entries = 0;
  wchar_t key[MAX_PATH];
  while (true) {
    const std::wstring_view name(data.cFileName);
    if (name != L"." && name != L".." && name.size() < MAX_PATH) {
      ++entries;
      name.copy(key, name.size());
      CharUpperBuffW(key, static_cast<DWORD>(name.size()));
      const size_t at = slotOf(std::wstring_view(key, name.size()));
      // The upper-cased forms may meet where the file system's own compare
      // would not; that compare has the last word.
      if (table[at] != kEmpty && kinds[table[at]] == FileKind::kOther &&
          CompareStringOrdinal(
              name.data(), static_cast<int>(name.size()), wide.Given(table[at]).data(),
              static_cast<int>(wide.Given(table[at]).size()), TRUE) == CSTR_EQUAL) {
        kinds[table[at]] = KindOf(data.dwFileAttributes);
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
    if (first[i] != kEmpty) kinds[i] = kinds[first[i]];
  }
  return kinds;
}

}  // namespace tresoria
