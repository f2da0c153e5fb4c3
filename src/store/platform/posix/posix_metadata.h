#ifndef TRESORIA_STORE_PLATFORM_POSIX_POSIX_METADATA_H_
#define TRESORIA_STORE_PLATFORM_POSIX_POSIX_METADATA_H_

#include <sys/stat.h>

#include <string>
#include <string_view>

#include "store/base/io_error.h"

namespace tresoria {

// What a working file takes over from the file it replaces, beside the
// bytes and the mode. Each works on open descriptors.

// The effective user id this process runs as. Read once and again after a
// fork (a child may drop to another account), since every stat asks it and a
// system call each time doubles the cost of checking a large vault.
uid_t OurUid();

// True when a file this process makes cannot be given `st`'s owner and
// group: we are not root, and the file is another account's or its group is
// not one of ours.
bool IsForeignOwner(const struct stat& st);

// Gives `to` (named `path` in errors) the owner and group in `st`, where
// they differ from its own.
void KeepOwner(int to, const struct stat& st, const std::string& path);

// Gives `to` the extended attributes of `from` and no others (the ACL
// travels as its system.posix_acl_* attributes; one `to` was born with goes),
// leaving alone those for which skip(name) is true. A name outside the user
// namespace that this process may not set (trusted.* or a security label when
// not root) is left behind, but capabilities (security.capability) that it
// may not set again are refused (Refusal); any other failure throws, under
// the name of the file it failed on.
void CopyXattrs(int from, const std::string& fromPath, int to, const std::string& toPath,
                bool (*skip)(std::string_view name));

// Removes the access ACL a new file was born with from its folder's default
// ACL, if any.
void DropInheritedAcl(int fd, const std::string& path);

// The failure of a working file that cannot hold the original's extended
// attributes beside the ones the Vault adds (the file system's room for them
// is full): told plainly, not as "Disk full".
IoError NoRoomForAttributes();

}  // namespace tresoria

#endif  // TRESORIA_STORE_PLATFORM_POSIX_POSIX_METADATA_H_
