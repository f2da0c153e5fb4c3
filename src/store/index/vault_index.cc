#include "store/index/vault_index.h"

#include <algorithm>
#include <exception>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "store/base/io_error.h"
#include "store/files/files.h"
#include "store/files/line_reader.h"
#include "store/files/line_rewriter.h"
#include "store/hold/store_replace.h"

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
  ReplaceStoreFile(held, ctx.paths.vaultIndex, std::move(source), steps);
}

}  // namespace

bool EnsureIndex(const StoreContext& ctx) { return EnsureIndex(StoreGuard(ctx)); }

bool EnsureIndex(const StoreGuard& held) {
  const StoreContext& ctx = held.ctx();
  if (FileExistsAt(ctx.env, ctx.paths.vaultIndex)) return true;
  CreateEmpty(ctx.env, ctx.paths.vaultIndex);
  return false;
}

IndexReader::IndexReader(const StoreContext& ctx, IndexRead handed)
    : IndexReader(ctx.env, ctx.paths.vaultIndex, std::move(handed)) {}

IndexReader::IndexReader(Env* env, const std::string& path, IndexRead handed)
    : file_(env->OpenForReading(path)), handed_(std::move(handed)) {}

IndexReader::~IndexReader() = default;

bool IndexReader::ReadAll(IndexLines& into, size_t mostLines, size_t mostBytes) {
  read_ = file_->Info();
  if (std::optional<IndexLines> handed = handed_.TakeIfFrom(read_)) {
    tookLeft_ = true;
    IndexLines lines = std::move(*handed);
    const size_t keep = lines.CountWithin(mostLines, mostBytes);
    const bool all = keep == lines.Count();
    lines.KeepFirst(keep);
    into.Take(std::move(lines));
    file_->Close();
    return all;
  }
  const bool all = read_.size <= kMostReadWhole ? ReadWhole(into, mostLines, mostBytes)
                                                : ReadByLine(into, mostLines, mostBytes);
  file_->Close();
  return all;
}

// The index read at once into the lines' own buffer and split there: no line
// is copied but to close the gap its line end left.
bool IndexReader::ReadWhole(IndexLines& into, size_t mostLines, size_t mostBytes) {
  std::string& text = into.Text();
  const size_t firstByte = text.size();
  size_t got = 0;
  std::exception_ptr failed;
  try {
    // One byte more than the size, so that the read that finds the end is
    // the second; a file grown since its open is read on to its end.
    text.resize(firstByte + read_.size + 1);
    while (true) {
      if (firstByte + got == text.size()) text.resize(text.size() + (64 << 10));
      const size_t n = file_->Read(text.data() + firstByte + got, text.size() - firstByte - got);
      if (n == 0) break;
      got += n;
    }
  } catch (...) {
    failed = std::current_exception();
  }
  std::string_view have = std::string_view(text).substr(firstByte, got);
  if (failed) {
    // What a read line by line keeps: a Ctrl-Z met ends the file with no need
    // to read on; otherwise the lines whose end was read past.
    if (have.find(kCtrlZ) != std::string_view::npos) {
      failed = nullptr;
    } else {
      const size_t cr = have.size() < 2 ? std::string_view::npos : have.rfind(kCR, have.size() - 2);
      have = have.substr(0, cr == std::string_view::npos ? 0 : cr + 1);
    }
  }
  bool all = true;
  size_t count = 0;
  size_t bytes = 0;
  SplitLines(have, kLongestIndexLine + 1, [&](size_t start, size_t size) {
    if (!all || count == mostLines || bytes + size > mostBytes) {
      all = false;
      return;
    }
    into.EndLineFrom(firstByte + start, size);
    ++count;
    bytes += size;
  });
  into.DropUnended();
  if (failed) std::rethrow_exception(failed);
  return all;
}

bool IndexReader::ReadByLine(IndexLines& into, size_t mostLines, size_t mostBytes) {
  bool all = true;
  LineReader reader(file_.get(), kLongestIndexLine + 1);
  std::string& text = into.Text();
  const size_t firstByte = text.size();
  size_t count = 0;
  std::string past;
  try {
    while (!reader.AtEnd()) {
      if (!all) {
        reader.ReadLineInto(past);
        continue;
      }
      const size_t start = text.size();
      reader.AppendLineTo(text);
      if (count == mostLines || text.size() - firstByte > mostBytes) {
        text.resize(start);
        all = false;
        continue;
      }
      into.EndLine();
      ++count;
    }
  } catch (...) {
    into.DropUnended();
    throw;
  }
  return all;
}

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

std::vector<bool> AppendManyToIndexUnlessListed(const StoreGuard& held,
                                                const std::vector<std::string>& names) {
  std::vector<bool> added(names.size(), false);
  if (names.empty()) return added;
  const StoreContext& ctx = held.ctx();
  // Each name once: those listed already, and a name given twice, are not
  // added again.
  std::unordered_map<std::string_view, size_t> wanted;
  wanted.reserve(names.size());
  for (size_t i = 0; i < names.size(); ++i) wanted.emplace(names[i], i);
  auto source = ctx.env->OpenForReading(ctx.paths.vaultIndex);
  std::vector<std::string> tail;
  ReplaceSteps steps;
  steps.produce = [&](ReadableFile* in, WritableFile& out) {
    uint64_t size = in->Info().size;
    for (const auto& name : names) size += name.size() + 2;
    out.Preallocate(size);
    // Copied as it stands, the listed names struck from those to add.
    RewriteLines(in, out, nullptr);
    tail.clear();
    BufferedOutput writer(out);
    for (size_t i = 0; i < names.size(); ++i) {
      const auto it = wanted.find(names[i]);
      if (it == wanted.end() || it->second != i) continue;
      writer.Put(names[i]);
      writer.Put("\r\n", 2);
      tail.push_back(names[i]);
    }
    writer.Flush();
    if (tail.empty()) throw ListedAlready();
  };
  // The listed lines are looked for in one read ahead of the copy.
  {
    IndexReader reader(ctx);
    reader.ForEach([&](const std::string& line) { wanted.erase(line); });
  }
  if (wanted.empty()) return added;
  try {
    ReplaceStoreFile(held, ctx.paths.vaultIndex, std::move(source), steps);
  } catch (const ListedAlready&) {
    return added;
  }
  for (const auto& [name, i] : wanted) added[i] = true;
  return added;
}

void RemoveManyFromIndex(const StoreGuard& held, const std::vector<std::string>& lines) {
  if (lines.empty()) return;
  const StoreContext& ctx = held.ctx();
  const std::unordered_set<std::string_view> drop(lines.begin(), lines.end());
  auto source = ctx.env->OpenForReading(ctx.paths.vaultIndex);
  ReplaceSteps steps;
  steps.produce = [&](ReadableFile* in, WritableFile& out) {
    out.Preallocate(in->Info().size);
    RewriteLinesDropping(in, out, [&](std::string_view line) { return drop.contains(line); });
  };
  ReplaceStoreFile(held, ctx.paths.vaultIndex, std::move(source), steps);
}

void RemoveFromIndex(const StoreContext& ctx, const std::string& name) {
  StoreGuard held(ctx);
  RemoveFromIndex(held, name);
}

void RemoveFromIndex(const StoreGuard& held, const std::string& name) {
  RewriteIndex(held, &name, {});
}

}  // namespace tresoria
