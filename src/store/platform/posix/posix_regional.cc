// Regional settings from the POSIX locale (LC_TIME).

#include <langinfo.h>
#include <locale.h>

#include <clocale>
#include <cstring>

#include "store/base/regional.h"

namespace tresoria {
namespace {

// Turns a strftime date format ("%d.%m.%Y") into the short date pattern
// ("dd/MM/yyyy") and its separator ("."), the form the record is built from.
void ParseDateFormat(const std::string& fmt, Regional* r) {
  std::string pattern;
  std::string sep;
  for (size_t i = 0; i < fmt.size(); ++i) {
    char c = fmt[i];
    if (c == '%' && i + 1 < fmt.size()) {
      char f = fmt[++i];
      if (f == '-' || f == '_' || f == '0') {  // glibc padding flags
        if (i + 1 >= fmt.size()) break;
        f = fmt[++i];
        if (f == 'd' || f == 'e') f = 'e';
        if (f == 'm') f = 'n';  // month without padding
      }
      switch (f) {
        case 'd':
          pattern += "dd";
          break;
        case 'e':
          pattern += "d";
          break;
        case 'm':
          pattern += "MM";
          break;
        case 'n':
          pattern += "M";
          break;
        case 'y':
          pattern += "yy";
          break;
        case 'Y':
          pattern += "yyyy";
          break;
        case 'D':
          pattern += "MM/dd/yy";
          if (sep.empty()) sep = '/';
          break;
        case 'F':
          pattern += "yyyy/MM/dd";
          if (sep.empty()) sep = '-';
          break;
        default:
          break;
      }
    } else if (c == ' ' || (c >= '0' && c <= '9')) {
      pattern += c;
    } else {
      // A separator is the whole run of other bytes, so one of several bytes
      // (a character beyond ASCII) stays whole.
      size_t end = i;
      while (end < fmt.size() && fmt[end] != '%' && fmt[end] != ' ' &&
             !(fmt[end] >= '0' && fmt[end] <= '9')) {
        ++end;
      }
      const std::string run = fmt.substr(i, end - i);
      i = end - 1;
      if (sep.empty() || run == sep) {
        sep = run;
        pattern += '/';
      } else {
        pattern += run;
      }
    }
  }
  if (!pattern.empty()) r->shortDate = pattern;
  if (!sep.empty()) r->dateSep = sep;
}

void ParseTimeFormat(std::string fmt, const std::string& ampmFmt, Regional* r) {
  if (fmt.find("%r") != std::string::npos) fmt = ampmFmt;
  bool sawHour = false;
  bool sawSep = false;
  bool sawMark = false;
  for (size_t i = 0; i < fmt.size(); ++i) {
    char c = fmt[i];
    if (c == '%' && i + 1 < fmt.size()) {
      char f = fmt[++i];
      switch (f) {
        case 'H':
          r->clock24 = true;
          r->hourLeadingZero = true;
          sawHour = true;
          break;
        case 'k':
          r->clock24 = true;
          r->hourLeadingZero = false;
          sawHour = true;
          break;
        case 'I':
          r->clock24 = false;
          r->hourLeadingZero = true;
          sawHour = true;
          break;
        case 'l':
          r->clock24 = false;
          r->hourLeadingZero = false;
          sawHour = true;
          break;
        case 'T':
        case 'R':
          r->clock24 = true;
          r->hourLeadingZero = true;
          sawHour = true;
          if (!sawSep) {
            r->timeSep = ':';
            sawSep = true;
          }
          break;
        case 'p':
        case 'P':
          r->markBeforeTime = !sawHour;
          sawMark = true;
          break;
        default:
          break;
      }
    } else if (sawHour && !sawSep && c != ' ') {
      size_t end = i;
      while (end < fmt.size() && fmt[end] != '%' && fmt[end] != ' ') ++end;
      r->timeSep = fmt.substr(i, end - i);
      i = end - 1;
      sawSep = true;
    }
  }
  if (!r->clock24 && !sawMark) r->markBeforeTime = false;
}

}  // namespace

namespace {

// Whether the current LC_TIME says what the C locale says: then its values
// are the C library's defaults, not a region's choice, and the record takes
// the fallbacks. Compared by value, as C.UTF-8 and other names carry them.
bool TimeIsTheCOne() {
  const locale_t c = ::newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(0));
  if (c == static_cast<locale_t>(0)) return false;
  bool same = true;
  for (nl_item item : {D_FMT, T_FMT, T_FMT_AMPM, AM_STR, PM_STR}) {
    if (std::strcmp(nl_langinfo(item), ::nl_langinfo_l(item, c)) != 0) same = false;
  }
  ::freelocale(c);
  return same;
}

}  // namespace

Regional Regional::FromLocale() {
  Regional r = Fallback();
  if (TimeIsTheCOne()) return r;
  ParseDateFormat(nl_langinfo(D_FMT), &r);
  ParseTimeFormat(nl_langinfo(T_FMT), nl_langinfo(T_FMT_AMPM), &r);
  std::string am = nl_langinfo(AM_STR);
  std::string pm = nl_langinfo(PM_STR);
  if (!am.empty()) r.am = am;
  if (!pm.empty()) r.pm = pm;
  return r;
}

}  // namespace tresoria
