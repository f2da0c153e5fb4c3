// The Win32 implementation of Env.

#include "store/platform/win32/win32_env.h"

#include <windows.h>

#include <cinttypes>
#include <cstdio>

#include "store/base/io_error.h"
#include "store/base/paths.h"
#include "store/platform/system.h"
#include "store/platform/win32/win32_error.h"
#include "store/platform/win32/win32_files.h"
#include "store/platform/win32/win32_security.h"
#include "store/platform/win32/win32_text.h"

namespace tresoria {
namespace {

HANDLE Handle(ReadableFile& f) { return reinterpret_cast<HANDLE>(f.NativeHandle()); }
HANDLE Handle(WritableFile& f) { return reinterpret_cast<HANDLE>(f.NativeHandle()); }

std::string PathOf(ReadableFile& f) {
  auto* w = dynamic_cast<Win32ReadableFile*>(&f);
  return w != nullptr ? w->path() : std::string();
}
std::string PathOf(WritableFile& f) {
  auto* w = dynamic_cast<Win32WritableFile*>(&f);
  return w != nullptr ? w->path() : std::string();
}

std::string Join(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  char last = dir.back();
  return last == '\\' || last == '/' || last == ':' ? dir + name : dir + "\\" + name;
}

DWORD AttributesOf(HANDLE h, const std::string& path) {
  FILE_BASIC_INFO basic;
  if (!GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic)) {
    throw Win32Error(path, GetLastError());
  }
  return basic.FileAttributes;
}

// Sets attributes and, where given, times of an open file. Zero leaves a
// time as it is.
void SetBasic(HANDLE h, const std::string& path, DWORD attrs, int64_t created = 0,
              int64_t written = 0) {
  FILE_BASIC_INFO basic = {};
  basic.CreationTime.QuadPart = created;
  basic.LastWriteTime.QuadPart = written;
  basic.FileAttributes = attrs == 0 ? FILE_ATTRIBUTE_NORMAL : attrs;
  if (!SetFileInformationByHandle(h, FileBasicInfo, &basic, sizeof basic)) {
    throw Win32Error(path, GetLastError());
  }
}

// Hidden first, then read-only: the other order loses hidden under Wine.
void SetAttributesInOrder(HANDLE h, const std::string& path, DWORD attrs) {
  constexpr DWORD kLockBits = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY;
  SetBasic(h, path, attrs & ~FILE_ATTRIBUTE_READONLY);
  if (attrs & FILE_ATTRIBUTE_READONLY) SetBasic(h, path, attrs);
  if ((AttributesOf(h, path) & kLockBits) != (attrs & kLockBits)) {
    throw IoError::Other(ErrorKind::kNotSupported, ERROR_NOT_SUPPORTED, path);
  }
}

// Opens an existing file for reading, sharing reading only: while we read,
// no one writes.
HANDLE OpenExisting(const std::string& path, DWORD access) {
  HANDLE h = CreateFileW(Widen(path).c_str(), access, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (h == INVALID_HANDLE_VALUE) throw Win32Error(path, GetLastError());
  return h;
}

// Refuses a handle whose attributes hold any of `refused`, closing it.
void Refuse(HANDLE h, const std::string& path, DWORD refused) {
  DWORD attrs;
  try {
    attrs = AttributesOf(h, path);
  } catch (...) {
    CloseHandle(h);
    throw;
  }
  if (attrs & refused) {
    CloseHandle(h);
    throw IoError(ErrorKind::kAccessDenied, IoError::kAccessDenied, path);
  }
}

// Held while the store is ours: a byte-range lock on ".lock", dropped with
// the handle.
class Win32StoreLock final : public StoreLock {
 public:
  explicit Win32StoreLock(HANDLE h) : h_(h) {}
  ~Win32StoreLock() override { CloseHandle(h_); }

 private:
  HANDLE h_;
};

// The mark under either name, the sealed one first. A file bearing both
// keeps no record to trust.
struct FoundMark {
  std::optional<std::string> text;
  bool sealedName = false;
  bool both = false;
};
FoundMark FindMark(MarkStore& marks, HANDLE file, const std::string& path) {
  FoundMark found;
  found.text = marks.Read(file, path, MarkName::kSealed);
  found.sealedName = found.text.has_value();
  std::optional<std::string> shifted = marks.Read(file, path, MarkName::kShifted);
  found.both = found.sealedName && shifted.has_value();
  if (!found.sealedName) found.text = std::move(shifted);
  return found;
}

PlainRecord RecordOfPlain(HANDLE plain, const std::string& path) {
  FILE_BASIC_INFO basic;
  if (!GetFileInformationByHandleEx(plain, FileBasicInfo, &basic, sizeof basic)) {
    throw Win32Error(path, GetLastError());
  }
  return {basic.FileAttributes, basic.CreationTime.QuadPart, basic.LastWriteTime.QuadPart};
}

// A seal's tag covers the restore record it was made over.
void RefuseOtherRestore(const PlainRecord& record, const LockNotes& notes) {
  if (notes.sealToken && !notes.restore.empty() && EncodePlainRecord(record) != notes.restore) {
    throw Refusal("This file changed while it was sealed: it is left as it was");
  }
}

void WriteMarkOf(MarkStore& marks, HANDLE to, const std::string& path, const PlainRecord& record,
                 const LockNotes& notes) {
  marks.Write(to, path, notes.sealToken ? MarkName::kSealed : MarkName::kShifted,
              EncodePlainRecord(record, notes.sealToken ? &*notes.sealToken : nullptr));
}

}  // namespace

Win32Env::Win32Env(std::unique_ptr<MarkStore> marks, MoveFn move)
    : marks_(std::move(marks)),
      move_(move != nullptr ? move : [](const wchar_t* from, const wchar_t* to, unsigned long flags)
                -> int { return MoveFileExW(from, to, flags); }) {}

bool Win32Env::Stat(const std::string& path, FileInfo* info, bool follow) {
  if (path.empty()) return false;
  // Windows names are UTF-16: bytes that are not UTF-8 (a line an older
  // index left in the ANSI code page) name no file.
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), static_cast<int>(path.size()),
                          nullptr, 0) <= 0) {
    return false;
  }
  DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  // Asking for attributes only is never a sharing violation.
  HANDLE h = CreateFileW(Widen(path).c_str(), FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, flags, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD err = GetLastError();
    // A name no file can bear ("a*b") names nothing either.
    if (err == ERROR_FILE_NOT_FOUND || err == ERROR_INVALID_NAME) return false;
    throw Win32Error(path, err);
  }
  try {
    *info = InfoOfHandle(h, path);
  } catch (...) {
    CloseHandle(h);
    throw;
  }
  CloseHandle(h);
  return true;
}

