/*
 * Keeps the vault's mark in a named stream of the file itself, and builds and parses the one-line
 * record the mark holds. StreamMarkStore first checks that the volume supports named streams. It
 * then opens the stream through the open file's final path and makes sure the stream shares that
 * file's number before reading or writing it. The record helpers write the attributes and times,
 * parse them back, and split off a trailing seal token.
 */
#include "store/platform/win32/win32_mark.h"

#include <windows.h>

#include <cinttypes>
#include <cstdio>

#include "store/base/io_error.h"
#include "store/platform/win32/win32_error.h"

namespace tresoria {
namespace {

// Sealed marks get their own stream name; every other mark name maps to the locked stream.
const wchar_t* StreamOf(MarkName name) {
  return name == MarkName::kSealed ? L":tresoria.sealed" : L":tresoria.locked";
}
// Read takes at most this many bytes in its single ReadFile call.
constexpr DWORD kMaxRecord = 4096;

class StreamMarkStore final : public MarkStore {
 public:
  std::optional<std::string> Read(Win32Handle file, const std::string& path,
                                  MarkName name) override {
    HANDLE s = OpenStream(file, path, StreamOf(name), GENERIC_READ, OPEN_EXISTING);
    if (s == INVALID_HANDLE_VALUE) return std::nullopt;
    char buf[kMaxRecord];
    DWORD got = 0;
    BOOL ok = ReadFile(s, buf, sizeof buf, &got, nullptr);
    // The error is taken before CloseHandle, which may overwrite it.
    DWORD err = GetLastError();
    CloseHandle(s);
    if (!ok) throw Win32Error(path, err);
    return std::string(buf, got);
  }

  void Write(Win32Handle file, const std::string& path, MarkName name,
             const std::string& record) override {
    // CREATE_ALWAYS replaces any earlier stream of that name, so the record written becomes the
    // whole mark.
    HANDLE s = OpenStream(file, path, StreamOf(name), GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS);
    DWORD put = 0;
    BOOL ok = WriteFile(s, record.data(), static_cast<DWORD>(record.size()), &put, nullptr) &&
              FlushFileBuffers(s);
    DWORD err = GetLastError();
    CloseHandle(s);
    if (!ok) throw Win32Error(path, err);
    // A write that succeeds yet puts fewer bytes than the record holds is taken as a full disk.
    if (put != record.size()) throw IoError(ErrorKind::kDiskFull, IoError::kDiskFull, path);
    // The rename that follows makes the mark the file's only record.
    if (Read(file, path, name) != record) {
      throw IoError::Other(ErrorKind::kOther, ERROR_INVALID_DATA, path);
    }
  }

 private:
  // Opens the mark's stream of the file behind `file`. Returns
  // INVALID_HANDLE_VALUE only when reading a mark that is not there.
  static HANDLE OpenStream(HANDLE file, const std::string& path, const wchar_t* stream,
                           DWORD access, DWORD how) {
    DWORD flags = 0;
    if (!GetVolumeInformationByHandleW(file, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0)) {
      throw Win32Error(path, GetLastError());
    }
    // A volume without named streams can hold no mark, so this is kNotSupported rather than an
    // absent mark.
    if (!(flags & FILE_NAMED_STREAMS)) {
      throw IoError::Other(ErrorKind::kNotSupported, ERROR_NOT_SUPPORTED, path);
    }
    // The stream is opened by name, so check that the name still leads to
    // the file we hold: its streams share its file number.
    std::wstring name(MAX_PATH, L'\0');
    // When the buffer is too small, the call returns the size needed, terminator included, so one
    // resize and retry gets the full name. A zero or still-too-large result is an error.
    DWORD n = GetFinalPathNameByHandleW(file, name.data(), static_cast<DWORD>(name.size()), 0);
    if (n >= name.size()) {
      name.resize(n);
      n = GetFinalPathNameByHandleW(file, name.data(), static_cast<DWORD>(name.size()), 0);
    }
    if (n == 0 || n >= name.size()) throw Win32Error(path, GetLastError());
    name.resize(n);
    FileId id = InfoOfHandle(file, path).id;
    // The stream name is appended to the file's final path, giving "<path>:tresoria.locked" or
    // "<path>:tresoria.sealed".
    HANDLE s = CreateFileW((name + stream).c_str(), access,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, how,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (s == INVALID_HANDLE_VALUE) {
      DWORD err = GetLastError();
      if (how == OPEN_EXISTING && err == ERROR_FILE_NOT_FOUND) return s;
      throw Win32Error(path, err);
    }
    BY_HANDLE_FILE_INFORMATION bh;
    // A stream shares its file's volume serial and file index. Any difference means the path now
    // leads to another file, so the stream is closed and the call fails.
    bool same = GetFileInformationByHandle(s, &bh) && bh.dwVolumeSerialNumber == id.volume &&
                ((static_cast<uint64_t>(bh.nFileIndexHigh) << 32) | bh.nFileIndexLow) == id.file;
    if (!same) {
      CloseHandle(s);
      throw Win32Error(path, ERROR_FILE_INVALID);
    }
    return s;
  }
};

}  // namespace

std::string EncodePlainRecord(const PlainRecord& r, const std::string* sealToken) {
  char buf[96];
  // Example: attrs 0x20, created 5 and written 7 give "tresoria 1 20 5 7"; the seal field, when
  // asked for, follows directly.
  std::snprintf(buf, sizeof buf, "tresoria 1 %lx %" PRId64 " %" PRId64, r.attrs, r.created,
                r.written);
  std::string record = buf;
  if (sealToken != nullptr) record += std::string(kSealFieldKey) + *sealToken;
  return record;
}

std::optional<std::string> SealTokenOfRecord(const std::string& text) {
  PlainRecord plain;
  const size_t at = text.find(kSealFieldKey);
  // The text before the seal field must re-encode exactly. A padded hex value such as 020, or
  // extra spaces, therefore yields no token.
  if (at == std::string::npos || !DecodePlainRecord(text, &plain) ||
      text.substr(0, at) != EncodePlainRecord(plain)) {
    return std::nullopt;
  }
  std::string token = text.substr(at + kSealFieldKey.size());
  if (token.empty()) return std::nullopt;
  return token;
}

bool DecodePlainRecord(const std::string& text, PlainRecord* r) {
  unsigned long attrs = 0;
  long long created = 0;
  long long written = 0;
  // sscanf ignores anything after the three numbers, so a sealed record decodes as well.
  if (std::sscanf(text.c_str(), "tresoria 1 %lx %lld %lld", &attrs, &created, &written) != 3) {
    return false;
  }
  *r = {attrs, created, written};
  return true;
}

std::unique_ptr<MarkStore> StreamMarks() { return std::make_unique<StreamMarkStore>(); }

}  // namespace tresoria
