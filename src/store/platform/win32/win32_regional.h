#ifndef TRESORIA_STORE_PLATFORM_WIN32_WIN32_REGIONAL_H_
#define TRESORIA_STORE_PLATFORM_WIN32_WIN32_REGIONAL_H_

#include <string>

#include "store/base/regional.h"

namespace tresoria {

// The regional settings of a named Windows locale ("de-DE"), read with
// GetLocaleInfoEx; Regional::FromLocale() reads the user's own.
Regional RegionalForLocale(const std::wstring& locale);

// Reads a Windows time picture ("h:mm:ss tt", "HH.mm.ss", "tt hh:mm:ss") into
// the clock, the hours' leading zero and the designator's place.
void ParseTimePicture(const std::string& picture, Regional* r);

}  // namespace tresoria

#endif  // TRESORIA_STORE_PLATFORM_WIN32_WIN32_REGIONAL_H_
