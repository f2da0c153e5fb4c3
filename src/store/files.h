#ifndef TRESORIA_STORE_FILES_H_
#define TRESORIA_STORE_FILES_H_

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "store/context.h"
#include "store/env.h"
#include "store/paths.h"

namespace tresoria {

constexpr char kCR = 13;
constexpr char kLF = 10;
constexpr char kCtrlZ = 26;

// True for an existing regular file (hidden or read-only included), false for
// a directory, for "", where a folder on the way is missing, and for a name no
// file can have (one holding a NUL, one too long, a loop of symbolic links).
bool FileExistsAt(Env* env, const std::string& path);

// Reads lines of a text file: a line runs to the next CR or Ctrl-Z; a LF
// right after a CR belongs to the line end, a lone LF stays in the text; the
// first Ctrl-Z ends the file for reading, as the physical end does.
class LineReader {
 public:
  explicit LineReader(ReadableFile* file) : file_(file) {}
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // True when the next byte is the end or a Ctrl-Z; line ends are not skipped.
  bool AtEnd();
  // Reads one line without testing for the end first: at the end it yields "".
  std::string ReadLine();
  // The same into `line`, reusing its storage.
  void ReadLineInto(std::string& line);

 private:
  bool Fill();  // false at the physical end
  int Peek();   // -1 at the physical end

  ReadableFile* file_;
  std::vector<char> buf_ = std::vector<char>(64 * 1024);
  size_t pos_ = 0;
  size_t len_ = 0;
  bool eof_ = false;
};

// Opens the text file, reads one line (without its line end) and closes it.
// An empty file yields "". A missing file throws "File not found".
std::string ReadFirstLine(Env* env, const std::string& path);

// Opens the text file (a missing file throws before anything else), calls
// opened() once, then visit(line) for each line in order, and closes it.
void ForEachLine(Env* env, const std::string& path, const std::function<void()>& opened,
                 const std::function<void(const std::string&)>& visit);

// Creates or truncates one of the store's own files and closes it empty. A
// read-only file is refused with "File access denied".
void CreateEmpty(Env* env, const std::string& path);

// Replaces a file's content in one atomic step:
//  1. the caller has opened the target already (`source`; null where the
//     target need not exist), so a target that cannot be opened leaves no
//     working file;
//  2. a working file that did not exist before is created beside the
//     target, named ".tresoria-XXXXXX.tmp", and produce() fills it;
//  3. finish() may give the working file its attributes (the source still
//     open, to take them from), the source is closed, then the working file
//     is synced and closed;
//  4. it is renamed over the target and the directory is synced.
// Any failure before the rename removes the working file and leaves the
// target as it was.
struct ReplaceSteps {
  std::function<void(ReadableFile* source, WritableFile& out)> produce;
  std::function<void(ReadableFile* source, WritableFile& out)> finish;
  NewFileAccess access = NewFileAccess::kOwnerOnly;
};
// Syncs unless ctx.durable is off (benchmarks time the copy alone).
void ReplaceThroughTemp(const StoreContext& ctx, const std::string& target,
                        std::unique_ptr<ReadableFile> source, const ReplaceSteps& steps);

// Prefix and suffix of every working file, so that one left by a kill says
// whose it is and can be swept.
extern const char kWorkFilePrefix[];
extern const char kWorkFileSuffix[];
bool IsWorkFileName(const std::string& name);

}  // namespace tresoria

#endif  // TRESORIA_STORE_FILES_H_
