#ifndef TRESORIA_STORE_VAULT_REFUSALS_H_
#define TRESORIA_STORE_VAULT_REFUSALS_H_

#include <string>
#include <string_view>

namespace tresoria {

// The words an add refuses a file with, shared by the add and by the
// gathering (gather.h) that names such files before a batch begins.

inline constexpr char kOwnFilesRefused[] = "The Vault's own files cannot be put into the Vault";
inline constexpr char kStoreFolderRefused[] =
    "The files in the Vault's own folder cannot be put into the Vault";
inline constexpr char kForeignOwnerRefused[] =
    "This file belongs to another user or to a group you are not in: the Vault cannot keep "
    "its owner";
inline constexpr char kSymlinkRefused[] =
    "A symbolic link cannot be put into the Vault: add the file it points to";
inline constexpr char kHardLinkRefused[] =
    "A file with more than one name (hard link) cannot be put into the Vault";
inline constexpr char kCrOrCtrlZRefused[] =
    "A file name holding CR or Ctrl-Z cannot stand in the Vault's index";
inline constexpr char kAlreadyInVault[] = "This file is in the Vault already";

// A refusal as its error box says it: a full stop added where the message
// is not empty and its last character sorts after ".".
inline std::string ReasonText(std::string_view message) {
  std::string text(message);
  if (!text.empty() && static_cast<unsigned char>(text.back()) > '.') text += '.';
  return text;
}

}  // namespace tresoria

#endif  // TRESORIA_STORE_VAULT_REFUSALS_H_
