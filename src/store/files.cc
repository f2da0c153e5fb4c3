#include "store/files.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <optional>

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

LineReader::~LineReader() { sodium_memzero(buf_.data(), buf_.size()); }

bool LineReader::Fill() {
  if (eof_) return false;
  len_ = file_->Read(buf_.data(), buf_.size());
  pos_ = 0;
  if (len_ == 0) eof_ = true;
  return len_ > 0;
}

int LineReader::Peek() {
  if (pos_ == len_ && !Fill()) return -1;
  return static_cast<unsigned char>(buf_[pos_]);
}

bool LineReader::AtEnd() {
  int c = Peek();
  return c < 0 || c == kCtrlZ;
}

std::string LineReader::ReadLine() {
  std::string line;
  ReadLineInto(line);
  return line;
}

void LineReader::ReadLineInto(std::string& line) {
  line.clear();
  cut_ = false;
  while (true) {
    if (pos_ == len_ && !Fill()) return;
    const char* start = buf_.data() + pos_;
    const size_t avail = len_ - pos_;
    // memchr scans many bytes a step: an index of many thousand names is read
    // at memory speed.
    const char* cr = static_cast<const char*>(std::memchr(start, kCR, avail));
    const size_t upToCr = cr ? static_cast<size_t>(cr - start) : avail;
    const char* z = static_cast<const char*>(std::memchr(start, kCtrlZ, upToCr));
    const size_t run = z ? static_cast<size_t>(z - start) : upToCr;
    const size_t keep = std::min(run, maxLine_ - line.size());
    line.append(start, keep);
    if (keep < run) cut_ = true;
    pos_ += run;
    if (pos_ == len_) continue;
    if (buf_[pos_] == kCtrlZ) return;  // stays unread: the file ends here
    ++pos_;                            // the CR
    if (Peek() == kLF) ++pos_;
    return;
  }
}

std::string ReadFirstLine(Env* env, const std::string& path) {
  auto file = env->OpenForReading(path);
  std::string line;
  {
    LineReader reader(file.get());
    line = reader.ReadLine();
  }
  file->Close();
  return line;
}

void ForEachLine(Env* env, const std::string& path, const std::function<void()>& opened,
                 const std::function<void(const std::string&)>& visit) {
  auto file = env->OpenForReading(path);
  if (opened) opened();
  {
    LineReader reader(file.get());
    while (!reader.AtEnd()) visit(reader.ReadLine());
  }
  file->Close();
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
  const bool hadSource = source != nullptr;
  if (hadSource) {
    // The folder must hold the very file that was opened: a folder on the
    // way swapped for a link would otherwise take the working file elsewhere.
    FileInfo here;
    if (!env->StatIn(folder, name, &here) || here.id != source->Info().id) {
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
    if (beside && removed) TryClearInFlight(ctx, line);
  };
  try {
    out = env->CreateUniqueIn(folder, prefix, kWorkFileSuffix, steps.access, &work);
    if (source) env->KeepFlags(*source, *out);
    if (steps.produce) steps.produce(source.get(), *out);
    if (steps.finish) steps.finish(source.get(), *out);
    if (ctx.durable) out->Sync();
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
      line = UpdateInFlight(ctx, line, {name, *ours, source->Info()});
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
  if (ctx.durable) env->SyncFolder(folder);
  if (beside && !leftBehind) ClearInFlight(ctx, line);
}

}  // namespace tresoria