void Win32Env::CreateDir(const std::string& path, NewFileAccess access) {
  OwnerOnlySecurity owner;
  auto* sa = access == NewFileAccess::kOwnerOnly
                 ? static_cast<SECURITY_ATTRIBUTES*>(owner.attributes())
                 : nullptr;
  if (!CreateDirectoryW(Widen(path).c_str(), sa)) throw Win32Error(path, GetLastError());
}

void Win32Env::MakeOwnerOnly(const std::string& dir) { OwnerOnlySecurity().ApplyTo(dir); }

std::vector<std::string> Win32Env::ListDir(const std::string& dir) {
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileExW(Widen(Join(dir.empty() ? "." : dir, "*")).c_str(), FindExInfoBasic,
                                 &data, FindExSearchNameMatch, nullptr, 0);
  std::vector<std::string> names;
  if (find == INVALID_HANDLE_VALUE) {
    DWORD err = GetLastError();
    if (err == ERROR_FILE_NOT_FOUND) return names;  // an empty drive
    throw Win32Error(dir, err);
  }
  do {
    std::wstring name = data.cFileName;
    if (name != L"." && name != L"..") names.push_back(Narrow(name));
  } while (FindNextFileW(find, &data));
  DWORD err = GetLastError();
  FindClose(find);
  if (err != ERROR_NO_MORE_FILES) throw Win32Error(dir, err);
  return names;
}

