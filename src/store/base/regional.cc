/*
 * Turns a broken-down time into the date and time text of the illegal-access record, driven by a
 * Regional. RenderDate walks the short-date pattern token by token, and RenderTime builds hour,
 * minutes and seconds, then adds the am/pm mark on a 12-hour clock.
 */
#include "store/base/regional.h"

#include <cstdio>

namespace tresoria {
namespace {

std::string TwoDigits(int v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d", v);
  return buf;
}

}  // namespace

Regional Regional::Fallback() { return Regional(); }

std::string RenderDate(const Regional& r, const std::tm& t) {
  const std::string& p = r.shortDate;
  std::string out;
  // Each run of d, M or y is used whole, so "yy" and "yyyy" differ by length; any other character
  // is one token. Example: "M/d/yy" on 5 March 2024 gives "3/5/24".
  for (size_t i = 0; i < p.size();) {
    auto run = [&](char c) {
      size_t n = 0;
      while (i + n < p.size() && p[i + n] == c) ++n;
      return n;
    };
    char c = p[i];
    size_t n = (c == 'd' || c == 'M' || c == 'y') ? run(c) : 1;
    if (c == 'd') {
      out += n >= 2 ? TwoDigits(t.tm_mday) : std::to_string(t.tm_mday);
    } else if (c == 'M') {
      out += n >= 2 ? TwoDigits(t.tm_mon + 1) : std::to_string(t.tm_mon + 1);
    } else if (c == 'y') {
      int year = t.tm_year + 1900;
      out += n >= 3 ? std::to_string(year) : TwoDigits(year % 100);
    } else if (c == '/') {
      out += r.dateSep;
    } else {
      out += c;
    }
    i += n;
  }
  return out;
}

std::string RenderTime(const Regional& r, const std::tm& t) {
  int hour = t.tm_hour;
  if (!r.clock24) hour = hour % 12 == 0 ? 12 : hour % 12;
  std::string text = (r.hourLeadingZero ? TwoDigits(hour) : std::to_string(hour)) + r.timeSep +
                     TwoDigits(t.tm_min) + r.timeSep + TwoDigits(t.tm_sec);
  if (r.clock24) return text;
  const std::string& mark = t.tm_hour < 12 ? r.am : r.pm;
  return r.markBeforeTime ? mark + " " + text : text + " " + mark;
}

}  // namespace tresoria
