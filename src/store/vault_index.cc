#include "store/vault_index.h"

#include "store/files.h"

namespace tresoria {
namespace {

// Collects output lines and writes them in large pieces: an index of many
// thousand names must not cost a system call per line.
class LineWriter {
 public:
  explicit LineWriter(WritableFile& out) : out_(out) {}
  void Write(const std::string& line) {
    buf_ += line;
    buf_ += "\r\n";
    if (buf_.size() >= kFlushAt) Flush();
  }
  void Flush() {
    if (!buf_.empty()) out_.Append(buf_.data(), buf_.size());
    buf_.clear();
  }

 private:
  static constexpr size_t kFlushAt = 256 * 1024;
  WritableFile& out_;
  std::string buf_;
};

// Rewrites the index through the atomic replace, keeping the lines `keep`
// accepts and then adding `tail` lines.
void RewriteIndex(const StoreContext& ctx, const std::function<bool(const std::string&)>& keep,
                  const std::vector<std::string>& tail) {
  auto source = ctx.env->OpenForReading(ctx.paths.vaultIndex);
  ReplaceSteps steps;
  steps.produce = [&](ReadableFile* in, WritableFile& out) {
    LineWriter writer(out);
    LineReader reader(in);
    while (!reader.AtEnd()) {
      std::string line = reader.ReadLine();
      if (keep(line)) writer.Write(line);
    }
    for (const auto& line : tail) writer.Write(line);
    writer.Flush();
  };
  steps.durable = ctx.durable;
  ReplaceThroughTemp(ctx.env, ctx.paths.vaultIndex, std::move(source), steps);
}

}  // namespace

bool EnsureIndex(const StoreContext& ctx) {
  if (FileExistsAt(ctx.env, ctx.paths.vaultIndex)) return true;
  PrepareStoreDir(ctx);
  CreateEmpty(ctx.env, ctx.paths.vaultIndex);
  return false;
}

void LoadIndex(const StoreContext& ctx, const std::function<void()>& opened,
               const std::function<void(const std::string&)>& visit) {
  ForEachLine(ctx.env, ctx.paths.vaultIndex, opened, visit);
}

void AppendToIndex(const StoreContext& ctx, const std::string& name) {
  RewriteIndex(ctx, [](const std::string&) { return true; }, {name});
}

void RemoveFromIndex(const StoreContext& ctx, const std::string& name) {
  RewriteIndex(ctx, [&](const std::string& line) { return line != name; }, {});
}

bool AllListedFilesExist(const StoreContext& ctx) {
  bool all = true;
  // Every line is checked, without stopping early, so a failure to read any
  // line is still reported.
  LoadIndex(ctx, nullptr, [&](const std::string& line) {
    if (!FileExistsAt(ctx.env, line)) all = false;
  });
  return all;
}

}  // namespace tresoria