std::unique_ptr<ReadableFile> Win32Env::OpenForReading(const std::string& path) {
  HANDLE h = OpenExisting(path, GENERIC_READ);
  Refuse(h, path, FILE_ATTRIBUTE_DIRECTORY);
  return std::make_unique<Win32ReadableFile>(h, path);
}

std::unique_ptr<ReadableFile> Win32Env::OpenForReadWrite(const std::string& path) {
  HANDLE h = OpenExisting(path, GENERIC_READ | GENERIC_WRITE);
  // Windows refuses a read-only file to every writer; Wine lets root in.
  Refuse(h, path, FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY);
  return std::make_unique<Win32ReadableFile>(h, path);
}

std::unique_ptr<WritableFile> Win32Env::CreateOrTruncate(const std::string& path) {
  OwnerOnlySecurity owner;
  // Opened without truncating, so a refused file keeps its content.
  HANDLE h = CreateFileW(Widen(path).c_str(), GENERIC_READ | GENERIC_WRITE | WRITE_DAC,
                         FILE_SHARE_READ, static_cast<SECURITY_ATTRIBUTES*>(owner.attributes()),
                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) throw Win32Error(path, GetLastError());
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    // Windows refuses to truncate a hidden or system file too; Wine does not.
    Refuse(h, path,
           FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
               FILE_ATTRIBUTE_DIRECTORY);
    try {
      if (!SetEndOfFile(h)) throw Win32Error(path, GetLastError());
      owner.ApplyTo(h, path);
    } catch (...) {
      CloseHandle(h);
      throw;
    }
  }
  return std::make_unique<Win32WritableFile>(h, path);
}

std::unique_ptr<WritableFile> Win32Env::CreateUnique(const std::string& dir,
                                                     const std::string& prefix,
                                                     const std::string& suffix,
                                                     NewFileAccess access, std::string* path) {
  OwnerOnlySecurity owner;
  auto* sa = access == NewFileAccess::kOwnerOnly
                 ? static_cast<SECURITY_ATTRIBUTES*>(owner.attributes())
                 : nullptr;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string candidate = Join(dir, prefix + RandomTag() + suffix);
    HANDLE h = CreateFileW(Widen(candidate).c_str(), GENERIC_READ | GENERIC_WRITE | WRITE_DAC,
                           FILE_SHARE_READ, sa, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      *path = candidate;
      return std::make_unique<Win32WritableFile>(h, candidate);
    }
    DWORD err = GetLastError();
    if (err != ERROR_FILE_EXISTS && err != ERROR_ALREADY_EXISTS) throw Win32Error(candidate, err);
  }
  throw Win32Error(Join(dir, prefix + suffix), ERROR_FILE_EXISTS);
}

void Win32Env::RemoveFile(const std::string& path) {
  std::wstring name = Widen(path);
  // Windows will not delete a read-only file; a POSIX unlink would.
  DWORD attrs = GetFileAttributesW(name.c_str());
  bool readOnly = attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_READONLY);
  if (readOnly && !SetFileAttributesW(name.c_str(), attrs & ~FILE_ATTRIBUTE_READONLY)) {
    throw Win32Error(path, GetLastError());
  }
  if (!DeleteFileW(name.c_str())) {
    DWORD err = GetLastError();
    if (readOnly) SetFileAttributesW(name.c_str(), attrs);
    throw Win32Error(path, err);
  }
}

void Win32Env::RenameFile(const std::string& from, const std::string& to) {
  std::wstring target = Widen(to);
  // Windows refuses to replace a read-only file (Wine does not): clear the
  // attribute first, and give it back if the rename fails.
  DWORD attrs = GetFileAttributesW(target.c_str());
  bool readOnly = attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_READONLY);
  if (readOnly && !SetFileAttributesW(target.c_str(), attrs & ~FILE_ATTRIBUTE_READONLY)) {
    throw Win32Error(to, GetLastError());
  }
  if (!move_(Widen(from).c_str(), target.c_str(),
             MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    DWORD err = GetLastError();
    if (readOnly) SetFileAttributesW(target.c_str(), attrs);
    throw Win32Error(to, err);
  }
}

