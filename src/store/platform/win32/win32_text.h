#ifndef TRESORIA_STORE_PLATFORM_WIN32_WIN32_TEXT_H_
#define TRESORIA_STORE_PLATFORM_WIN32_WIN32_TEXT_H_

#include <string>

namespace tresoria {

// The one conversion between the program's UTF-8 and the UTF-16 of the
// Win32 calls, for every layer of the Windows build.
//  - kStrict, for names: text that is not well-formed UTF-8 (or UTF-16)
//    throws our error naming it, since a name must never quietly become
//    another file's;
//  - kShown, for text that is only shown or read out: ill-formed parts
//    become U+FFFD, and nothing throws on the way to a box.
enum class BadText { kStrict, kShown };

std::wstring Widen(const std::string& utf8, BadText bad = BadText::kStrict);
std::string Narrow(const std::wstring& utf16, BadText bad = BadText::kStrict);

}  // namespace tresoria

#endif  // TRESORIA_STORE_PLATFORM_WIN32_WIN32_TEXT_H_
