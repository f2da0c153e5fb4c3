#include "store/files.h"

#include "store/in_flight.h"
#include "store/io_error.h"

namespace tresoria {

const char kWorkFilePrefix[] = ".tresoria-";
const char kWorkFileSuffix[] = ".tmp";

namespace {

// On the way out of a failure, which is the one to report: a line left on
// the record only makes the next start look for a file that is gone.
void TryClearInFlight(const StoreContext& ctx, const std::string& line) {
  try {
    ClearInFlight(ctx, line);
  } catch (const IoError&) {
  }
}

}  // namespace

bool FileExistsAt(Env* env, const std::string& path) {
  // The platform would stop reading the name at a NUL and answer for another file.
  if (path.empty() || path.find('\0') != std::string::npos) return false;
  FileInfo info;
  try {
    if (!env->Stat(path, &info, /*follow=*/true)) return false;
  } catch (const IoError& e) {
    // A missing folder on the way, a name too long for any file, and a loop
    // of links all mean that no file is there.
    if (e.IsNotFound() || e.IsTooLong()) return false;
    throw;
  }
  return info.kind == FileKind::kRegular;
}

void CreateEmpty(Env* env, const std::string& path) { env->CreateOrTruncate(path)->Close(); }

bool IsWorkFileName(const std::string& name) {
  const std::string prefix = kWorkFilePrefix;
  const std::string suffix = kWorkFileSuffix;
  return name.size() > prefix.size() + suffix.size() && name.starts_with(prefix) &&
         name.ends_with(suffix);
}

void ReplaceThroughTemp(const StoreContext& ctx, const std::string& target,
                        std::unique_ptr<ReadableFile> source, const ReplaceSteps& steps) {
  StoreGuard guard(ctx);
  auto folder = ctx.env->OpenFolder(DirName(target));
  ReplaceThroughTemp(ctx, *folder, target, std::move(source), steps);
}

void ReplaceThroughTemp(const StoreContext& ctx, Folder& folder, const std::string& target,
                        std::unique_ptr<ReadableFile> source, const ReplaceSteps& steps) {
  Env* env = ctx.env;
  StoreGuard guard(ctx);
  const std::string name = BaseName(target);
  FileId read;
  const bool hadSource = source != nullptr;
  if (hadSource) {
    // The folder must hold the very file that was opened: a folder on the
    // way swapped for a link would otherwise take the working file elsewhere.
    read = source->Info().id;
    FileInfo here;
    if (!env->StatIn(folder, name, &here) || here.id != read) {
      throw IoError::Other(ErrorKind::kBusy, kSharingViolationNumber, target);
    }
  }
  // The store directory is swept at every start; any other folder only
  // through the record.
  const bool beside = DirName(target) != ctx.paths.dir;
  if (!beside) {
    // A store file that is another name of a user's file, or another
    // account's, is not ours to replace.
    FileInfo here;
    if (env->StatIn(folder, name, &here) && (here.links > 1 || !here.ownedByUser)) {
      throw SharedStoreFile(target);
    }
  }
  const std::string prefix = NewWorkFilePrefix();
  std::string line;
  if (beside) line = RecordInFlight(ctx, env->AbsoluteName(folder.path()), prefix);
  std::string work;
  std::unique_ptr<WritableFile> out;
  bool leftBehind = false;
  try {
    out = env->CreateUniqueIn(folder, prefix, kWorkFileSuffix, steps.access, &work);
    if (steps.produce) steps.produce(source.get(), *out);
    if (steps.finish) steps.finish(source.get(), *out);
    if (source) {
      source->Close();
      source.reset();
    }
    if (ctx.durable) out->Sync();
    out->Close();
    if (!env->ReplaceIn(folder, work, name, hadSource ? &read : nullptr)) {
      // What was swapped out, the old bytes, stands under the working name.
      try {
        env->RemoveIn(folder, work);
      } catch (const IoError&) {
        // The new content is in place, and that is the outcome; the old one
        // stays on the record until a start sweeps it.
        leftBehind = true;
      }
    }
  } catch (...) {
    const bool made = out != nullptr;
    out.reset();
    source.reset();
    bool removed = !made;
    if (made) {
      try {
        env->RemoveIn(folder, work);
        removed = true;
      } catch (const IoError&) {
        // The first failure is the one to report; the working file's name
        // says what it is, and the next start sweeps it.
      }
    }
    if (beside && removed) TryClearInFlight(ctx, line);
    throw;
  }
  if (ctx.durable) env->SyncFolder(folder);
  if (beside && !leftBehind) ClearInFlight(ctx, line);
}

}  // namespace tresoria
