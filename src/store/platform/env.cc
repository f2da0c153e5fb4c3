/*
 * Supplies the fallbacks that an Env platform keeps unless it overrides them. The hold calls hand
 * back objects that keep no one out, and the folder calls work by the folder's path through Stat,
 * ListDir, RenameFile, RemoveFile and SyncDir. The calls a platform may lack answer "nothing
 * known" (null, kOther, no stamp) or throw. OpenFolderStrictly checks each step of its path before
 * handing over to OpenFolder. ReplaceIn compares the still open expected file with the name before
 * it renames.
 */
#include "store/platform/env.h"

#include <filesystem>
#include <system_error>

#include "store/base/io_error.h"
#include "store/base/paths.h"

namespace tresoria {

std::unique_ptr<StoreLock> Env::LockStore(const std::string&, bool) {
  // Never null, so a caller that does not wait always gets the store.
  return std::make_unique<StoreLock>();
}

std::unique_ptr<StoreLock> Env::MarkFile(const std::string&, bool) {
  return std::make_unique<StoreLock>();
}

std::string Env::AbsoluteName(const std::string& name) {
  // An empty name comes back as it is, without asking for the working folder.
  if (name.empty()) return name;
  std::error_code ec;
  const auto absolute = std::filesystem::absolute(name, ec);
  // A working folder that cannot be told throws, with the system's error number, under the name
  // asked for.
  if (ec) throw IoError::Other(ErrorKind::kOther, ec.value(), name);
  return ResolveDots(absolute.string());
}

std::unique_ptr<Folder> Env::OpenFolder(const std::string& dir) {
  // "" stands for the working folder: Stat is asked about "." while the Folder keeps `dir` as
  // given.
  const std::string path = dir.empty() ? "." : dir;
  FileInfo info;
  if (!Stat(path, &info, /*follow=*/true)) {
    throw IoError(ErrorKind::kNotFound, IoError::kFileNotFound, path);
  }
  if (info.kind != FileKind::kDirectory) {
    throw IoError(ErrorKind::kNotFound, IoError::kInvalidFilename, path);
  }
  // The identity comes from this Stat; later calls go by the folder's path.
  return std::make_unique<Folder>(dir, info.id);
}

namespace {

// The steps of an absolute path, "" for one that is not or that holds "." or "..".
bool StrictSteps(const std::string& dir, std::vector<std::string>* steps) {
  // Absolute means a leading "/" or a drive letter with its separator ("C:\" or "C:/"); "C:a" is
  // relative to the drive and refused.
  const bool absolute = dir.starts_with("/") ||
                        (dir.size() > 2 && dir[1] == ':' && (dir[2] == '\\' || dir[2] == '/'));
  if (!absolute) return false;
  std::string step;
  // The loop runs one past the end, so the last step is closed as if by a separator; "/a//b/"
  // gives ["a", "b"], with empty steps dropped.
  for (size_t i = 0; i <= dir.size(); ++i) {
    if (i == dir.size() || dir[i] == '/' || dir[i] == '\\') {
      if (step == "." || step == "..") return false;
      if (!step.empty()) steps->push_back(step);
      step.clear();
    } else {
      step += dir[i];
    }
  }
  return true;
}

}  // namespace

std::unique_ptr<Folder> Env::OpenFolderStrictly(const std::string& dir) {
  std::vector<std::string> steps;
  // A relative path or a dot step is told as a missing folder.
  if (!StrictSteps(dir, &steps)) throw IoError(ErrorKind::kNotFound, IoError::kFileNotFound, dir);
  // Every step but the root (a drive letter, say) must be a folder itself.
  std::string path = dir.starts_with("/") ? "" : dir.substr(0, 2);
  for (size_t i = dir.starts_with("/") ? 0 : 1; i < steps.size(); ++i) {
    path += "/" + steps[i];
    FileInfo info;
    // Without following, a step that is a link is described as the link, not as a folder, so it
    // fails here like a missing one.
    if (!Stat(path, &info, /*follow=*/false) || info.kind != FileKind::kDirectory) {
      throw IoError(ErrorKind::kNotFound, IoError::kFileNotFound, dir);
    }
  }
  return OpenFolder(dir);
}

// Goes by the path, so it lists whatever stands there now.
std::vector<std::string> Env::ListIn(Folder& folder) { return ListDir(folder.path()); }

bool Env::StatIn(Folder& folder, const std::string& name, FileInfo* info) {
  return Stat(JoinPath(folder.path(), name), info, /*follow=*/false);
}

std::vector<FileKind> Env::KindsInFolder(const std::string&,
                                         const std::vector<std::string_view>& names, size_t) {
  // One kOther per name, in order, which sends the caller to Stat for each; no names gives an
  // empty list.
  return std::vector<FileKind>(names.size(), FileKind::kOther);
}

std::optional<FolderStamp> Env::StampOfFolder(const std::string&) { return std::nullopt; }

std::unique_ptr<WritableFile> Env::CreateUniqueIn(Folder& folder, const std::string& prefix,
                                                  const std::string& suffix, NewFileAccess access,
                                                  std::string* name) {
  std::string path;
  auto file = CreateUnique(folder.path(), prefix, suffix, access, &path);
  *name = BaseName(path);
  return file;
}

std::unique_ptr<WritableFile> Env::CreateUnnamedIn(Folder&, NewFileAccess, FileId*) {
  // Null sends the caller to make a named file; *id is left as it was.
  return nullptr;
}

void Env::NameUniqueIn(Folder& folder, WritableFile&, const std::string& prefix,
                       const std::string& suffix, std::string*) {
  // Told under the joined name prefix + suffix.
  throw IoError::Other(ErrorKind::kNotSupported, 50, JoinPath(folder.path(), prefix + suffix));
}

bool Env::ReplaceIn(Folder& folder, const std::string& work, const std::string& target,
                    ReadableFile* expected) {
  const std::string to = JoinPath(folder.path(), target);
  // Without `expected` the rename simply goes ahead, whether or not `target` exists.
  if (expected != nullptr) {
    // Looked at while the file is still held open: on Windows no one can
    // have written to it since it was opened, which shares no writing.
    const FileInfo opened = expected->Info();
    // `opened` is the file as it was opened, `held` the same handle now; the Stat without
    // following checks that the name still reaches that file's identity.
    const FileInfo held = InfoNow(*expected);
    FileInfo now;
    if (!Stat(to, &now, /*follow=*/false) || now.id != opened.id || held.size != opened.size ||
        held.modifiedNs != opened.modifiedNs || held.changedNs != opened.changedNs ||
        held.links != opened.links) {
      // Thrown before any rename, so `work` and `target` both stay as they were.
      throw IoError::Other(ErrorKind::kBusy, kSharingViolationNumber, to);
    }
    // Our own open would refuse the rename on Windows: let go at the last moment.
    expected->Close();
  }
  // Returns true because the name `work` is gone once the rename succeeds; a failure throws under
  // `to`.
  RenameFile(JoinPath(folder.path(), work), to);
  return true;
}

void Env::RemoveIn(Folder& folder, const std::string& name) {
  // By path, like every folder call here.
  RemoveFile(JoinPath(folder.path(), name));
}

void Env::SyncFolder(Folder& folder) { SyncDir(folder.path()); }

// No flags to keep; `work` is left as it is.
void Env::KeepFlags(ReadableFile&, WritableFile&) {}

// Every file passes.
void Env::RefuseIfOpenForWriting(ReadableFile&) {}

// The same Info() that ReplaceIn compares against, so the fallback sees a change only where Info()
// itself asks the handle anew.
FileInfo Env::InfoNow(ReadableFile& file) { return file.Info(); }

}  // namespace tresoria
