#include "store/hold/swap_in.h"

#include <optional>

#include "store/base/io_error.h"
#include "store/base/paths.h"
#include "store/files/files.h"
#include "store/hold/replace_steps.h"

namespace tresoria {

void SwapIn(const StoreGuard& held, Folder& folder, const std::string& target,
            std::unique_ptr<ReadableFile> source, const ReplaceSteps& steps,
            WorkFileJournal* journal) {
  const StoreContext& ctx = held.ctx();
  Env* env = ctx.env;
  const std::string name = BaseName(target);
  const bool hadSource = source != nullptr;
  const bool beside = journal != nullptr;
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
  std::string work;  // empty while the working file has no name
  std::unique_ptr<WritableFile> out;
  FileId unnamedId;
  if (beside && steps.unnamed) out = env->CreateUnnamedIn(folder, steps.access, &unnamedId);
  const bool unnamed = out != nullptr;
  bool recorded = false;
  if (beside && !unnamed) {
    journal->Creating(prefix);
    recorded = true;
  }
  bool leftBehind = false;
  std::optional<FileId> ours;  // the working file's identity, once it is whole
  bool swapping = false;
  // On the way out of a failure, with the working file still ours. One
  // without a name goes with its last descriptor.
  const auto CleanUp = [&] {
    const bool named = out != nullptr && !work.empty();
    out.reset();
    source.reset();
    bool removed = !named;
    if (named) {
      try {
        env->RemoveIn(folder, work);
        removed = true;
      } catch (const IoError&) {
        // The first failure is the one to report; the working file's name
        // says what it is, and the next start sweeps it.
      }
    }
    if (recorded && removed) journal->Cleared(/*quietly=*/true);
  };
  try {
    if (!unnamed) out = env->CreateUniqueIn(folder, prefix, kWorkFileSuffix, steps.access, &work);
    // The store's own files are ours and bear no flags of a user's; every
    // file beside the user's (the folder's hidden list among them) keeps its.
    if (source && beside) env->KeepFlags(*source, *out);
    if (steps.produce) steps.produce(source.get(), *out);
    if (steps.finish) steps.finish(source.get(), *out);
    if (ctx.durable && steps.sync) out->Sync();
    if (unnamed) {
      // Whole and synced: on record first, then named for the swap alone,
      // so that a kill leaves it nowhere, or on record under its name.
      ours = unnamedId;
      journal->Creating(prefix);
      recorded = true;
      if (hadSource) journal->Swapping(name, *ours, source->Info());
      env->NameUniqueIn(folder, *out, prefix, kWorkFileSuffix, &work);
      out->Close();
    } else {
      out->Close();
      FileInfo made;
      if (!env->StatIn(folder, work, &made)) {
        throw IoError(ErrorKind::kNotFound, IoError::kFileNotFound, JoinPath(folder.path(), work));
      }
      ours = made.id;
    }
    // From the swap on, the name `work` may hold the user's file (until a
    // changed one is swapped back): the record says which file is ours and
    // which the original, so that a kill in between costs the user nothing.
    if (!unnamed && beside && hadSource) journal->Swapping(name, *ours, source->Info());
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
  if (recorded && !leftBehind) journal->Cleared(/*quietly=*/false);
}

}  // namespace tresoria
