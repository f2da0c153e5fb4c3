#include "store/vault_index.h"

#include "store/files.h"
#include "store/io_error.h"
#include "store/line_reader.h"
#include "store/line_rewriter.h"

namespace tresoria {
namespace {

// Thrown from inside the rewrite when the name to add is there already: the
// replace then removes its working file and leaves the index as it was.
struct ListedAlready {};

// Rewrites the index through the atomic replace, leaving out the lines equal
// to `drop` (when given) and then adding the `tail` lines. With `unlessListed`
// nothing changes when a line equals it.
void RewriteIndex(const StoreGuard& held, const std::string* drop,
                  const std::vector<std::string>& tail, const std::string* unlessListed = nullptr) {
  const StoreContext& ctx = held.ctx();
  auto source = ctx.env->OpenForReading(ctx.paths.vaultIndex);
  ReplaceSteps steps;
  steps.produce = [&](ReadableFile* in, WritableFile& out) {
    // Room for the old index and the new lines, reserved up front (see
    // StreamShifted): the rename then need not wait for block allocation.
    uint64_t size = in->Info().size;
    for (const auto& line : tail) size += line.size() + 2;
    out.Preallocate(size);
    if (unlessListed != nullptr) {
      if (CopyLinesCounting(in, out, *unlessListed) > 0) throw ListedAlready();
    } else {
      RewriteLines(in, out, drop);
    }
    BufferedOutput writer(out);
    for (const auto& line : tail) {
      writer.Put(line);
      writer.Put("\r\n", 2);
    }
    writer.Flush();
  };
  ReplaceThroughTemp(held, ctx.paths.vaultIndex, std::move(source), steps);
}

}  // namespace

bool EnsureIndex(const StoreContext& ctx) {
  StoreGuard held(ctx);
  if (FileExistsAt(ctx.env, ctx.paths.vaultIndex)) return true;
  CreateEmpty(ctx.env, ctx.paths.vaultIndex);
  return false;
}

IndexReader::IndexReader(const StoreContext& ctx)
    : file_(ctx.env->OpenForReading(ctx.paths.vaultIndex)) {}

IndexReader::~IndexReader() = default;

void IndexReader::ForEach(const std::function<void(const std::string&)>& visit) {
  {
    LineReader reader(file_.get(), kLongestIndexLine + 1);
    // One buffer for every line: a vault of 100,000 files is read without
    // 100,000 allocations.
    std::string line;
    while (!reader.AtEnd()) {
      reader.ReadLineInto(line);
      visit(line);
    }
  }
  file_->Close();
}

void LoadIndex(const StoreContext& ctx, const std::function<void(const std::string&)>& visit) {
  IndexReader(ctx).ForEach(visit);
}

void AppendToIndex(const StoreContext& ctx, const std::string& name) {
  StoreGuard held(ctx);
  RewriteIndex(held, nullptr, {name});
}

bool AppendToIndexUnlessListed(const StoreGuard& held, const std::string& name) {
  try {
    RewriteIndex(held, nullptr, {name}, &name);
  } catch (const ListedAlready&) {
    return false;
  }
  return true;
}

void RemoveFromIndex(const StoreContext& ctx, const std::string& name) {
  StoreGuard held(ctx);
  RemoveFromIndex(held, name);
}

void RemoveFromIndex(const StoreGuard& held, const std::string& name) {
  RewriteIndex(held, &name, {});
}

}  // namespace tresoria
