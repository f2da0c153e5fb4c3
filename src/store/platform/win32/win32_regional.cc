#include "store/platform/win32/win32_regional.h"

#include <windows.h>

#include "store/platform/win32/win32_text.h"

namespace tresoria {
namespace {

// One locale value, or "" where the setting is missing.
std::string LocaleText(const std::wstring& locale, LCTYPE what) {
  wchar_t buf[128];
  int n = GetLocaleInfoEx(locale.c_str(), what, buf, 128);
  if (n <= 1) return "";
  return Narrow(std::wstring(buf, static_cast<size_t>(n - 1)));
}

// A date picture with its quoted literals taken as they are, so that only
// d, M and y runs and "/" keep a meaning.
std::string Unquote(const std::string& picture) {
  std::string out;
  bool quoted = false;
  for (char c : picture) {
    if (c == '\'') {
      quoted = !quoted;
    } else if (!quoted || (c != 'd' && c != 'M' && c != 'y' && c != '/')) {
      out += c;
    }
  }
  return out;
}

}  // namespace

void ParseTimePicture(const std::string& picture, Regional* r) {
  bool sawHour = false;
  bool sawMark = false;
  for (size_t i = 0; i < picture.size(); ++i) {
    char c = picture[i];
    if (c == 'h' || c == 'H') {
      if (sawHour) continue;
      bool twice = i + 1 < picture.size() && picture[i + 1] == c;
      r->clock24 = c == 'H';
      r->hourLeadingZero = twice;
      sawHour = true;
    } else if (c == 't' && !sawMark) {
      r->markBeforeTime = !sawHour;
      sawMark = true;
    }
  }
}

Regional RegionalForLocale(const std::wstring& locale) {
  Regional r;  // the fallbacks, where a setting is missing
  std::string date = LocaleText(locale, LOCALE_SSHORTDATE);
  if (!date.empty()) r.shortDate = Unquote(date);
  std::string dateSep = LocaleText(locale, LOCALE_SDATE);
  if (!dateSep.empty()) r.dateSep = dateSep;
  std::string timeSep = LocaleText(locale, LOCALE_STIME);
  if (!timeSep.empty()) r.timeSep = timeSep;
  std::string time = LocaleText(locale, LOCALE_STIMEFORMAT);
  if (!time.empty()) ParseTimePicture(time, &r);
  std::string am = LocaleText(locale, LOCALE_S1159);
  std::string pm = LocaleText(locale, LOCALE_S2359);
  if (!am.empty()) r.am = am;
  if (!pm.empty()) r.pm = pm;
  return r;
}

Regional Regional::FromLocale() {
  // The user's locale by name: LOCALE_NAME_USER_DEFAULT is a null pointer,
  // which no std::wstring may be made from.
  wchar_t locale[LOCALE_NAME_MAX_LENGTH] = L"";
  if (GetUserDefaultLocaleName(locale, LOCALE_NAME_MAX_LENGTH) == 0) locale[0] = L'\0';
  return RegionalForLocale(locale);
}

}  // namespace tresoria
