// A file comes back from the vault as it went in: its tags, ACL, owner and
// group, exact mode and times, and its holes; and while it is locked it keeps
// its tags and ACL but bears the time of the lock.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>

#include "store/base/io_error.h"
#include "store/files/scramble.h"
#include "store/index/vault_index.h"
#include "store/platform/posix/posix_env.h"
#include "store/platform/posix/posix_metadata.h"
#include "store/vault/locking.h"
#include "support/file_state.h"
#include "support/metadata_cases.h"
#include "support/scratch_mount.h"
#include "support/store_fixture.h"
#include "support/temp_dir.h"

namespace tresoria {
namespace {

using testing::FileMeta;
using testing::MetadataCase;
using testing::MetaOf;

// The coarse clock that file systems stamp times with: the fine clock may run
// a tick ahead of a modification time set just after it.
int64_t NowNs() {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME_COARSE, &ts);
  return int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
}

class MetadataTest : public testing::StoreTest {
 protected:
  MetadataTest() {
    PrepareStoreDir(ctx_);
    EnsureIndex(ctx_);
  }
};

class MetadataRoundTripTest : public MetadataTest,
                              public ::testing::WithParamInterface<MetadataCase> {};

TEST_P(MetadataRoundTripTest, ComesBackAsItWentIn) {
  const MetadataCase& c = GetParam();
  if (c.rootOnly && ::geteuid() != 0) {
    GTEST_SKIP() << "skipped: changing owners needs root";
  }
  const std::string path = dir_ / "file";
  if (const std::string why = MakeDressedFile(c, path); !why.empty()) {
    GTEST_SKIP() << "skipped: " << why;
  }
  PosixEnv env(c.umask);
  ctx_.env = &env;
  const FileMeta before = MetaOf(path);

  const int64_t lockStart = NowNs();
  ASSERT_EQ(AddToVault(ctx_, path), AddResult::Added);
  const FileMeta locked = MetaOf(path);
  EXPECT_EQ(locked.bytes, testing::Shifted(before.bytes, ScrambleConstant));
  EXPECT_EQ(locked.uid, before.uid);
  EXPECT_EQ(locked.gid, before.gid);
  // Read-only, and no scrambled program runs with another's rights.
  EXPECT_EQ(locked.mode, before.mode & 01555);
  EXPECT_EQ(locked.atimeNs, before.atimeNs);
  EXPECT_GE(locked.mtimeNs, lockStart);  // its content changed: backups see it
  for (const auto& [name, value] : before.xattrs) {
    ASSERT_TRUE(locked.xattrs.contains(name)) << name << " lost while locked";
    if (name == "user.DOSATTRIB") {
      // The locked state's own value stands over the file's meanwhile.
      EXPECT_EQ(locked.xattrs.at(name), "0x3");
    } else if (name != "system.posix_acl_access") {
      EXPECT_EQ(locked.xattrs.at(name), value) << name;
    }
  }
  if (before.xattrs.contains("system.posix_acl_access")) {
    // The named entry stays; the mask lets no one but the owner write.
    const auto acl = testing::ParseAcl(locked.xattrs.at("system.posix_acl_access"));
    bool named = false;
    for (const auto& [key, perm] : acl) {
      named = named || (key.first == testing::kUser && key.second == 4321);
      if (key.first == testing::kMask) {
        EXPECT_EQ(perm & 2, 0) << "the mask still grants write";
      }
    }
    EXPECT_TRUE(named);
  }
  if (c.sparse) {
    EXPECT_GE(locked.blocks * 512, static_cast<int64_t>(before.bytes.size()));
  }

  ASSERT_EQ(RemoveFromVault(ctx_, path), RemoveResult::Removed);
  const FileMeta after = MetaOf(path);
  EXPECT_EQ(after, before);
  if (c.sparse) {
    EXPECT_LE(after.blocks, before.blocks) << "the holes were filled";
    EXPECT_LT(after.blocks * 512, static_cast<int64_t>(before.bytes.size()) / 8);
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, MetadataRoundTripTest,
                         ::testing::ValuesIn(testing::MetadataCases()),
                         [](const auto& info) { return std::string(info.param.label); });

// Locking by root keeps the owner, so a set-user-ID program could come back
// as it was; but once its owner changed while locked, the bits it had no
// longer belong to anyone and stay off, as cp drops them.
TEST_F(MetadataTest, SetIdBitsDoNotFollowAChangeOfOwner) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "skipped: changing owners needs root";
  }
  const std::string path = dir_ / "tool";
  testing::WriteAll(path, "#!/bin/sh\n");
  ASSERT_EQ(testing::Chown(path, 4321, 4321, 06755), "");
  ASSERT_EQ(AddToVault(ctx_, path), AddResult::Added);
  ASSERT_EQ(::chown(path.c_str(), 1234, 4321), 0);
  ASSERT_EQ(RemoveFromVault(ctx_, path), RemoveResult::Removed);
  const FileMeta after = MetaOf(path);
  EXPECT_EQ(after.mode, 0755u);
  EXPECT_EQ(after.uid, 1234u);
  EXPECT_EQ(testing::ReadAll(path), "#!/bin/sh\n");
}