void Win32Env::SyncDir(const std::string& dir) {
  HANDLE h = CreateFileW(Widen(dir.empty() ? "." : dir).c_str(), GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) throw Win32Error(dir, GetLastError());
  BOOL ok = FlushFileBuffers(h);
  DWORD err = GetLastError();
  CloseHandle(h);
  // A volume that cannot flush a folder (FAT) has nothing more to make durable.
  if (!ok && err != ERROR_INVALID_FUNCTION) throw Win32Error(dir, err);
}

bool Win32Env::IsMarked(ReadableFile& file) {
  return FindMark(*marks_, Handle(file), PathOf(file)).text.has_value();
}

// Windows hides a file by its attribute alone: there is no list to note,
// only a sealed file's seal and its record.
LockNotes Win32Env::NotesOf(ReadableFile& locked) {
  LockNotes notes;
  const FoundMark mark = FindMark(*marks_, Handle(locked), PathOf(locked));
  if (!mark.text) return notes;
  if (!mark.both) notes.sealToken = SealTokenOfRecord(*mark.text);
  notes.sealUnreadable =
      !notes.sealToken && (mark.sealedName || mark.text->find(kSealFieldKey) != std::string::npos);
  PlainRecord record;
  if (!mark.both && DecodePlainRecord(*mark.text, &record)) {
    notes.restore = EncodePlainRecord(record);
  }
  return notes;
}

std::string Win32Env::RestoreRecordOf(ReadableFile& plain, const LockNotes&) {
  return EncodePlainRecord(RecordOfPlain(Handle(plain), PathOf(plain)));
}

void Win32Env::SetLocked(ReadableFile& plain, WritableFile& work, const LockNotes& notes) {
  HANDLE from = Handle(plain);
  HANDLE to = Handle(work);
  std::string path = PathOf(work);
  const PlainRecord record = RecordOfPlain(from, PathOf(plain));
  RefuseOtherRestore(record, notes);
  WriteMarkOf(*marks_, to, path, record, notes);
  CopyAccess(from, to, path);
  SetBasic(to, path, FILE_ATTRIBUTE_NORMAL, record.created);
  SetAttributesInOrder(
      to, path,
      (record.attrs & ~FILE_ATTRIBUTE_NORMAL) | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY);
}

void Win32Env::SetUnlocked(ReadableFile& locked, WritableFile& work) {
  HANDLE from = Handle(locked);
  HANDLE to = Handle(work);
  std::string path = PathOf(work);
  PlainRecord record;
  const FoundMark mark = FindMark(*marks_, from, PathOf(locked));
  // A mark without a record unlocks to a plain file with today's times.
  if (!mark.text.has_value() || mark.both || !DecodePlainRecord(*mark.text, &record)) {
    record = PlainRecord();
  }
  CopyAccess(from, to, path);
  DWORD attrs = record.attrs & ~(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY);
  SetBasic(to, path, attrs, record.created, record.written);
}

void Win32Env::KeepLocked(ReadableFile& locked, WritableFile& work, const LockNotes& notes) {
  HANDLE from = Handle(locked);
  HANDLE to = Handle(work);
  std::string path = PathOf(work);
  PlainRecord record;
  const FoundMark mark = FindMark(*marks_, from, PathOf(locked));
  if (!mark.text.has_value() || mark.both || !DecodePlainRecord(*mark.text, &record)) {
    throw Refusal("This file's mark keeps no record of the file it was: it stays as it is");
  }
  RefuseOtherRestore(record, notes);
  FILE_BASIC_INFO basic;
  if (!GetFileInformationByHandleEx(from, FileBasicInfo, &basic, sizeof basic)) {
    throw Win32Error(PathOf(locked), GetLastError());
  }
  // The times before the mark, as the lock does: the attributes that follow
  // are what a write to the times must not come after.
  CopyAccess(from, to, path);
  SetBasic(to, path, FILE_ATTRIBUTE_NORMAL, basic.CreationTime.QuadPart,
           basic.LastWriteTime.QuadPart);
  WriteMarkOf(*marks_, to, path, record, notes);
  SetAttributesInOrder(to, path, basic.FileAttributes);
}

