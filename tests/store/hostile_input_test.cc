// Names and files a user (or a hostile one) may hand the store: each gets a
// plain answer, and nothing is lost on the way. A file that is locked is
// taken out again, and then every byte, mode and extended attribute under the
// test folder (the store included) is as it was before.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "store/access_code.h"
#include "store/io_error.h"
#include "store/locking.h"
#include "store/tell_tale.h"
#include "store/vault_index.h"
#include "support/file_state.h"
#include "support/temp_dir.h"

namespace tresoria {
namespace {

namespace fs = std::filesystem;
using testing::ReadAll;
using testing::SnapshotTree;
using testing::TempDir;
using testing::WriteAll;

// Turns a normal return, or a Refusal or IoError, into one string so a case can expect a single
// value such as "Refusal: " followed by the message; any other exception propagates and fails the
// test.
template <typename Op>
std::string Outcome(Op op) {
  try {
    return op();
  } catch (const Refusal& e) {
    return std::string("Refusal: ") + e.what();
  } catch (const IoError& e) {
    return std::string("IoError: ") + e.what();
  }
}

// Any AddResult other than Added is reported as "NotFound".
std::string Add(const StoreContext& ctx, const std::string& name) {
  return Outcome([&]() -> std::string {
    return AddToVault(ctx, name) == AddResult::Added ? "Added" : "NotFound";
  });
}

// Any RemoveResult other than Removed is reported as "NotFound".
std::string Remove(const StoreContext& ctx, const std::string& name) {
  return Outcome([&]() -> std::string {
    return RemoveFromVault(ctx, name) == RemoveResult::Removed ? "Removed" : "NotFound";
  });
}

// The mode is set after the bytes are written, so modes without write permission such as 0200 or
// 0000 still end up with content.
std::string MakeFile(const std::string& path, const std::string& bytes = "user data",
                     mode_t mode = 0644) {
  WriteAll(path, bytes);
  ::chmod(path.c_str(), mode);
  return path;
}

// The expected outcomes are whole strings, message text included, so a change to a message wording
// breaks these cases.
const std::string kStoreFile = "Refusal: The Vault's own files cannot be put into the Vault";
const std::string kBadChar =
    "Refusal: A file name holding CR or Ctrl-Z cannot stand in the Vault's index";
// Evaluated once at startup; root ignores folder write permission, so one case expects a different
// outcome depending on it.
const bool kRoot = ::geteuid() == 0;

struct HostileCase {
  const char* label;
  // Makes the files and returns the name to hand over.
  std::function<std::string(const std::string& dir, const StoreContext&)> setUp;
  // Compared with the string from Add.
  std::string outcome;  // of adding; "Added" means it is then taken out again
};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.label; }

class HostileInputTest : public ::testing::TestWithParam<HostileCase> {
 protected:
  // dir_ is declared before ctx_ and so is constructed first, which makes its path valid when the
  // context is built.
  HostileInputTest() : ctx_(testing::TestContext(Env::Default(), dir_.path())) {
    PrepareStoreDir(ctx_);
    SetCode(ctx_, "12345678", "12345678");
    ClearLog(ctx_);
    EnsureIndex(ctx_);
    // A line belonging to no test file, which must survive every case unchanged in the index.
    AppendToIndex(ctx_, "someone else's file");
  }