// What the mark says decides the unlocked mode and times; a mark of the
// first form, or one that is garbled, unlocks by the old rule and never
// gives set-id bits.
struct MarkCase {
  const char* label;
  std::string value;  // "%u"/"%g" stand for our own uid and gid
  mode_t unlocked;
  int64_t mtimeNs = -1;  // -1: whatever the write made
};

void PrintTo(const MarkCase& c, std::ostream* os) { *os << c.label; }

class MarkValueTest : public MetadataTest, public ::testing::WithParamInterface<MarkCase> {};

TEST_P(MarkValueTest, DecidesWhatUnlockingGivesBack) {
  const MarkCase& c = GetParam();
  std::string value = c.value;
  for (const auto& [key, id] : {std::pair{"%u", ::geteuid()}, std::pair{"%g", ::getegid()}}) {
    for (size_t at; (at = value.find(key)) != std::string::npos;) {
      value.replace(at, 2, std::to_string(id));
    }
  }
  const std::string path = dir_ / "prog";
  testing::WriteAll(path, "bytes");
  ASSERT_EQ(::chmod(path.c_str(), 04750), 0);
  PosixEnv env(002);
  ctx_.env = &env;
  ASSERT_EQ(AddToVault(ctx_, path), AddResult::Added);
  // Changing a locked file's xattr needs its write bit for a user.
  ::chmod(path.c_str(), 0750);
  ASSERT_EQ(::setxattr(path.c_str(), "user.tresoria.locked", value.data(), value.size(), 0), 0);
  ::chmod(path.c_str(), 0550);

  ASSERT_EQ(RemoveFromVault(ctx_, path), RemoveResult::Removed);
  const FileMeta after = MetaOf(path);
  EXPECT_EQ(after.bytes, "bytes");
  EXPECT_EQ(after.mode, c.unlocked) << std::oct << after.mode;
  if (c.mtimeNs >= 0) {
    EXPECT_EQ(after.mtimeNs, c.mtimeNs);
  }
  EXPECT_TRUE(after.xattrs.empty());
}

// The old rule on the locked 0550 under umask 002: a write bit for each
// read bit, less the umask: 0770, never set-id.
INSTANTIATE_TEST_SUITE_P(
    Values, MarkValueTest,
    ::testing::Values(
        MarkCase{"FirstForm", "1", 0770},
        MarkCase{"Record", "2 mode=04750 uid=%u gid=%g atime=5.000000000 mtime=7.000000009", 04750,
                 7000000009},
        MarkCase{"RecordOfAnotherOwner",
                 "2 mode=04750 uid=4321 gid=%g atime=5.000000000 mtime=7.000000009", 0750},
        MarkCase{"NarrowerRecord", "2 mode=0400 uid=%u gid=%g atime=0.000000000 mtime=0.000000000",
                 0400, 0},
        MarkCase{"MissingTimes", "2 mode=06777 uid=%u gid=%g", 0770},
        MarkCase{"ModeOutOfRange",
                 "2 mode=017777 uid=%u gid=%g atime=5.000000000 mtime=7.000000000", 0770},
        MarkCase{"LaterVersion", "3 mode=06777 uid=%u gid=%g atime=5.000000000 mtime=7.000000000",
                 0770},
        MarkCase{"Garbage", std::string("2 mode=\xff\0\n", 10), 0770}),
    [](const auto& info) { return std::string(info.param.label); });

