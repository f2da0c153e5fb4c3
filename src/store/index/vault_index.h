#ifndef TRESORIA_STORE_INDEX_VAULT_INDEX_H_
#define TRESORIA_STORE_INDEX_VAULT_INDEX_H_

#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "store/files/line_reader.h"
#include "store/hold/context.h"
#include "store/index/checked_folders.h"
#include "store/index/index_lines.h"
#include "store/index/index_read.h"

namespace tresoria {

// The calls below that change the index hold the store while they run;
// those given `held` run inside an operation that holds it already.

// If the index is missing, creates it empty and returns false; otherwise
// returns true and changes nothing.
bool EnsureIndex(const StoreContext& ctx);
bool EnsureIndex(const StoreGuard& held);

class ReadableFile;

// The index read in two steps, so that a screen can act between opening it
// and reading it (the inside screen clears its list only once the open has
// succeeded).
class IndexReader {
 public:
  // Opens the index; a missing one throws "File not found" here. `handed`,
  // lines an earlier reader read (HandOn), is taken by ReadAll in place of a
  // read while the index is still the file they came from.
  explicit IndexReader(const StoreContext& ctx, IndexRead handed = {});
  // The index at `path`, read outside any hold: the read ahead at start.
  IndexReader(Env* env, const std::string& path, IndexRead handed = {});
  ~IndexReader();
  IndexReader(const IndexReader&) = delete;
  IndexReader& operator=(const IndexReader&) = delete;

  // Calls visit(line) for every line in order, to the end, and closes the
  // index. A line longer than kLongestIndexLine bytes, which no file's name
  // reaches, keeps one byte more than that, so that IsCutIndexLine can tell
  // it from a whole line of that length. REQUIRES: called once.
  void ForEach(const std::function<void(const std::string&)>& visit);

  // Adds the lines, cut as ForEach cuts them, after those `into` holds, while
  // they stay within `mostLines` lines and `mostBytes` bytes; the rest are
  // read to the end but not kept. Returns whether every line was kept, and
  // closes the index. On a failure `into` keeps the lines read before it.
  // When lines handed to this reader came from this very file, unchanged
  // since, they are taken instead of reading it again. REQUIRES: called
  // once, in place of ForEach.
  bool ReadAll(IndexLines& into, size_t mostLines = SIZE_MAX, size_t mostBytes = SIZE_MAX);

  // `lines`, every line this reader read, with the file they came from, for
  // a later reader of the index. REQUIRES: ReadAll returned true.
  IndexRead HandOn(IndexLines lines) const { return IndexRead(std::move(lines), read_); }
  // The file as ReadAll found it open.
  const FileInfo& FileRead() const { return read_; }

  // Whether ReadAll took the lines handed to it instead of reading.
  bool TookLeftLines() const { return tookLeft_; }

 private:
  // An index up to this size is read at once; a larger one, which only a
  // spoilt index reaches, line by line, keeping no more of a line than
  // ForEach does.
  static constexpr uint64_t kMostReadWhole = 64 << 20;
  bool ReadWhole(IndexLines& into, size_t mostLines, size_t mostBytes);
  bool ReadByLine(IndexLines& into, size_t mostLines, size_t mostBytes);

  std::unique_ptr<ReadableFile> file_;
  IndexRead handed_;
  FileInfo read_;  // the file as it was opened
  bool tookLeft_ = false;
};

// What the start-up check needs, begun on a thread of its own while the
// toolkit and the screens start (ReadIndexAhead): a whole read of the index,
// the folder record, and each listed folder's stamp and one read of it
// (store/checked_folders.h). Start-up hands it to the check
// (AllListedFilesExist), which waits for it if need be. The lines are taken
// as handed lines are: only from the very file read, unchanged since, and
// not where the index had changed in the seconds before the read (a write in
// place then could leave no trace in its times). What the folders held
// stands only for those whose stamps have not moved when the check, holding
// the store, looks again. Empty (no future) when none was begun; taking it
// leaves it so.
struct IndexReadAhead {
  struct Found {
    IndexRead lines;  // empty: the index is read again
    // The record as read ahead, and the file it was read from (none where
    // it could not be read): the check reads it again only where another
    // window has rewritten it since.
    CheckedFolders record;
    std::optional<FileInfo> recordFrom;
    // What was found of each folder, proof as the record is.
    CheckedFolders folders;
    // Where every one of those lines lies in a folder found holding all its
    // listed files: each such folder and its stamp. Those stamps unmoved,
    // every listed file is there still.
    std::optional<std::vector<std::pair<std::string, FolderStamp>>> proof;
  };
  std::future<Found> read;
};

// Begins that work. Until it is taken it uses nothing of `ctx` but the
// platform, which must take calls from two threads at once, and the paths; a
// failure, or no thread to be had, leaves it all to the check. POSIX only: a
// Windows reader keeps others from replacing the index while it is open,
// which outside the hold would refuse another window's rewrite.
IndexReadAhead ReadIndexAhead(const StoreContext& ctx);

// Whether an index line as read was cut (see IndexReader::ForEach).
inline bool IsCutIndexLine(std::string_view line) { return line.size() > kLongestIndexLine; }

// Opens the index and visits every line: IndexReader(ctx).ForEach(visit).
void LoadIndex(const StoreContext& ctx, const std::function<void(const std::string&)>& visit);

// Adds `name` as the last line, through the atomic replace.
void AppendToIndex(const StoreContext& ctx, const std::string& name);

// Adds `name` as the last line unless a line equals it already, reading the
// index once. Returns whether it was added.
bool AppendToIndexUnlessListed(const StoreGuard& held, const std::string& name);

// Adds each of `names` as a last line, in the order given, unless a line
// equals it already or it came earlier in `names`, in one atomic replace.
// Tells of each name whether it was added.
std::vector<bool> AppendManyToIndexUnlessListed(const StoreGuard& held,
                                                const std::vector<std::string>& names);

// Drops every line equal to one of `lines`, in one atomic replace.
void RemoveManyFromIndex(const StoreGuard& held, const std::vector<std::string>& lines);

// Drops every line equal to `name` (exact bytes), through the atomic replace.
void RemoveFromIndex(const StoreContext& ctx, const std::string& name);
void RemoveFromIndex(const StoreGuard& held, const std::string& name);

// True when every listed name is an existing file; an empty line, and a file
// that cannot be reached for any reason, count as missing. Only a failure to
// read the index itself throws. `ahead`, begun for it at start, spares it
// what still holds of that work. Every line it read goes into `forList` when
// given, for the next reader (IndexReader): at start, the list. The lines
// found missing replace ctx.findings->missing.
bool AllListedFilesExist(const StoreContext& ctx, IndexReadAhead ahead = {},
                         IndexRead* forList = nullptr);

}  // namespace tresoria

#endif  // TRESORIA_STORE_INDEX_VAULT_INDEX_H_
