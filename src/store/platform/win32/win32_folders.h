#ifndef TRESORIA_STORE_PLATFORM_WIN32_WIN32_FOLDERS_H_
#define TRESORIA_STORE_PLATFORM_WIN32_WIN32_FOLDERS_H_

#include <string>

namespace tresoria {

// The user's local application data folder (%LOCALAPPDATA%), where the store
// folder goes (see StorePathsForWindows). Throws IoError where it is unknown.
std::string LocalAppDataFolder();

}  // namespace tresoria

#endif  // TRESORIA_STORE_PLATFORM_WIN32_WIN32_FOLDERS_H_