// A user locking a file that another account owns, or whose group is not
// one of the user's, in a folder the user may write: the copy would be the
// user's, so it is refused before anything changes. Runs as an unprivileged
// child of a root test, the only way to own files for two accounts.
struct ForeignCase {
  const char* label;
  uid_t fileUid;
  gid_t fileGid;
  bool lockedFirst;                                         // taken out rather than put in
  std::string (*dress)(const std::string& path) = nullptr;  // after the owner
  const char* refusal = "another user";                     // what it says
};

void PrintTo(const ForeignCase& c, std::ostream* os) { *os << c.label; }

class ForeignOwnerTest : public MetadataTest, public ::testing::WithParamInterface<ForeignCase> {};

TEST_P(ForeignOwnerTest, IsRefusedBeforeAnythingChanges) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "skipped: making another account's file needs root";
  }
  const ForeignCase& c = GetParam();
  constexpr uid_t kUser = 4000;
  constexpr gid_t kGroup = 4000;
  const std::string path = dir_ / "shared.txt";
  testing::WriteAll(path, "shared");
  ASSERT_EQ(testing::Chown(path, c.fileUid, c.fileGid, 0666), "");
  if (c.dress != nullptr) {
    ASSERT_EQ(c.dress(path), "");
  }
  if (c.lockedFirst) {
    ASSERT_EQ(AddToVault(ctx_, path), AddResult::Added);
  }
  // The store is the user's own, so that the file is the one thing here
  // that is not: a store of another account is refused before any file.
  ASSERT_EQ(::lchown(ctx_.paths.dir.c_str(), kUser, kGroup), 0);
  for (const auto& entry : std::filesystem::directory_iterator(ctx_.paths.dir)) {
    ASSERT_EQ(::lchown(entry.path().c_str(), kUser, kGroup), 0) << entry.path();
  }
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0777), 0);
  const auto before = testing::SnapshotTree(dir_.path());
  const FileMeta meta = MetaOf(path);

  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(kGroup) != 0 || ::setuid(kUser) != 0) {
      ::_exit(2);
    }
    try {
      c.lockedFirst ? (void)RemoveFromVault(ctx_, path) : (void)AddToVault(ctx_, path);
    } catch (const Refusal& e) {
      ::_exit(std::string(e.what()).find(c.refusal) != std::string::npos ? 0 : 3);
    } catch (...) {
      ::_exit(4);
    }
    ::_exit(5);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "2: no drop, 3: other refusal, 4: other error, 5: done";
  EXPECT_EQ(testing::SnapshotTree(dir_.path()), before);
  EXPECT_EQ(MetaOf(path), meta);
}

INSTANTIATE_TEST_SUITE_P(Owners, ForeignOwnerTest,
                         ::testing::Values(ForeignCase{"AnotherOwner", 4001, 4000, false},
                                           ForeignCase{"AGroupNotOurs", 4000, 4001, false},
                                           ForeignCase{"LockedOfAnotherOwner", 4001, 4000, true},
                                           // Its own file, but only root sets capabilities.
                                           ForeignCase{"CapabilityOnlyRootSets", 4000, 4000, false,
                                                       testing::GiveCapability, "capabilities"}),
                         [](const auto& info) { return std::string(info.param.label); });

// The folder's default ACL names another account: the copy is born with it,
// and it must reach neither the locked file nor the file that comes back.
struct InheritCase {
  const char* label;
  bool ownAcl;  // the file has an ACL of its own, naming yet another account
};

void PrintTo(const InheritCase& c, std::ostream* os) { *os << c.label; }

class NothingInheritedTest : public MetadataTest,
                             public ::testing::WithParamInterface<InheritCase> {};

