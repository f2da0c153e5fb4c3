/*
 * Picks a font face the system has, and keeps the GDI fonts and brushes made from the design for
 * the whole run. AvailableFace tries the design's face and then the fallbacks in order, testing
 * each by enumeration, and caches the pick per design face. DesignFont scales the height to the
 * dpi and caches the font per face, height, weight, underline and dpi. SolidBrush caches one brush
 * per colour. None of these objects is deleted.
 */
#include "screens/win32/fonts.h"

#include <map>
#include <tuple>
#include <vector>

namespace tresoria {
namespace {

int CALLBACK NoteFace(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) {
  *reinterpret_cast<bool*>(found) = true;
  // Returning 0 stops the enumeration at the first match.
  return 0;
}

bool HasFace(const std::wstring& face) {
  LOGFONTW lf{};
  lf.lfCharSet = DEFAULT_CHARSET;
  lstrcpynW(lf.lfFaceName, face.c_str(), LF_FACESIZE);
  bool found = false;
  HDC dc = GetDC(nullptr);
  EnumFontFamiliesExW(dc, &lf, NoteFace, reinterpret_cast<LPARAM>(&found), 0);
  ReleaseDC(nullptr, dc);
  return found;
}

}  // namespace

std::wstring AvailableFace(const wchar_t* designFace) {
  static std::map<std::wstring, std::wstring> chosen;
  auto it = chosen.find(designFace);
  if (it != chosen.end()) return it->second;
  const std::wstring face = designFace;
  std::vector<std::wstring> candidates{face};
  if (face == L"Impact") {
    candidates.insert(candidates.end(), {L"Arial Narrow", L"Liberation Sans Narrow", L"Arial"});
  }
  candidates.insert(candidates.end(), {L"Microsoft Sans Serif", L"Arial", L"Liberation Sans",
                                       L"Tahoma", L"MS Shell Dlg"});
  // If no candidate is present, the design's face is still asked for and GDI maps it to a face it
  // has.
  std::wstring pick = face;
  for (const std::wstring& c : candidates) {
    if (HasFace(c)) {
      pick = c;
      break;
    }
  }
  return chosen[face] = pick;
}

HFONT DesignFont(const design::Font& font, int dpi) {
  using Key = std::tuple<std::wstring, int, bool, bool, int>;
  static std::map<Key, HFONT> fonts;
  const Key key{font.face, font.height, font.bold, font.underline, dpi};
  auto it = fonts.find(key);
  if (it != fonts.end()) return it->second;
  const std::wstring face = AvailableFace(font.face);
  HFONT f =
      CreateFontW(MulDiv(font.height, dpi, 96), 0, 0, 0, font.bold ? FW_BOLD : FW_NORMAL, FALSE,
                  font.underline, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                  DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, face.c_str());
  return fonts[key] = f;
}

HBRUSH SolidBrush(COLORREF colour) {
  static std::map<COLORREF, HBRUSH> brushes;
  auto it = brushes.find(colour);
  if (it != brushes.end()) return it->second;
  return brushes[colour] = CreateSolidBrush(colour);
}

}  // namespace tresoria
