#ifndef TRESORIA_STORE_VAULT_HIDDEN_LIST_H_
#define TRESORIA_STORE_VAULT_HIDDEN_LIST_H_

#include <string>
#include <vector>

#include "store/hold/context.h"

namespace tresoria {

// The ".hidden" file that desktop file managers read: one name per LF-ended
// line, hiding those files of its own directory. Only our own line is ever
// added or dropped; every other line stays as it was, and the file is
// replaced in one atomic step. Names holding LF cannot stand on a line and
// are skipped, and a ".hidden" that is itself locked is left alone. Where the
// platform hides files by an attribute (no list name), nothing is done.
// The caller holds the store (`held`).

// The path of the list called `listName` (Env::HiddenListName) that lists
// `name`: in the file's own folder.
std::string HiddenListPath(const std::string& name, const std::string& listName);

// Adds the last component of `name` unless it is listed already.
void AddHiddenLine(const StoreGuard& held, const std::string& name);

// Whether the list holds a line equal to the last component of `name`.
bool HasHiddenLine(const StoreGuard& held, const std::string& name);

// Drops every line equal to the last component of `name`; deletes the file
// when nothing else is left in it.
void DropHiddenLine(const StoreGuard& held, const std::string& name);

// The same for many files of one folder (a step of a batch), each list read
// and written once. HiddenLinesBeside gives the lines of the list beside
// `name` (none where there is no list, or one that must not be rewritten);
// AddHiddenLines and DropHiddenLines take names that all lie in one folder.
std::vector<std::string> HiddenLinesBeside(const StoreGuard& held, const std::string& name);
void AddHiddenLines(const StoreGuard& held, const std::vector<std::string>& names);
void DropHiddenLines(const StoreGuard& held, const std::vector<std::string>& names);

}  // namespace tresoria

#endif  // TRESORIA_STORE_VAULT_HIDDEN_LIST_H_