std::set<std::string> NamesOf(const std::map<std::string, std::string>& xattrs) {
  std::set<std::string> names;
  for (const auto& [name, value] : xattrs) {
    if (name != "user.tresoria.locked" && name != "user.DOSATTRIB") names.insert(name);
  }
  return names;
}

TEST_P(NothingInheritedTest, HoldsExactlyTheOriginalsEntries) {
  const std::string shared = dir_ / "shared";
  std::filesystem::create_directory(shared);
  // User 9876 may read whatever is made here.
  const testing::AclEntries peerReads = {{{testing::kUserObj, 0xffffffffu}, 7},
                                         {{testing::kUser, 9876}, 4},
                                         {{testing::kGroupObj, 0xffffffffu}, 5},
                                         {{testing::kMask, 0xffffffffu}, 5},
                                         {{testing::kOther, 0xffffffffu}, 0}};
  if (const std::string why =
          testing::SetXattr(shared, "system.posix_acl_default", testing::AclBytes(peerReads));
      !why.empty()) {
    GTEST_SKIP() << "skipped: " << why;
  }
  const std::string path = shared + "/letter.txt";
  testing::WriteAll(path, "for my eyes only");
  // Made here, it has the folder's entries: the user's own file has none.
  ::removexattr(path.c_str(), "system.posix_acl_access");
  ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
  if (GetParam().ownAcl) {
    ASSERT_EQ(
        testing::SetXattr(path, "system.posix_acl_access", testing::AclBytes(testing::SharedAcl())),
        "");
  }
  const FileMeta before = MetaOf(path);

  ASSERT_EQ(AddToVault(ctx_, path), AddResult::Added);
  const FileMeta locked = MetaOf(path);
  EXPECT_EQ(NamesOf(locked.xattrs), NamesOf(before.xattrs));
  if (GetParam().ownAcl) {
    for (const auto& [key, perm] : testing::ParseAcl(locked.xattrs.at("system.posix_acl_access"))) {
      EXPECT_FALSE(key.first == testing::kUser && key.second == 9876) << "the folder's entry";
    }
  }
  ASSERT_EQ(RemoveFromVault(ctx_, path), RemoveResult::Removed);
  EXPECT_EQ(MetaOf(path), before);
}

INSTANTIATE_TEST_SUITE_P(Files, NothingInheritedTest,
                         ::testing::Values(InheritCase{"WithoutAnAcl", false},
                                           InheritCase{"WithAnAclOfItsOwn", true}),
                         [](const auto& info) { return std::string(info.param.label); });

// The file flags a user may set come back, and stay while the file is
// locked. Each is tried on an image of a file system that takes it, not on
// whatever the temporary folder is (tmpfs takes hardly any). Copy-on-write
// off is btrfs's, and only an empty file takes it.
struct FlagCase {
  const char* label;
  int flags;
  const char* fileSystem;
  const char* imageSize = "4M";  // btrfs makes nothing smaller than about 110 MiB
};

void PrintTo(const FlagCase& c, std::ostream* os) { *os << c.label; }

class FileFlagsTest : public MetadataTest, public ::testing::WithParamInterface<FlagCase> {};

int FlagsAt(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  int flags = -1;
  if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) flags = -1;
  if (fd >= 0) ::close(fd);
  return flags;
}