bool Win32Env::IsHidden(ReadableFile& file) {
  return (AttributesOf(Handle(file), PathOf(file)) & FILE_ATTRIBUTE_HIDDEN) != 0;
}

void Win32Env::KeepAttributes(ReadableFile& original, WritableFile& work) {
  HANDLE from = Handle(original);
  HANDLE to = Handle(work);
  std::string path = PathOf(work);
  CopyAccess(from, to, path);
  SetAttributesInOrder(to, path, AttributesOf(from, PathOf(original)));
}

std::unique_ptr<StoreLock> Win32Env::LockStore(const std::string& dir, bool wait) {
  const std::string path = Join(dir, ".lock");
  OwnerOnlySecurity owner;
  // Shared with everyone: the range lock, not the open, keeps another
  // process out, so a look at the store folder is never refused.
  HANDLE h = CreateFileW(Widen(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         static_cast<SECURITY_ATTRIBUTES*>(owner.attributes()), OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) throw Win32Error(path, GetLastError());
  OVERLAPPED at = {};
  DWORD flags = LOCKFILE_EXCLUSIVE_LOCK | (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY);
  if (!LockFileEx(h, flags, 0, 1, 0, &at)) {
    DWORD err = GetLastError();
    CloseHandle(h);
    if (!wait && (err == ERROR_LOCK_VIOLATION || err == ERROR_IO_PENDING)) return nullptr;
    throw Win32Error(path, err);
  }
  return std::make_unique<Win32StoreLock>(h);
}

std::unique_ptr<StoreLock> Win32Env::MarkFile(const std::string& path, bool alone) {
  OwnerOnlySecurity owner;
  // As the store's lock: the range lock, not the open, tells who holds it.
  HANDLE h = CreateFileW(Widen(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         static_cast<SECURITY_ATTRIBUTES*>(owner.attributes()), OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) throw Win32Error(path, GetLastError());
  OVERLAPPED at = {};
  const DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (alone ? LOCKFILE_EXCLUSIVE_LOCK : 0);
  if (!LockFileEx(h, flags, 0, 1, 0, &at)) {
    const DWORD err = GetLastError();
    CloseHandle(h);
    if (err == ERROR_LOCK_VIOLATION || err == ERROR_IO_PENDING) return nullptr;
    throw Win32Error(path, err);
  }
  return std::make_unique<Win32StoreLock>(h);
}

std::string Win32Env::AbsoluteName(const std::string& name) {
  if (name.empty()) return name;
  const auto slash = [](char c) { return c == '\\' || c == '/'; };
  // A name with its drive and root, or a network name, is resolved as
  // Windows resolves it, by its letters alone.
  if ((name.size() >= 3 && name[1] == ':' && slash(name[2])) ||
      (name.size() >= 2 && slash(name[0]) && slash(name[1]))) {
    return ResolveDots(name, PathStyle::kWindows);
  }
  // The rest as Windows resolves it. Wide all the way: a narrow name would
  // pass through the ANSI code page and lose what it cannot spell.
  std::wstring wide = Widen(name);
  DWORD need = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (need == 0) throw Win32Error(name, GetLastError());
  std::wstring full(need, L'\0');
  DWORD got = GetFullPathNameW(wide.c_str(), need, full.data(), nullptr);
  if (got == 0 || got >= need) {
    throw Win32Error(name, got == 0 ? GetLastError() : ERROR_GEN_FAILURE);
  }
  full.resize(got);
  return Narrow(full);
}

Env* Env::Default() {
  static Win32Env env;
  return &env;
}

}  // namespace tresoria
