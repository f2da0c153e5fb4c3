#ifndef TRESORIA_SCREENS_WIN32_FONTS_H_
#define TRESORIA_SCREENS_WIN32_FONTS_H_

#include <windows.h>

#include <string>

#include "screens/win32/design_table.h"

namespace tresoria {

// The face GDI is asked for: the design's own where the system has it, else
// the nearest one it has ("MS Sans Serif" and "Arial" are on every Windows,
// "Impact" is not always, and Wine may lack any of them).
std::wstring AvailableFace(const wchar_t* designFace);

// The design's font at `dpi`, created once and kept for the run.
HFONT DesignFont(const design::Font& font, int dpi);

// A colour of the design as GDI's COLORREF.
inline COLORREF Rgb(int32_t rgb) { return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

// A solid brush of `colour`, created once and kept for the run.
HBRUSH SolidBrush(COLORREF colour);

}  // namespace tresoria

#endif  // TRESORIA_SCREENS_WIN32_FONTS_H_
