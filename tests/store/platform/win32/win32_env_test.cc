// The Win32 platform layer on a fresh temporary folder. Under Wine the
// layer itself must apply the Windows rules Wine lets through.
#include "store/platform/win32/win32_env.h"

#include <gtest/gtest.h>
#include <windows.h>
// clang-format off
#include <aclapi.h>
#include <sddl.h>
// clang-format on

#include <functional>

#include "store/base/io_error.h"
#include "store/platform/win32/win32_text.h"
#include "support/win32_id_marks.h"

namespace tresoria {
namespace {

// The two attributes a locked file must carry; Attrs() is compared with it exactly, so a locked
// file that also carried the system attribute would fail these checks.
constexpr DWORD kLocked = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY;

// MoveFileExW as Windows has it: a read-only target is refused. Wine replaces
// it, so without this a layer that forgot the attribute would pass here.
int WindowsMove(const wchar_t* from, const wchar_t* to, unsigned long flags) {
  // Only the target's read-only attribute is checked; a missing target gives
  // INVALID_FILE_ATTRIBUTES and falls through to the real move, so moving to a new name still
  // works.
  DWORD attrs = GetFileAttributesW(to);
  if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_READONLY)) {
    // Leaves the same last-error code Windows gives for this refusal and returns FALSE, so the
    // layer sees the failure exactly as MoveFileExW would report it.
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  return MoveFileExW(from, to, flags);
}

// Each test gets a folder of its own under the temporary path, removed with all it holds
// afterwards, and a Win32Env whose renames go through WindowsMove.
class Win32EnvTest : public testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH];
    ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
    // The process ID keeps test processes that run side by side apart; the counter then takes the
    // first free name, e.g. tresoria-test-1234-0, then tresoria-test-1234-1.
    std::string base = Narrow(temp) + "tresoria-test-" + std::to_string(GetCurrentProcessId());
    // Runs until CreateDirectoryW succeeds; the assertion ends SetUp after a hundred taken or
    // failing names instead of looping forever.
    for (int i = 0; dir_.empty(); ++i) {
      std::string candidate = base + "-" + std::to_string(i);
      if (CreateDirectoryW(Widen(candidate).c_str(), nullptr)) dir_ = candidate;
      ASSERT_LT(i, 100);
    }
  }
  // Runs even after a failed test, and RemoveTree clears attributes first, so locked leftovers are
  // removed too.
  void TearDown() override { RemoveTree(Widen(dir_)); }

  std::string Path(const std::string& name) const { return dir_ + "\\" + name; }

  // A file with `content` and exactly the attributes `attrs`.
  std::string MakeFile(const std::string& name, const std::string& content, DWORD attrs = 0) {
    std::string path = Path(name);
    // CREATE_NEW refuses a name that already exists, so a test never quietly reuses a file left by
    // an earlier step.
    HANDLE h = CreateFileW(Widen(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    DWORD put = 0;
    WriteFile(h, content.data(), static_cast<DWORD>(content.size()), &put, nullptr);
    CloseHandle(h);
    // Hidden before read-only, or Wine loses hidden.
    if (attrs & FILE_ATTRIBUTE_HIDDEN) SetAttrs(path, attrs & ~FILE_ATTRIBUTE_READONLY);
    // The full set, read-only included, is applied last; zero leaves the file as created.
    if (attrs != 0) SetAttrs(path, attrs);
    return path;
  }

  static void SetAttrs(const std::string& path, DWORD attrs) {
    // Zero is passed as FILE_ATTRIBUTE_NORMAL, the value that clears every other attribute.
    EXPECT_TRUE(
        SetFileAttributesW(Widen(path).c_str(), attrs == 0 ? FILE_ATTRIBUTE_NORMAL : attrs));
  }
  static DWORD Attrs(const std::string& path) {
    // Only hidden, read-only and system are kept, so attributes the file system adds by itself,
    // such as archive, never upset comparisons with kLocked or zero.
    return GetFileAttributesW(Widen(path).c_str()) &
           (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM);
  }

  static std::string Content(const std::string& path) {
    // Sharing read and write lets it look at a file the layer still holds open; a file that cannot
    // be opened reads as "<missing>" instead of failing the test here.
    HANDLE h = CreateFileW(Widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return "<missing>";
    char buf[4096];
    DWORD got = 0;
    // A single read of at most 4096 bytes, enough for the short contents these tests write.
    ReadFile(h, buf, sizeof buf, &got, nullptr);
    CloseHandle(h);
    return std::string(buf, got);
  }

  static std::string ReadAll(ReadableFile& f) {
    std::string out;
    char buf[256];
    while (size_t n = f.Read(buf, sizeof buf)) out.append(buf, n);
    return out;
  }

  // Runs `call` and returns the IoError it throws.
  template <typename F>
  static IoError ErrorOf(F call) {
    try {
      call();
    } catch (const IoError& e) {
      return e;
    }
    // With nothing thrown the test is marked failed, and an error of kind kOther with number 0 is
    // returned so the caller's own checks still run.
    ADD_FAILURE() << "no IoError thrown";
    return IoError(ErrorKind::kOther, 0, "");
  }

  // Depth first: each entry is first reset to normal attributes, since a read-only entry refuses
  // deletion, and the folder itself goes last, once empty.
  static void RemoveTree(const std::wstring& dir) {
    WIN32_FIND_DATAW d;
    HANDLE f = FindFirstFileW((dir + L"\\*").c_str(), &d);
    if (f != INVALID_HANDLE_VALUE) {
      do {
        std::wstring name = d.cFileName;
        // The dot entries name this folder and its parent; recursing into them would never end or
        // would reach outside the test folder.
        if (name == L"." || name == L"..") continue;
        std::wstring p = dir + L"\\" + name;
        SetFileAttributesW(p.c_str(), FILE_ATTRIBUTE_NORMAL);
        if (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
          RemoveTree(p);
        } else {
          DeleteFileW(p.c_str());
        }
      } while (FindNextFileW(f, &d));
      FindClose(f);
    }
    RemoveDirectoryW(dir.c_str());
  }

  std::string dir_;
  // The layer under test; with WindowsMove as its move function, replacing a read-only target
  // succeeds only if the layer clears the attribute itself.
  Win32Env env_{std::make_unique<IdMarks>(), WindowsMove};
};

// ---- Existence

struct ExistCase {
  const char* label;
  DWORD attrs;      // of a file made first; ~0 for a folder, 0 for none made
  const char* ask;  // the name asked about, relative to the folder
  bool exists;
  FileKind kind;
};

class Win32ExistenceTest : public Win32EnvTest, public testing::WithParamInterface<ExistCase> {};

TEST_P(Win32ExistenceTest, StatSeesWhatIsThere) {
  const ExistCase& c = GetParam();
  if (c.attrs == ~0u) {
    ASSERT_TRUE(CreateDirectoryW(Widen(Path("thing")).c_str(), nullptr));
  } else if (c.attrs != 0) {
    // FILE_ATTRIBUTE_NORMAL is turned into zero for MakeFile, which then sets nothing; any other
    // value is applied as given.
    MakeFile("thing", "x", c.attrs == FILE_ATTRIBUTE_NORMAL ? 0 : c.attrs);
  }
  FileInfo info;
  // An empty name stays empty instead of becoming the test folder's own path, so the EmptyName row
  // asks about "" itself.
  std::string ask = std::string(c.ask).empty() ? "" : Path(c.ask);
  EXPECT_EQ(env_.Stat(ask, &info, true), c.exists);
  // The kind is checked only when Stat reports the file present; for absent rows the FileInfo is
  // not examined.
  if (c.exists) {
    EXPECT_EQ(info.kind, c.kind);
  }
}

// The Wildcard row expects "th*" not to find "thing": the name must be taken literally, never as a
// pattern.
INSTANTIATE_TEST_SUITE_P(
    Table, Win32ExistenceTest,
    testing::Values(ExistCase{"Plain", FILE_ATTRIBUTE_NORMAL, "thing", true, FileKind::kRegular},
                    ExistCase{"Hidden", FILE_ATTRIBUTE_HIDDEN, "thing", true, FileKind::kRegular},
                    ExistCase{"ReadOnly", FILE_ATTRIBUTE_READONLY, "thing", true,
                              FileKind::kRegular},
                    ExistCase{"Locked", kLocked, "thing", true, FileKind::kRegular},
                    ExistCase{"Folder", ~0u, "thing", true, FileKind::kDirectory},
                    ExistCase{"Missing", 0, "thing", false, FileKind::kOther},
                    ExistCase{"EmptyName", 0, "", false, FileKind::kOther},
                    ExistCase{"Wildcard", FILE_ATTRIBUTE_NORMAL, "th*", false, FileKind::kOther}),
    [](const testing::TestParamInfo<ExistCase>& i) { return i.param.label; });

TEST_F(Win32EnvTest, StatThrowsForAMissingFolderOnTheWay) {
  FileInfo info;
  // A missing folder on the way is not just "absent": Stat throws, with an error that still counts
  // as not found and carries the kInvalidFilename number.
  IoError e = ErrorOf([&] { env_.Stat(Path("no-such-folder\\file"), &info, true); });
  EXPECT_TRUE(e.IsNotFound());
  EXPECT_EQ(e.number(), IoError::kInvalidFilename);
}

TEST_F(Win32EnvTest, InfoIdentifiesTheFileWhateverTheName) {
  std::string a = MakeFile("a", "12345");
  std::string b = MakeFile("b", "1");
  FileInfo ia, ib, again;
  ASSERT_TRUE(env_.Stat(a, &ia, true));
  ASSERT_TRUE(env_.Stat(b, &ib, true));
  EXPECT_EQ(ia.size, 5u);
  EXPECT_EQ(ia.links, 1u);
  EXPECT_FALSE(ia.id == ib.id);
  // Renamed behind the layer's back, so only the file's id can tie the new name to the old file.
  ASSERT_TRUE(MoveFileW(Widen(a).c_str(), Widen(Path("c")).c_str()));
  ASSERT_TRUE(env_.Stat(Path("c"), &again, true));
  EXPECT_TRUE(again.id == ia.id);
  auto open = env_.OpenForReading(Path("c"));
  // The id read through an open handle must equal the one Stat gives by name.
  EXPECT_TRUE(open->Info().id == ia.id);
}

// ---- What Windows refuses, whether or not Wine does

struct RefusalCase {
  const char* label;
  DWORD attrs;
  bool readWriteRefused;
  bool truncateRefused;
};

class Win32RefusalTest : public Win32EnvTest, public testing::WithParamInterface<RefusalCase> {};

TEST_P(Win32RefusalTest, RefusesWritersAndTruncationAsWindowsDoes) {
  const RefusalCase& c = GetParam();
  std::string path = MakeFile("f", "precious", c.attrs);
  // The table holds Windows's rule: read-only refuses every writer, while hidden and system refuse
  // only being truncated by a create.
  if (c.readWriteRefused) {
    IoError e = ErrorOf([&] { env_.OpenForReadWrite(path); });
    EXPECT_EQ(e.kind(), ErrorKind::kAccessDenied);
    // Both the kind and the fixed message "File access denied" are checked.
    EXPECT_STREQ(e.what(), "File access denied");
  } else {
    EXPECT_EQ(ReadAll(*env_.OpenForReadWrite(path)), "precious");
  }
  if (c.truncateRefused) {
    IoError e = ErrorOf([&] { env_.CreateOrTruncate(path); });
    EXPECT_EQ(e.number(), IoError::kAccessDenied);
    EXPECT_EQ(Content(path), "precious");
    // A refused truncation leaves bytes and attributes alone, so any attribute cleared to try it
    // must be back in place.
    EXPECT_EQ(Attrs(path), c.attrs);
  } else {
    env_.CreateOrTruncate(path)->Close();
    EXPECT_EQ(Content(path), "");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, Win32RefusalTest,
    testing::Values(RefusalCase{"Plain", 0, false, false},
                    RefusalCase{"ReadOnly", FILE_ATTRIBUTE_READONLY, true, true},
                    RefusalCase{"Hidden", FILE_ATTRIBUTE_HIDDEN, false, true},
                    RefusalCase{"System", FILE_ATTRIBUTE_SYSTEM, false, true},
                    RefusalCase{"Locked", kLocked, true, true}),
    [](const testing::TestParamInfo<RefusalCase>& i) { return i.param.label; });

TEST_F(Win32EnvTest, OpensThatFailAreNamedAsTheTableSays) {
  // 2 is the Win32 file-not-found number, passed through unchanged.
  EXPECT_EQ(ErrorOf([&] { env_.OpenForReading(Path("missing")); }).number(), 2);
  ASSERT_TRUE(CreateDirectoryW(Widen(Path("folder")).c_str(), nullptr));
  // Opening a folder as a file is reported as access denied.
  IoError folder = ErrorOf([&] { env_.OpenForReading(Path("folder")); });
  EXPECT_EQ(folder.kind(), ErrorKind::kAccessDenied);
  EXPECT_STREQ(folder.what(), "File access denied");
}

// ---- Sharing

TEST_F(Win32EnvTest, AFileAnotherProgramWritesIsASharingViolation) {
  std::string path = MakeFile("busy", "data");
  // Another program's handle, open for writing and sharing everything.
  HANDLE other = CreateFileW(Widen(path).c_str(), GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  // The unary plus turns each captureless lambda into a plain function pointer, so the braced list
  // has a single element type.
  for (auto open : {+[](Env&e, const std::string&p) { e.OpenForReadWrite(p); },
                    +[](Env&e, const std::string&p) { e.OpenForReading(p); }}) {
    IoError e = ErrorOf([&] { open(env_, path); });
    EXPECT_EQ(e.kind(), ErrorKind::kBusy);
    // 32 is the Win32 sharing-violation number: the kind is kBusy, while the message shows only
    // the raw number.
    EXPECT_STREQ(e.what(), "I/O error 32");
  }
  CloseHandle(other);
  // Once the other handle is closed the same open succeeds, showing the refusal came from sharing
  // and not from the file.
  EXPECT_EQ(ReadAll(*env_.OpenForReadWrite(path)), "data");
}

TEST_F(Win32EnvTest, WhileWeReadNoOneElseWrites) {
  std::string path = MakeFile("held", "data");
  // held stays open to the end of the test; its handle must not let another writer in.
  auto held = env_.OpenForReadWrite(path);
  HANDLE other = CreateFileW(Widen(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(other, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  if (other != INVALID_HANDLE_VALUE) CloseHandle(other);
  // Readers that put up with our writing are still welcome.
  HANDLE reader = CreateFileW(Widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
  // A reader that shares write is accepted, so the layer refuses writers only, not readers.
  EXPECT_NE(reader, INVALID_HANDLE_VALUE);
  if (reader != INVALID_HANDLE_VALUE) CloseHandle(reader);
}

// ---- Names

TEST_F(Win32EnvTest, Utf8NamesReachTheDiskAsTheirCharacters) {
  const std::string name = "Caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC.txt";
  // The file is made from a UTF-8 name holding the same characters as the wide name below.
  auto w = env_.CreateOrTruncate(Path(name));
  w->Append("hi", 2);
  w->Close();
  // The same file, named in UTF-16 by Windows itself.
  std::wstring wide = Widen(dir_) + L"\\Caf\u00e9 \u65e5\u672c.txt";
  EXPECT_NE(GetFileAttributesW(wide.c_str()), INVALID_FILE_ATTRIBUTES);
  // ListDir turns the disk name back into exactly the UTF-8 bytes, and the fresh folder holds
  // nothing else.
  EXPECT_EQ(env_.ListDir(dir_), std::vector<std::string>{name});
  FileInfo info;
  EXPECT_TRUE(env_.Stat(Path(name), &info, true));
  EXPECT_EQ(ReadAll(*env_.OpenForReading(Path(name))), "hi");
}

TEST_F(Win32EnvTest, UniqueFilesAreNewAndCarryPrefixAndSuffix) {
  std::string a, b;
  // Two calls with the same prefix and suffix must give different names, whichever access each
  // asks for.
  auto fa = env_.CreateUnique(dir_, ".tresoria-", ".tmp", NewFileAccess::kOwnerOnly, &a);
  auto fb = env_.CreateUnique(dir_, ".tresoria-", ".tmp", NewFileAccess::kDefault, &b);
  EXPECT_NE(a, b);
  for (const std::string& p : {a, b}) {
    // rfind at position 0 tests that the path starts with the folder's own path plus the prefix,
    // so the file lies directly in dir_.
    EXPECT_EQ(p.rfind(Path(".tresoria-"), 0), 0u) << p;
    EXPECT_EQ(p.substr(p.size() - 4), ".tmp");
  }
  // Reserving room (which Wine cannot) never changes the file's length.
  fa->Preallocate(1 << 20);
  fa->Append("x", 1);
  fa->Sync();
  fa->Close();
  // Only "x" is there: the reservation of 1 << 20 bytes added no length.
  EXPECT_EQ(Content(a), "x");
}

// ---- Delete and replace

TEST_F(Win32EnvTest, ReplacesAReadOnlyHiddenTarget) {
  std::string target = MakeFile("target", "locked bytes", kLocked);
  std::string work = MakeFile("work", "plain bytes");
  // The target carries kLocked, which WindowsMove refuses, so success means the layer cleared
  // read-only first; the result keeps the work file's lack of attributes.
  env_.RenameFile(work, target);
  EXPECT_EQ(Content(target), "plain bytes");
  EXPECT_EQ(Attrs(target), 0u);
  EXPECT_EQ(GetFileAttributesW(Widen(work).c_str()), INVALID_FILE_ATTRIBUTES);
  env_.SyncDir(dir_);
}

TEST_F(Win32EnvTest, AFailedReplaceLeavesTheTargetReadOnly) {
  std::string target = MakeFile("target", "locked bytes", kLocked);
  // With the source missing the rename fails as not found, and the target keeps its bytes and both
  // attributes.
  IoError e = ErrorOf([&] { env_.RenameFile(Path("missing"), target); });
  EXPECT_TRUE(e.IsNotFound());
  EXPECT_EQ(Content(target), "locked bytes");
  EXPECT_EQ(Attrs(target), kLocked);
}

// Nothing on an NTFS volume tells one mounting of it from the next, so a
// folder's stamp names its mounting only on the volume Windows runs from,
// which stays mounted for the whole boot.
TEST_F(Win32EnvTest, StampsNameAMountingOnlyOnTheSystemVolume) {
  wchar_t windows[MAX_PATH + 1];
  ASSERT_NE(GetSystemWindowsDirectoryW(windows, MAX_PATH + 1), 0u);
  // The Windows folder lies on the system volume, the one volume whose stamp is expected to name
  // its mounting.
  const std::optional<FolderStamp> system = env_.StampOfFolder(Narrow(windows));
  if (!system) GTEST_SKIP() << "the system's volume keeps no stamp the check trusts";
  EXPECT_TRUE(system->mounting.Known());
  // Asking twice must give the same mounting, so the stamp is stable within one boot.
  EXPECT_EQ(env_.StampOfFolder(Narrow(windows))->mounting, system->mounting);
  // Wine's drive Z: is the Unix root, a volume of its own.
  const std::optional<FolderStamp> other = env_.StampOfFolder("Z:\\tmp");
  // Skips unless Z: has a stamp and lies on another volume than the system's.
  if (!other || other->id.volume == system->id.volume) {
    GTEST_SKIP() << "no second volume with stamps here";
  }
  // Any volume other than the system's must leave the mounting unknown.
  EXPECT_FALSE(other->mounting.Known());
}

TEST_F(Win32EnvTest, RemovesAReadOnlyFile) {
  std::string path = MakeFile("ro", "x", kLocked);
  // The layer removes a file carrying kLocked; the second attempt must then fail as not found.
  env_.RemoveFile(path);
  EXPECT_EQ(GetFileAttributesW(Widen(path).c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(ErrorOf([&] { env_.RemoveFile(path); }).IsNotFound());
}

// ---- Who may enter

// Whether no account but the current user (and the system itself) may
// enter `path`. Under Wine the list read back is made from the Unix mode.
bool OwnerOnly(const std::string& path) {
  // Reads the folder's or file's DACL, finds the current user's SID in the process token, and
  // walks the allowed entries: true only if the user has one and each other allowed entry names
  // S-1-5-18, the well-known local system SID.
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (GetNamedSecurityInfoW(Widen(path).c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                            nullptr, &dacl, nullptr, &sd) != ERROR_SUCCESS) {
    ADD_FAILURE() << "no security information for " << path;
    return false;
  }
  HANDLE token;
  OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
  char user[256];
  DWORD n = 0;
  // The token's user record, SID included, is read into a 256-byte buffer.
  GetTokenInformation(token, TokenUser, user, sizeof user, &n);
  CloseHandle(token);
  PSID me = reinterpret_cast<TOKEN_USER*>(user)->User.Sid;
  PSID system = nullptr;
  ConvertStringSidToSidW(L"S-1-5-18", &system);
  bool userIn = false;
  bool othersIn = dacl == nullptr;  // no list at all lets everyone in
  for (DWORD i = 0; dacl != nullptr && i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    GetAce(dacl, i, &ace);
    // Deny entries let no one in, so only allowed entries are counted.
    if (static_cast<ACE_HEADER*>(ace)->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    PSID who = &static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart;
    if (EqualSid(who, me)) {
      userIn = true;
    } else if (!EqualSid(who, system)) {
      othersIn = true;
    }
  }
  LocalFree(system);
  // The DACL lies inside the descriptor, so freeing sd releases both.
  LocalFree(sd);
  return userIn && !othersIn;
}

bool UnderWine() {
  // wine_get_version is exported by Wine's ntdll only; finding it is the Wine check.
  return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

struct AccessCase {
  const char* label;
  // Makes a file or folder below `dir` and returns its path.
  std::function<std::string(Win32Env&, const std::string& dir)> make;
  bool ownerOnly;
  // Wine keeps no access list set on an existing file or folder.
  bool needsWindows = false;
};

class Win32AccessTest : public Win32EnvTest, public testing::WithParamInterface<AccessCase> {};

TEST_P(Win32AccessTest, TheStoreOwnFilesLetTheUserAloneIn) {
  // Rows marked needsWindows are skipped under Wine.
  if (GetParam().needsWindows && UnderWine()) {
    GTEST_SKIP() << "Wine ignores an access list set after creation; needs real Windows";
  }
  EXPECT_EQ(OwnerOnly(GetParam().make(env_, dir_)), GetParam().ownerOnly);
}

std::string Unique(Win32Env& env, const std::string& dir, NewFileAccess access) {
  std::string path;
  // The unique file is closed at once; only its path is kept.
  env.CreateUnique(dir, "u", ".tmp", access, &path)->Close();
  return path;
}

INSTANTIATE_TEST_SUITE_P(
    Table, Win32AccessTest,
    testing::Values(AccessCase{"CreateDir",
                               [](Win32Env& env, const std::string& dir) {
                                 env.CreateDir(dir + "\\store", NewFileAccess::kOwnerOnly);
                                 return dir + "\\store";
                               },
                               true},
                    AccessCase{"MakeOwnerOnly",
                               [](Win32Env& env, const std::string& dir) {
                                 env.CreateDir(dir + "\\store", NewFileAccess::kDefault);
                                 // The folder is made with default access, then MakeOwnerOnly must
                                 // narrow it afterwards, the case Wine cannot show.
                                 env.MakeOwnerOnly(dir + "\\store");
                                 return dir + "\\store";
                               },
                               true, true},
                    AccessCase{"CreateNew",
                               [](Win32Env& env, const std::string& dir) {
                                 env.CreateOrTruncate(dir + "\\code")->Close();
                                 return dir + "\\code";
                               },
                               true},
                    AccessCase{"TruncateExisting",
                               [](Win32Env& env, const std::string& dir) {
                                 // The file exists with default access first; truncating it must
                                 // still leave only the owner allowed in.
                                 std::string path = Unique(env, dir, NewFileAccess::kDefault);
                                 env.CreateOrTruncate(path)->Close();
                                 return path;
                               },
                               true, true},
                    AccessCase{"UniqueOwnerOnly",
                               [](Win32Env& env, const std::string& dir) {
                                 return Unique(env, dir, NewFileAccess::kOwnerOnly);
                               },
                               true},
                    AccessCase{"UniqueDefault",
                               [](Win32Env& env, const std::string& dir) {
                                 // Default access must not be narrowed, so this row expects others
                                 // allowed in.
                                 return Unique(env, dir, NewFileAccess::kDefault);
                               },
                               false}),
    [](const testing::TestParamInfo<AccessCase>& i) { return i.param.label; });

// ---- The locked state

// Locks or unlocks `path` the way the store does: a working file that takes
// the new state, then the rename over the original.
template <typename SetState>
void Replace(Env& env, const std::string& dir, const std::string& path, bool forWriting,
             SetState set) {
  // Locking opens the original for writing; unlocking opens it for reading, since a locked file
  // refuses writers.
  auto original = forWriting ? env.OpenForReadWrite(path) : env.OpenForReading(path);
  std::string workPath;
  // The working file lies in the same folder as the original it will replace.
  auto work = env.CreateUnique(dir, ".tresoria-", ".tmp", NewFileAccess::kDefault, &workPath);
  work->Append("new bytes", 9);
  set(*original, *work);
  work->Sync();
  // Both handles are closed before the rename puts the working file over the original.
  original->Close();
  work->Close();
  env.RenameFile(workPath, path);
}

TEST_F(Win32EnvTest, LockedStateFollowsTheFileThroughTheRenameAndBack) {
  std::string path = MakeFile("doc.txt", "old bytes");
  FILETIME old = {0x12345678, 0x01d00000};  // a time long before the test
  HANDLE h = CreateFileW(Widen(path).c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0,
                         nullptr);
  // Only the last-write time is set; the creation and access times stay as made.
  ASSERT_TRUE(SetFileTime(h, nullptr, nullptr, &old));
  CloseHandle(h);
  FileInfo plain;
  ASSERT_TRUE(env_.Stat(path, &plain, true));

  Replace(env_, dir_, path, true,
          [&](ReadableFile& p, WritableFile& w) { env_.SetLocked(p, w, {}); });
  EXPECT_EQ(Attrs(path), kLocked);
  EXPECT_TRUE(env_.IsMarked(*env_.OpenForReading(path)));
  FileInfo locked;
  ASSERT_TRUE(env_.Stat(path, &locked, true));
  EXPECT_TRUE(locked.readOnly);
  // The locked file's modification time must differ from the plain file's.
  EXPECT_NE(locked.modifiedNs, plain.modifiedNs);

  Replace(env_, dir_, path, false,
          [&](ReadableFile& l, WritableFile& w) { env_.SetUnlocked(l, w); });
  EXPECT_EQ(Attrs(path), 0u);
  EXPECT_FALSE(env_.IsMarked(*env_.OpenForReading(path)));
  FileInfo back;
  ASSERT_TRUE(env_.Stat(path, &back, true));
  EXPECT_FALSE(back.readOnly);
  // The original time returns even though the content is now "new bytes".
  EXPECT_EQ(back.modifiedNs, plain.modifiedNs);
  EXPECT_EQ(Content(path), "new bytes");
}

// A sealed file's record ends in the vault's token, byte for byte as it was
// given; the token comes back only after a record exactly ours.
TEST(Win32MarkRecordTest, TheSealTokenStandsLastAsItWasGiven) {
  // Traced through the expected text: the first field is written as hex 21, the two large numbers
  // in decimal, then seal= and the token.
  const PlainRecord r{0x21, 132000000000000000, 132000000000000001};
  const std::string token = "1.0a0b.0c0d.0e0f";
  const std::string text = EncodePlainRecord(r, &token);
  EXPECT_EQ(text, "tresoria 1 21 132000000000000000 132000000000000001 seal=1.0a0b.0c0d.0e0f");
  EXPECT_EQ(SealTokenOfRecord(text), token);
  const std::string later = "9.a later version";
  // The token is returned whole, dots and spaces included, whatever its form.
  EXPECT_EQ(SealTokenOfRecord(EncodePlainRecord(r, &later)), later);
  EXPECT_EQ(SealTokenOfRecord(EncodePlainRecord(r)), std::nullopt);
  // Each spoilt record gives no token: an empty token, a doubled space, a missing number, or a
  // wrong head.
  for (const char* spoilt : {"tresoria 1 21 1 2 seal=", "tresoria 1 21 1 2  seal=1.a",
                             "tresoria 1 21 1 seal=1.a", "junk seal=1.a"}) {
    EXPECT_EQ(SealTokenOfRecord(spoilt), std::nullopt) << spoilt;
  }
}

TEST_F(Win32EnvTest, KeepAttributesCarriesThemOverInTheSurvivingOrder) {
  std::string path = MakeFile("index", "lines", FILE_ATTRIBUTE_HIDDEN);
  // Replacing a hidden file through KeepAttributes must leave the replacement hidden.
  Replace(env_, dir_, path, false,
          [&](ReadableFile& o, WritableFile& w) { env_.KeepAttributes(o, w); });
  EXPECT_EQ(Attrs(path), static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN));
}

TEST_F(Win32EnvTest, TheStreamMarkIsRefusedWhereTheVolumeHasNoNamedStreams) {
  // A default-built layer, which marks files with a named stream.
  Win32Env real;  // the named-stream mark, as the program uses it
  std::string path = MakeFile("plain", "x");
  auto file = real.OpenForReading(path);
  DWORD flags = 0;
  // The layer's native handle is passed to Windows to read the volume's flags.
  ASSERT_TRUE(GetVolumeInformationByHandleW(reinterpret_cast<HANDLE>(file->NativeHandle()), nullptr,
                                            0, nullptr, nullptr, &flags, nullptr, 0));
  if (flags & FILE_NAMED_STREAMS) {
    EXPECT_FALSE(real.IsMarked(*file));
  } else {  // Wine, FAT
    // Without named streams IsMarked throws not-supported instead of answering false.
    EXPECT_TRUE(ErrorOf([&] { real.IsMarked(*file); }).IsNotSupported());
  }
}

TEST_F(Win32EnvTest, DefaultIsTheWin32Layer) {
  EXPECT_NE(dynamic_cast<Win32Env*>(Env::Default()), nullptr);
  // The hidden list name is empty on this layer.
  EXPECT_EQ(Env::Default()->HiddenListName(), "");
}

}  // namespace
}  // namespace tresoria