  TempDir dir_;
  StoreContext ctx_;
};

TEST_P(HostileInputTest, AnsweredPlainlyAndNothingLost) {
  const auto& c = GetParam();
  const std::string name = c.setUp(dir_.path(), ctx_);
  // The snapshot is taken after the fixture and the case have made their files, so the store files
  // and the case's own files are part of the state that must come back.
  const auto before = SnapshotTree(dir_.path());
  ::alarm(20);  // a name that blocks an open (a FIFO) ends the test, not the suite
  const std::string outcome = Add(ctx_, name);
  EXPECT_EQ(outcome, c.outcome);
  if (outcome == "Added") {
    EXPECT_NE(ReadAll(name), ReadAll(dir_.path() + "/never"));
    // Removal must restore the file exactly, or the snapshot comparison below fails.
    EXPECT_EQ(Remove(ctx_, name), "Removed");
  } else {
    // Nothing to take out: removing it is refused as plainly.
    const std::string removed = Remove(ctx_, name);
    // Any of these plain answers is accepted; a crash or an exception of another type is not.
    EXPECT_TRUE(removed == "NotFound" || removed.starts_with("Refusal: ") ||
                removed.starts_with("IoError: "))
        << removed;
  }
  ::alarm(0);
  // Compares the whole tree, the store files included, against the snapshot taken before the add.
  EXPECT_EQ(SnapshotTree(dir_.path()), before);
  std::vector<std::string> lines;
  // Only the foreign line may remain: the case left no line of its own behind and removed nothing
  // that was not its own.
  LoadIndex(ctx_, nullptr, [&](const std::string& l) { lines.push_back(l); });
  EXPECT_EQ(lines, std::vector<std::string>{"someone else's file"});
  // The access code set in the fixture must still grant entry after the case.
  EXPECT_EQ(CheckEntry(ctx_, "12345678"), EntryResult::Granted);
}

using Dir = const std::string&;
using Ctx = const StoreContext&;

INSTANTIATE_TEST_SUITE_P(
    Names, HostileInputTest,
    ::testing::Values(
        HostileCase{"LfInName", [](Dir d, Ctx) { return MakeFile(d + "/a\nb"); }, "Added"},
        HostileCase{"CrInName", [](Dir d, Ctx) { return MakeFile(d + "/a\rb"); }, kBadChar},
        HostileCase{"CtrlZInName",
                    [](Dir d, Ctx) {
                      // The literal is split because a hex escape would otherwise absorb the
                      // following "b", a hex digit, into \x1ab.
                      return MakeFile(d +
                                      "/a\x1a"
                                      "b");
                    },
                    kBadChar},
        HostileCase{"LeadingSpaces", [](Dir d, Ctx) { return MakeFile(d + "/  lead.txt"); },
                    "Added"},
        HostileCase{"TrailingSpaces", [](Dir d, Ctx) { return MakeFile(d + "/trail.txt  "); },
                    "Added"},
        HostileCase{"SpacesAroundAnExistingName",
                    [](Dir d, Ctx) {
                      MakeFile(d + "/f.txt");
                      // The store does not trim the name: f.txt exists, but " f.txt " does not.
                      return d + "/ f.txt ";
                    },
                    "NotFound"},
        HostileCase{"RelativeNameWithSpaces",
                    [](Dir d, Ctx) {
                      MakeFile(d + "/f.txt");
                      // The leading space turns the name into a relative path that names no file.
                      return " " + d + "/f.txt";
                    },
                    "NotFound"},
        HostileCase{"NotUtf8", [](Dir d, Ctx) { return MakeFile(d + "/caf\xe9\xff.txt"); },
                    "Added"},
        HostileCase{"NulInName",
                    [](Dir d, Ctx) {
                      MakeFile(d + "/f.txt");
                      // NotFound shows the name is not cut at the NUL, which would otherwise reach
                      // f.txt.
                      return d + "/f.txt" + std::string(1, '\0') + "x";
                    },
                    "NotFound"},
        HostileCase{"FourThousandCharacterName",
                    [](Dir d, Ctx) { return d + "/" + std::string(4000, 'n'); }, "NotFound"},
        HostileCase{"FourThousandCharacterPathThatExists",
                    [](Dir d, Ctx) {
                      // Nests 60-character folders until the path reaches at least 3900
                      // characters, then adds a final name that brings the total to exactly 4000
                      // characters; that last name is at most 100 characters long.
                      std::string path = d;
                      while (path.size() < 3900) path += "/" + std::string(60, 'd');
                      fs::create_directories(path);
                      path += "/" + std::string(4000 - path.size(), 'f');
                      return MakeFile(path);
                    },
                    "Added"},
        HostileCase{"Directory",
                    [](Dir d, Ctx) {
                      fs::create_directory(d + "/folder");
                      // A folder is reported as NotFound rather than refused.
                      return d + "/folder";
                    },
                    "NotFound"},
        HostileCase{"SymbolicLinkToFile",
                    [](Dir d, Ctx) {
                      MakeFile(d + "/target");
                      fs::create_symlink(d + "/target", d + "/link");
                      // The link itself is refused, even though its target is an ordinary file.
                      return d + "/link";
                    },
                    "Refusal: A symbolic link cannot be put into the Vault: add the file it "
                    "points to"},
        HostileCase{"DanglingSymbolicLink",
                    [](Dir d, Ctx) {
                      fs::create_symlink(d + "/nowhere", d + "/link");
                      // A link to nothing is NotFound, not a refusal.
                      return d + "/link";
                    },
                    "NotFound"},
        HostileCase{"SymbolicLinkLoop",
                    [](Dir d, Ctx) {
                      fs::create_symlink(d + "/loop", d + "/loop");
                      // The link points to itself, so following it can never resolve.
                      return d + "/loop";
                    },
                    "NotFound"},
        HostileCase{"Fifo",
                    [](Dir d, Ctx) {
                      ::mkfifo((d + "/fifo").c_str(), 0644);
                      // Opening a FIFO for reading can block, which is what the alarm in the test
                      // guards against.
                      return d + "/fifo";
                    },
                    "NotFound"},
        HostileCase{"DevNull", [](Dir, Ctx) { return std::string("/dev/null"); }, "NotFound"},
        // Root may write into the folder anyway, so the file is locked and
        // restored; anyone else is told the folder is not theirs to write.
        HostileCase{"FileInFolderWithoutWritePermission",
                    [](Dir d, Ctx) {
                      fs::create_directory(d + "/ro");
                      MakeFile(d + "/ro/f.txt");
                      ::chmod((d + "/ro").c_str(), 0555);
                      return d + "/ro/f.txt";
                    },
                    kRoot ? "Added" : "IoError: File access denied"},
        // No one may read it, root included: locking would leave a file that
        // could not be given its mode back.
        HostileCase{"FileWithoutReadPermission",
                    [](Dir d, Ctx) { return MakeFile(d + "/wo.txt", "secret", 0200); },
                    "IoError: File access denied"},
        HostileCase{"FileWithNoPermissionAtAll",
                    [](Dir d, Ctx) { return MakeFile(d + "/none.txt", "secret", 0000); },
                    "IoError: File access denied"},
        HostileCase{"HardLinkedFile",
                    [](Dir d, Ctx) {
                      MakeFile(d + "/f");
                      fs::create_hard_link(d + "/f", d + "/g");
                      // Either name of the pair is refused; g is handed over while f still shares
                      // its data.
                      return d + "/g";
                    },
                    "Refusal: A file with more than one name (hard link) cannot be put into "
                    "the Vault"},
        HostileCase{"StoreFolder", [](Dir, Ctx ctx) { return ctx.paths.dir; }, "NotFound"},
        HostileCase{"AccessCodeFile", [](Dir, Ctx ctx) { return ctx.paths.accessCode; },
                    kStoreFile},
        HostileCase{"IllegalLog", [](Dir, Ctx ctx) { return ctx.paths.illegalLog; }, kStoreFile},
        HostileCase{"VaultIndex", [](Dir, Ctx ctx) { return ctx.paths.vaultIndex; }, kStoreFile},
        HostileCase{"VaultIndexThroughALinkedFolder",
                    [](Dir d, Ctx ctx) {
                      // The index reached through another folder's link is still recognised as one
                      // of the store's own files.
                      fs::create_directory_symlink(ctx.paths.dir, d + "/elsewhere");
                      return d + "/elsewhere/vault.dat";
                    },
                    kStoreFile}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace tresoria
