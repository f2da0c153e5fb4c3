#include "store/files.h"

#include <optional>

#include "store/context.h"
#include "store/in_flight.h"
#include "store/io_error.h"

namespace tresoria {

const char kWorkFilePrefix[] = ".tresoria-";
const char kWorkFileSuffix[] = ".tmp";

namespace {

// On the way out of a failure, which is the one to report: a line left on
// the record only makes the next start look for a file that is gone.
void TryClearInFlight(const StoreGuard& held, const std::string& line) {
  try {
    ClearInFlight(held, line);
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

// Coarse file system clocks, and a change made just as the times are read.
constexpr std::time_t kSettleSeconds = 3;

bool SettledBy(int64_t modifiedNs, int64_t changedNs, std::time_t now) {
  const int64_t before = (static_cast<int64_t>(now) - kSettleSeconds) * 1000000000;
  return changedNs < before && modifiedNs < before;
}

void CreateEmpty(Env* env, const std::string& path) { env->CreateOrTruncate(path)->Close(); }

bool IsWorkFileName(const std::string& name) {
  const std::string prefix = kWorkFilePrefix;
  const std::string suffix = kWorkFileSuffix;
  return name.size() > prefix.size() + suffix.size() && name.starts_with(prefix) &&
         name.ends_with(suffix);
}

void ReplaceThroughTemp(const StoreGuard& held, const std::string& target,
                        std::unique_ptr<ReadableFile> source, const ReplaceSteps& steps) {
  const std::string dir = DirName(target);
  if (dir == held.ctx().paths.dir) {
    ReplaceThroughTemp(held, held.folder(), target, std::move(source), steps);
    return;
  }
  auto folder = held.ctx().env->OpenFolder(dir);
  ReplaceThroughTemp(held, *folder, target, std::move(source), steps);
}

void ReplaceThroughTemp(const StoreGuard& held, Folder& folder, const std::string& target,
                        std::unique_ptr<ReadableFile> source, const ReplaceSteps& steps) {
  const StoreContext& ctx = held.ctx();
  Env* env = ctx.env;
  const std::string name = BaseName(target);
  const bool hadSource = source != nullptr;
  // The store directory is swept at every start; any other folder only
  // through the record.
  const bool beside = DirName(target) != ctx.paths.dir;
  if (hadSource || !beside) {
    FileInfo here;
    const bool there = env->StatIn(folder, name, &here);
    // The folder must hold the very file that was opened: a folder on the
    // way swapped for a link would otherwise take the working file elsewhere.
    if (hadSource) {
      if (!there || here.id != source->Info().id) {
        throw IoError::Other(ErrorKind::kBusy, kSharingViolationNumber, target);
      }
    }
    // A store file that is another name of a user's file, or another
    // account's, is not ours to replace.
    if (!beside && there && (here.links > 1 || !here.ownedByUser)) {
      throw SharedStoreFile(target);
    }
  }
  const std::string prefix = NewWorkFilePrefix();
  std::string line;
  if (beside) {
    // Most folders are named absolute already: the name is asked for only
    // where there is something to resolve.
    const std::string where =
        IsResolvedName(folder.path()) ? folder.path() : env->AbsoluteName(folder.path());
    line = RecordInFlight(held, where, prefix);
  }
  std::string work;
  std::unique_ptr<WritableFile> out;
  bool leftBehind = false;
  std::optional<FileId> ours;  // the working file's identity, once it is whole
  bool swapping = false;
  // On the way out of a failure, with the working file still ours.
  const auto CleanUp = [&] {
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
    if (beside && removed) TryClearInFlight(held, line);
  };
  try {
    out = env->CreateUniqueIn(folder, prefix, kWorkFileSuffix, steps.access, &work);
    // The store's own files are ours and bear no flags of a user's; every
    // file beside the user's (the folder's hidden list among them) keeps its.
    if (source && beside) env->KeepFlags(*source, *out);
    if (steps.produce) steps.produce(source.get(), *out);
    if (steps.finish) steps.finish(source.get(), *out);
    if (ctx.durable && steps.sync) out->Sync();
    out->Close();
    FileInfo made;
    if (!env->StatIn(folder, work, &made)) {
      throw IoError(ErrorKind::kNotFound, IoError::kFileNotFound, JoinPath(folder.path(), work));
    }
    ours = made.id;
    if (beside && hadSource) {
      // From the swap on, the name `work` may hold the user's file (until a
      // changed one is swapped back): the record says which file is ours and
      // which the original, so that a kill in between costs the user nothing.
      line = UpdateInFlight(held, line, {name, *ours, source->Info()});
    }
    // The source stays open to the swap: its guard against writers holds
    // from the copy's last look to the exchange.
    swapping = true;
    const bool gone = env->ReplaceIn(folder, work, name, hadSource ? source.get() : nullptr);
    source.reset();
    if (!gone) {
      // What was swapped out, the old bytes, stands under the working name.
      try {
        env->RemoveIn(folder, work);
      } catch (const IoError&) {
        // The new content is in place, and that is the outcome; the old one
        // stays on the record until a start sweeps it.
        leftBehind = true;
      }
    }
  } catch (const IoError& e) {
    // A swap that failed half-way (not one refused with both files in their
    // places) may have left the user's file under the working name.
    if (swapping && !e.IsBusy()) {
      bool oursThere = false;
      try {
        FileInfo there;
        oursThere = env->StatIn(folder, work, &there) && there.id == *ours;
      } catch (const IoError&) {
        // Whose it is cannot be told: it stays, on the record where it has one.
      }
      if (!oursThere) throw;
    }
    CleanUp();
    throw;
  } catch (...) {
    CleanUp();
    throw;
  }
  if (ctx.durable && steps.sync) env->SyncFolder(folder);
  if (beside && !leftBehind) ClearInFlight(held, line);
}

}  // namespace tresoria
