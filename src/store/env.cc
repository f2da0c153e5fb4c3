/*
 * Name-based defaults for Env's folder-relative calls. Each joins the folder's path with a name
 * and forwards to the path-based calls, so a platform needs only those. LockStore ignores both
 * arguments and returns a default-constructed StoreLock.
 */
#include "store/env.h"

#include <filesystem>
#include <system_error>

#include "store/io_error.h"
#include "store/paths.h"

namespace tresoria {

std::unique_ptr<StoreLock> Env::LockStore(const std::string&, bool) {
  return std::make_unique<StoreLock>();
}

// An empty name stays empty. Any other name is made absolute against the working directory, then
// its dots are resolved lexically: "a/../b" in "/home/u" gives "/home/u/b".
std::string Env::AbsoluteName(const std::string& name) {
  if (name.empty()) return name;
  std::error_code ec;
  const auto absolute = std::filesystem::absolute(name, ec);
  if (ec) throw IoError::Other(ErrorKind::kOther, ec.value(), name);
  return ResolveDots(absolute.string());
}

std::unique_ptr<Folder> Env::OpenFolder(const std::string& dir) {
  // Stat checks "." for an empty name, but the Folder is built from dir as given.
  const std::string path = dir.empty() ? "." : dir;
  FileInfo info;
  if (!Stat(path, &info, /*follow=*/true)) {
    throw IoError(ErrorKind::kNotFound, IoError::kFileNotFound, path);
  }
  if (info.kind != FileKind::kDirectory) {
    throw IoError(ErrorKind::kNotFound, IoError::kInvalidFilename, path);
  }
  return std::make_unique<Folder>(dir, info.id);
}

bool Env::StatIn(Folder& folder, const std::string& name, FileInfo* info) {
  return Stat(JoinPath(folder.path(), name), info, /*follow=*/false);
}

std::unique_ptr<WritableFile> Env::CreateUniqueIn(Folder& folder, const std::string& prefix,
                                                  const std::string& suffix, NewFileAccess access,
                                                  std::string* name) {
  std::string path;
  auto file = CreateUnique(folder.path(), prefix, suffix, access, &path);
  *name = BaseName(path);
  return file;
}

void Env::ReplaceIn(Folder& folder, const std::string& work, const std::string& target,
                    const FileId* expected) {
  const std::string to = JoinPath(folder.path(), target);
  // With `expected`, the target must still be the same volume and file number. A missing or
  // swapped target fails as busy before anything is renamed.
  if (expected != nullptr) {
    FileInfo now;
    if (!Stat(to, &now, /*follow=*/false) || now.id != *expected) {
      throw IoError::Other(ErrorKind::kBusy, kSharingViolationNumber, to);
    }
  }
  RenameFile(JoinPath(folder.path(), work), to);
}

void Env::RemoveIn(Folder& folder, const std::string& name) {
  RemoveFile(JoinPath(folder.path(), name));
}

void Env::SyncFolder(Folder& folder) { SyncDir(folder.path()); }

void Env::RefuseIfOpenForWriting(ReadableFile&) {}

FileInfo Env::InfoNow(ReadableFile& file) { return file.Info(); }

}  // namespace tresoria
