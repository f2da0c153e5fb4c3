#ifndef TRESORIA_STORE_BASE_REGIONAL_H_
#define TRESORIA_STORE_BASE_REGIONAL_H_

#include <ctime>
#include <string>

namespace tresoria {

// The regional settings that shape the illegal-access record's date and time.
struct Regional {
  // Short date pattern: d, dd, M, MM, yy, yyyy; each "/" stands for dateSep.
  std::string shortDate = "M/d/yy";
  std::string dateSep = "/";
  std::string timeSep = ":";
  bool hourLeadingZero = false;
  bool clock24 = false;
  std::string am = "am";
  std::string pm = "pm";
  bool markBeforeTime = false;

  // The values used when the settings are missing (the C locale).
  static Regional Fallback();
  // Reads the settings of the current LC_TIME locale.
  static Regional FromLocale();
};

std::string RenderDate(const Regional& r, const std::tm& t);
std::string RenderTime(const Regional& r, const std::tm& t);

}  // namespace tresoria

#endif  // TRESORIA_STORE_BASE_REGIONAL_H_