TEST_P(FileFlagsTest, ComeBackAndStayWhileLocked) {
  const FlagCase& c = GetParam();
  const auto mount =
      testing::ScratchMount::Loop(dir_ / "flags", dir_ / "image", c.fileSystem,
                                  std::string("mkfs.") + c.fileSystem + " -q", c.imageSize);
  if (!mount.mounted()) GTEST_SKIP() << "skipped: " << mount.why();
  const std::string path = mount.dir() + "/f.bin";
  const std::string plain = testing::Pattern(10000);
  {
    // Set while the file is empty, the only time copy-on-write can be turned off.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    int flags = 0;
    const bool set = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                     (flags |= c.flags, ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
    const int err = errno;
    ASSERT_EQ(::write(fd, plain.data(), plain.size()), static_cast<ssize_t>(plain.size()));
    ::close(fd);
    if (!set)
      GTEST_SKIP() << "skipped: this file system takes no such flag: " << std::strerror(err);
  }
  ASSERT_EQ(FlagsAt(path) & c.flags, c.flags);
  ASSERT_EQ(AddToVault(ctx_, path), AddResult::Added);
  EXPECT_EQ(FlagsAt(path) & c.flags, c.flags) << "lost while locked";
  ASSERT_EQ(RemoveFromVault(ctx_, path), RemoveResult::Removed);
  EXPECT_EQ(FlagsAt(path) & c.flags, c.flags) << "lost when unlocked";
  EXPECT_EQ(testing::ReadAll(path), plain);
}

INSTANTIATE_TEST_SUITE_P(
    Flags, FileFlagsTest,
    ::testing::Values(
        FlagCase{"NoDump", FS_NODUMP_FL, "ext4"}, FlagCase{"NoAtime", FS_NOATIME_FL, "ext4"},
        FlagCase{"Compressed", FS_COMPR_FL, "ext4"}, FlagCase{"SecureDelete", FS_SECRM_FL, "ext4"},
        FlagCase{"Undeletable", FS_UNRM_FL, "ext4"},
        FlagCase{"AllAtOnce", FS_NODUMP_FL | FS_NOATIME_FL | FS_SECRM_FL | FS_UNRM_FL, "ext4"},
        FlagCase{"NoCopyOnWriteOnBtrfs", FS_NOCOW_FL, "btrfs", "128M"}),
    [](const auto& info) { return std::string(info.param.label); });

// Holes come back at the file system's own block size: on a volume of 1 KiB
// blocks, holes of a few blocks between data that a 4 KiB unit would fill.
TEST_F(MetadataTest, HolesComeBackAtTheFileSystemsBlockSize) {
  const std::string folder = dir_ / "small";
  auto mount = testing::ScratchMount::Loop(folder, dir_ / "image", "ext4", "mkfs.ext4 -q -b 1024");
  if (!mount.mounted()) GTEST_SKIP() << "skipped: " << mount.why();
  const std::string path = folder + "/sparse.bin";
  {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    const std::string data(1000, 'd');
    // Data, a hole of two blocks, data, then a hole to an uneven end.
    ASSERT_EQ(::pwrite(fd, data.data(), data.size(), 0), 1000);
    ASSERT_EQ(::pwrite(fd, data.data(), data.size(), 3072), 1000);
    ASSERT_EQ(::ftruncate(fd, 10000), 0);
    ::close(fd);
  }
  const FileMeta before = MetaOf(path);
  ASSERT_EQ(AddToVault(ctx_, path), AddResult::Added);
  ASSERT_EQ(RemoveFromVault(ctx_, path), RemoveResult::Removed);
  const FileMeta after = MetaOf(path);
  EXPECT_EQ(after, before);
  EXPECT_EQ(after.blocks, before.blocks) << "holes filled";
}

// A failure taking the owner or the xattrs over names the file it failed on:
// reading from the original, or setting on the working file. A closed
// descriptor makes each step fail where it stands.
TEST(MetadataErrorTest, NamesTheFileItFailedOn) {
  testing::TempDir dir;
  const std::string original = testing::MakeFile(dir / "original");
  const int fd = ::open(original.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // With a tag to set, setting it fails first; without one, listing the
  // working file's own does.
  ::fsetxattr(fd, "user.tag", "v", 1, 0);
  struct stat st {};
  ASSERT_EQ(::fstat(fd, &st), 0);
  const auto NameIn = [](const std::function<void()>& step) {
    try {
      step();
    } catch (const IoError& e) {
      return e.path();
    }
    return std::string("(nothing thrown)");
  };
  constexpr int kClosed = -1;
  const auto none = [](std::string_view) { return false; };
  EXPECT_EQ(NameIn([&] { KeepOwner(kClosed, st, "work"); }), "work");
  EXPECT_EQ(NameIn([&] { CopyXattrs(kClosed, "original", fd, "work", none); }), "original");
  EXPECT_EQ(NameIn([&] { CopyXattrs(fd, "original", kClosed, "work", none); }), "work");
  ::close(fd);
}

}  // namespace
}  // namespace tresoria
