#ifndef TRESORIA_STORE_INDEX_CHECKED_FOLDERS_H_
#define TRESORIA_STORE_INDEX_CHECKED_FOLDERS_H_

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/platform/env.h"

namespace tresoria {

class StoreGuard;
struct StoreContext;

// What the vault check found in a folder it read: the folder's stamp as it
// was before the read, and the listed names (how many, and their NamesHash),
// every one of them a regular file there.
struct CheckedFolder {
  FolderStamp stamp;
  uint64_t names = 0;
  uint64_t namesHash = 0;
  bool operator==(const CheckedFolder&) const = default;
};

// The same names in the same order give the same hash.
uint64_t NamesHash(const std::vector<std::string_view>& names);

// The record, in the store, of what the last check found in each folder it
// read, keyed by the folder part of the lines (everything before the name).
// A check that finds a folder's stamp and listed names as recorded, in the
// same mounting of its volume, knows its entries without reading them. It
// only ever saves reads: a record missing, spoilt or out of date, or a stamp
// of another mounting or of none known, costs one read of the folder, never
// a wrong answer.
class CheckedFolders {
 public:
  // The store's record; empty when it is missing, cannot be read, or is
  // anything but a whole record this program wrote. `from`, when given, gets
  // the file read to its end, and nothing where none was.
  static CheckedFolders Read(Env* env, const std::string& path,
                             std::optional<FileInfo>* from = nullptr);

  // What was found of `part`, if anything.
  const CheckedFolder* Find(std::string_view part) const;
  // Whether `part` was found as `now` is, in a mounting the platform named.
  bool Holds(std::string_view part, const CheckedFolder& now) const;
  void Add(std::string_view part, const CheckedFolder& found);
  // Adds what `more` holds of the folders this holds nothing of.
  void AddAll(const CheckedFolders& more);

  // Puts this record in the store in place of `before` (the one read at the
  // check's start) when they differ, through the atomic replace. Never
  // throws a failure to write: the old record, or none, then stays, and the
  // next check reads the folders again.
  void WriteOver(const StoreGuard& held, const CheckedFolders& before) const;

  bool operator==(const CheckedFolders&) const = default;

  // The record's bytes, and the record those bytes hold (empty for anything
  // else).
  std::string Text() const;
  static CheckedFolders FromText(std::string_view text);

 private:
  std::map<std::string, CheckedFolder, std::less<>> folders_;
};

}  // namespace tresoria

#endif  // TRESORIA_STORE_INDEX_CHECKED_FOLDERS_H_
