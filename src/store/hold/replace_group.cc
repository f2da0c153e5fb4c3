#include "store/hold/replace_group.h"

#include <algorithm>

#include "store/base/io_error.h"
#include "store/base/paths.h"
#include "store/files/files.h"
#include "store/hold/in_flight.h"

namespace tresoria {

struct ReplaceGroup::Slot {
  enum class State { kPlanned, kMade, kSwapped, kFailed };
  Folder* folder = nullptr;
  std::string name;  // the target's name in its folder
  std::string line;  // on the in-flight record (or to be, for an unnamed one)
  std::string prefix;
  bool unnamed = false;
  bool onRecord = false;
  // Whether the line may go: nothing of ours stands under the working name.
  bool clearable = true;
  bool sync = true;
  State state = State::kPlanned;
  std::unique_ptr<ReadableFile> source;
  std::unique_ptr<WritableFile> out;
  std::string work;  // empty while the working file has no name
  FileId ours;
  std::exception_ptr failure;
};

ReplaceGroup::ReplaceGroup(const StoreGuard& held) : held_(held) {}

ReplaceGroup::~ReplaceGroup() {
  std::vector<std::string> lines;
  for (Slot& slot : slots_) {
    if (slot.state == Slot::State::kMade) CleanUp(slot);
    if (slot.onRecord && slot.clearable) lines.push_back(slot.line);
    slot.onRecord = false;
  }
  try {
    ClearManyInFlight(held_, lines);
  } catch (const StoreFailure&) {
    // A line left on the record only makes the next start look for a file
    // that is gone.
  }
}

size_t ReplaceGroup::Plan(Folder& folder, const std::string& target, bool unnamed) {
  Slot slot;
  slot.folder = &folder;
  slot.name = BaseName(target);
  slot.unnamed = unnamed;
  slot.prefix = NewWorkFilePrefix();
  // Most folders are named absolute already: the name is asked for only
  // where there is something to resolve.
  const std::string& path = folder.path();
  const std::string where = IsResolvedName(path) ? path : held_.ctx().env->AbsoluteName(path);
  slot.line = JoinPath(where, slot.prefix);
  slots_.push_back(std::move(slot));
  return slots_.size() - 1;
}

void ReplaceGroup::RecordPlanned(const std::vector<std::string>& alsoAdd) {
  std::vector<std::pair<std::string, std::string>> named;
  std::vector<size_t> which;
  for (size_t i = 0; i < slots_.size(); ++i) {
    const Slot& slot = slots_[i];
    if (slot.unnamed || slot.onRecord || slot.state != Slot::State::kPlanned) continue;
    named.emplace_back(DirName(slot.line), slot.prefix);
    which.push_back(i);
  }
  const std::vector<std::string> lines = RecordManyInFlight(held_, named, alsoAdd);
  for (size_t k = 0; k < which.size(); ++k) {
    slots_[which[k]].line = lines[k];
    slots_[which[k]].onRecord = true;
  }
  recorded_ = true;
}

void ReplaceGroup::CleanUp(Slot& slot) {
  const bool named = slot.out != nullptr || !slot.work.empty();
  slot.out.reset();
  slot.source.reset();
  if (named && !slot.work.empty()) {
    try {
      held_.ctx().env->RemoveIn(*slot.folder, slot.work);
    } catch (const IoError&) {
      // Its name says what it is, and the next start sweeps it.
      slot.clearable = false;
    }
  }
  slot.state = Slot::State::kFailed;
}

void ReplaceGroup::Make(size_t at, std::unique_ptr<ReadableFile> source,
                        const ReplaceSteps& steps) {
  Slot& slot = slots_[at];
  Env* env = held_.ctx().env;
  slot.source = std::move(source);
  slot.sync = steps.sync;
  try {
    if (slot.source) {
      // The folder must hold the very file that was opened.
      FileInfo here;
      if (!env->StatIn(*slot.folder, slot.name, &here) || here.id != slot.source->Info().id) {
        throw IoError::Other(ErrorKind::kBusy, kSharingViolationNumber,
                             JoinPath(slot.folder->path(), slot.name));
      }
    }
    if (slot.unnamed) {
      slot.out = env->CreateUnnamedIn(*slot.folder, steps.access, &slot.ours);
      // Where the file system gives no unnamed file, it is named, and so on
      // record, from the start.
      if (!slot.out) {
        slot.unnamed = false;
        slot.line = RecordManyInFlight(held_, {{DirName(slot.line), slot.prefix}}).front();
        slot.onRecord = true;
      }
    }
    if (!slot.unnamed) {
      slot.out =
          env->CreateUniqueIn(*slot.folder, slot.prefix, kWorkFileSuffix, steps.access, &slot.work);
    }
    if (slot.source) env->KeepFlags(*slot.source, *slot.out);
    if (steps.produce) steps.produce(slot.source.get(), *slot.out);
    if (steps.finish) steps.finish(slot.source.get(), *slot.out);
    if (held_.ctx().durable && steps.sync) slot.out->Sync();
    if (!slot.unnamed) {
      slot.out->Close();
      slot.out.reset();
      FileInfo made;
      if (!env->StatIn(*slot.folder, slot.work, &made)) {
        throw IoError(ErrorKind::kNotFound, IoError::kFileNotFound,
                      JoinPath(slot.folder->path(), slot.work));
      }
      slot.ours = made.id;
    }
    slot.state = Slot::State::kMade;
  } catch (...) {
    CleanUp(slot);
    throw;
  }
}

bool ReplaceGroup::Made(size_t at) const { return slots_[at].state == Slot::State::kMade; }

void ReplaceGroup::Drop(size_t at) {
  if (slots_[at].state == Slot::State::kMade) CleanUp(slots_[at]);
}

void ReplaceGroup::NoteSwaps() {
  std::vector<std::pair<std::string, SwapRecord>> swaps;
  std::vector<std::string> plain;
  std::vector<size_t> which;
  for (size_t i = 0; i < slots_.size(); ++i) {
    Slot& slot = slots_[i];
    if (slot.state != Slot::State::kMade) continue;
    if (slot.source) {
      swaps.push_back({slot.line, {slot.name, slot.ours, slot.source->Info()}});
      which.push_back(i);
    } else if (slot.unnamed) {
      plain.push_back(slot.line);
      slot.onRecord = true;
    }
  }
  // An unnamed file's line is not on the record yet: its swap line is added.
  const std::vector<std::string> lines = UpdateManyInFlight(held_, swaps, plain);
  for (size_t k = 0; k < which.size(); ++k) {
    slots_[which[k]].line = lines[k];
    slots_[which[k]].onRecord = true;
  }
}

void ReplaceGroup::Swap(size_t at) {
  Slot& slot = slots_[at];
  Env* env = held_.ctx().env;
  bool swapping = false;
  try {
    if (slot.unnamed) {
      env->NameUniqueIn(*slot.folder, *slot.out, slot.prefix, kWorkFileSuffix, &slot.work);
      slot.out->Close();
      slot.out.reset();
    }
    swapping = true;
    const bool gone = env->ReplaceIn(*slot.folder, slot.work, slot.name, slot.source.get());
    slot.source.reset();
    slot.state = Slot::State::kSwapped;
    if (!gone) {
      // What was swapped out, the old bytes, stands under the working name.
      try {
        env->RemoveIn(*slot.folder, slot.work);
      } catch (const IoError&) {
        // The new content is in place, and that is the outcome; the old one
        // stays on the record until a start sweeps it.
        slot.clearable = false;
      }
    }
  } catch (const IoError& e) {
    // A swap that failed half-way may have left the user's file under the
    // working name.
    if (swapping && !e.IsBusy()) {
      bool oursThere = false;
      try {
        FileInfo there;
        oursThere = env->StatIn(*slot.folder, slot.work, &there) && there.id == slot.ours;
      } catch (const IoError&) {
      }
      if (!oursThere) {
        slot.source.reset();
        slot.clearable = false;
        slot.state = Slot::State::kFailed;
        throw;
      }
    }
    CleanUp(slot);
    throw;
  } catch (...) {
    CleanUp(slot);
    throw;
  }
}

void ReplaceGroup::Finish(const std::vector<std::string>& alsoClear) {
  const StoreContext& ctx = held_.ctx();
  std::vector<Folder*> synced;
  for (Slot& slot : slots_) {
    if (slot.state != Slot::State::kSwapped || !ctx.durable || !slot.sync) continue;
    if (std::find(synced.begin(), synced.end(), slot.folder) != synced.end()) continue;
    synced.push_back(slot.folder);
    try {
      ctx.env->SyncFolder(*slot.folder);
    } catch (...) {
      const std::exception_ptr failure = std::current_exception();
      for (Slot& other : slots_) {
        if (other.folder == slot.folder && other.state == Slot::State::kSwapped) {
          other.failure = failure;
        }
      }
    }
  }
  std::vector<std::string> lines;
  for (Slot& slot : slots_) {
    if (slot.state == Slot::State::kMade) CleanUp(slot);
    if (slot.onRecord && slot.clearable) lines.push_back(slot.line);
    slot.onRecord = false;
  }
  lines.insert(lines.end(), alsoClear.begin(), alsoClear.end());
  try {
    ClearManyInFlight(held_, lines);
  } catch (const StoreFailure&) {
    // A line left on the record only makes the next start look for a file
    // that is gone.
  }
}

std::exception_ptr ReplaceGroup::Failure(size_t at) const { return slots_[at].failure; }

}  // namespace tresoria
