#include "store/vault/batch.h"

#include <exception>

#include "store/base/progress.h"
#include "store/vault/locking.h"

namespace tresoria {
namespace {

// The error box's words for one file: its message with a full stop where
// the error box adds one.
std::string Reason(const std::exception& e) {
  std::string text = e.what();
  if (!text.empty() && static_cast<unsigned char>(text.back()) > '.') text += '.';
  return text;
}

template <typename One>
BatchResult RunBatch(const StoreContext& ctx, const std::vector<BatchFile>& files,
                     const BatchProgressFn& progress, One one) {
  StoreGuard held(ctx);
  BatchResult result;
  BatchProgress at;
  at.count = files.size();
  for (const BatchFile& file : files) at.totalBytes += file.size;
  uint64_t before = 0;
  for (size_t i = 0; i < files.size(); ++i) {
    at.at = i;
    at.name = files[i].name;
    at.doneBytes = before;
    if (progress && !progress(at)) {
      result.cancelled = true;
      result.notBegun = files.size() - i;
      break;
    }
    const ProgressFn step = [&](uint64_t done, uint64_t) {
      at.doneBytes = before + done;
      return !progress || progress(at);
    };
    try {
      if (one(files[i].name, step)) {
        result.done.push_back(files[i].name);
      } else {
        result.failed.push_back({files[i].name, "File Does Not Exist!"});
      }
    } catch (const Cancelled&) {
      result.cancelled = true;
      result.notBegun = files.size() - i;
      break;
    } catch (const std::exception& e) {
      result.failed.push_back({files[i].name, Reason(e)});
    }
    before += files[i].size;
  }
  return result;
}

}  // namespace

BatchResult AddManyToVault(const StoreContext& ctx, const std::vector<BatchFile>& files,
                           const BatchProgressFn& progress) {
  return RunBatch(ctx, files, progress, [&](const std::string& name, const ProgressFn& step) {
    return AddToVault(ctx, name, step) == AddResult::Added;
  });
}

BatchResult RemoveManyFromVault(const StoreContext& ctx, const std::vector<BatchFile>& files,
                                const BatchProgressFn& progress) {
  return RunBatch(ctx, files, progress, [&](const std::string& name, const ProgressFn& step) {
    return RemoveFromVault(ctx, name, step) == RemoveResult::Removed;
  });
}

}  // namespace tresoria
