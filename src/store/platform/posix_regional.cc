// Regional settings from the POSIX locale (LC_TIME).

#include <langinfo.h>

#include <clocale>
#include <cstring>

#include "store/regional.h"

namespace tresoria {
namespace {

// Turns a strftime date format ("%d.%m.%Y") into the short date pattern
// ("dd/MM/yyyy") and its separator ("."), the form the record is built from.
void ParseDateFormat(const std::string& fmt, Regional* r) {
  // Each strftime field adds its pattern letters, and the first punctuation mark becomes the
  // separator, written as '/'; so "%d.%m.%Y" gives "dd/MM/yyyy" with ".".
  std::string pattern;
  std::string sep;
  for (size_t i = 0; i < fmt.size(); ++i) {
    char c = fmt[i];
    if (c == '%' && i + 1 < fmt.size()) {
      char f = fmt[++i];
      // A flag drops the padding, so "%-d" gives "d" and "%-m" gives "M"; a flag at the very end
      // stops the parse.
      if (f == '-' || f == '_' || f == '0') {  // glibc padding flags
        if (i + 1 >= fmt.size()) break;
        f = fmt[++i];
        if (f == 'd' || f == 'e') f = 'e';
        if (f == 'm') f = 'n';  // month without padding
      }
      switch (f) {
        case 'd': pattern += "dd"; break;
        case 'e': pattern += "d"; break;
        case 'm': pattern += "MM"; break;
        case 'n': pattern += "M"; break;
        case 'y': pattern += "yy"; break;
        case 'Y': pattern += "yyyy"; break;
        case 'D': pattern += "MM/dd/yy"; if (sep.empty()) sep = "/"; break;
        case 'F': pattern += "yyyy/MM/dd"; if (sep.empty()) sep = "-"; break;
        default: break;
      }
    } else if (c == ' ' || (c >= '0' && c <= '9')) {
      // Digits and spaces are copied unchanged and never count as the separator.
      pattern += c;
    } else if (sep.empty() || std::string(1, c) == sep) {
      // Only the first punctuation mark and later copies of it become '/'; any other mark is kept
      // as written.
      sep = std::string(1, c);
      pattern += '/';
    } else {
      pattern += c;
    }
  }
  // An empty result keeps the Fallback values.
  if (!pattern.empty()) r->shortDate = pattern;
  if (!sep.empty()) r->dateSep = sep;
}

void ParseTimeFormat(std::string fmt, const std::string& ampmFmt, Regional* r) {
  // %r stands for the whole 12-hour format, so that format is parsed in its place.
  if (fmt.find("%r") != std::string::npos) fmt = ampmFmt;
  bool sawHour = false;
  bool sawSep = false;
  bool sawMark = false;
  for (size_t i = 0; i < fmt.size(); ++i) {
    char c = fmt[i];
    if (c == '%' && i + 1 < fmt.size()) {
      char f = fmt[++i];
      switch (f) {
        case 'H': r->clock24 = true; r->hourLeadingZero = true; sawHour = true; break;
        case 'k': r->clock24 = true; r->hourLeadingZero = false; sawHour = true; break;
        case 'I': r->clock24 = false; r->hourLeadingZero = true; sawHour = true; break;
        case 'l': r->clock24 = false; r->hourLeadingZero = false; sawHour = true; break;
        case 'T':
        case 'R':
          r->clock24 = true; r->hourLeadingZero = true; sawHour = true;
          if (!sawSep) { r->timeSep = ":"; sawSep = true; }
          break;
        case 'p':
        case 'P':
          // The mark goes first only when no hour field came before it, as in "%p %I:%M".
          r->markBeforeTime = !sawHour;
          sawMark = true;
          break;
        default: break;
      }
    } else if (sawHour && !sawSep && c != ' ') {
      // The first non-space character after the hour is the separator: "%H:%M" gives ":".
      r->timeSep = std::string(1, c);
      sawSep = true;
    }
  }
  // A 12-hour format without %p keeps the mark after the time.
  if (!r->clock24 && !sawMark) r->markBeforeTime = false;
}

}  // namespace

Regional Regional::FromLocale() {
  Regional r = Fallback();
  // Asks for the current LC_TIME locale without changing it; the C and POSIX locales keep
  // Fallback.
  const char* name = std::setlocale(LC_TIME, nullptr);
  if (name == nullptr || std::strcmp(name, "C") == 0 || std::strcmp(name, "POSIX") == 0) {
    return r;
  }
  ParseDateFormat(nl_langinfo(D_FMT), &r);
  ParseTimeFormat(nl_langinfo(T_FMT), nl_langinfo(T_FMT_AMPM), &r);
  std::string am = nl_langinfo(AM_STR);
  std::string pm = nl_langinfo(PM_STR);
  // An empty AM or PM string keeps Fallback's.
  if (!am.empty()) r.am = am;
  if (!pm.empty()) r.pm = pm;
  return r;
}

}  // namespace tresoria
