// FormWindow's painting, messages, showing and the message loop.
#include <algorithm>

#include "screens/win32/fonts.h"
#include "screens/win32/form_window.h"

namespace tresoria {
namespace {

// Posted to a screen just shown that has something to run then.
constexpr UINT kWhenShown = WM_APP + 1;

// The width of a list's second column, at 96 pixels per inch: room for the
// longest state, "not recorded".
constexpr int kSecondColumn = 80;

void Fill(HDC dc, int l, int t, int r, int b, COLORREF colour) {
  RECT rect{l, t, r, b};
  FillRect(dc, &rect, SolidBrush(colour));
}

// One bevel of `width` pixels around `r`: the lit edges top and left for a
// raised bevel, bottom and right for a lowered one. Drawn as whole pixels so
// it stays sharp when scaled.
void DrawBevel(HDC dc, const RECT& r, design::Bevel bevel, int width) {
  if (bevel == design::Bevel::None) return;
  const COLORREF light = GetSysColor(COLOR_BTNHIGHLIGHT);
  const COLORREF shade = GetSysColor(COLOR_BTNSHADOW);
  const COLORREF topLeft = bevel == design::Bevel::Raised ? light : shade;
  const COLORREF bottomRight = bevel == design::Bevel::Raised ? shade : light;
  Fill(dc, r.left, r.top, r.right, r.top + width, topLeft);
  Fill(dc, r.left, r.top, r.left + width, r.bottom, topLeft);
  Fill(dc, r.left, r.bottom - width, r.right, r.bottom, bottomRight);
  Fill(dc, r.right - width, r.top, r.right, r.bottom, bottomRight);
}

}  // namespace

void FormWindow::Paint(HWND hwnd) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  const int index = IndexOf(hwnd);
  RECT client;
  GetClientRect(hwnd, &client);
  FillRect(dc, &client, SolidBrush(Background(index)));
  if (index >= 0) {
    const design::Control& panel = form_.controls[index];
    DrawBevel(dc, client, panel.bevelOuter, Scale(1));
    RECT inner = client;
    InflateRect(&inner, -Scale(1), -Scale(1));
    DrawBevel(dc, inner, panel.bevelInner, Scale(1));
  }
  SetBkMode(dc, TRANSPARENT);
  for (int i = 0; i < form_.count; ++i) {
    const design::Control& c = form_.controls[i];
    if (c.kind != design::Kind::Label || c.parent != index) continue;
    const RECT& r = placed_[i].rect;
    // A label fills its box with its parent's colour unless it has its own.
    FillRect(dc, &r, SolidBrush(c.colour != design::kNoColour ? Rgb(c.colour) : Background(index)));
    SetTextColor(
        dc, c.fontColour != design::kNoColour ? Rgb(c.fontColour) : GetSysColor(COLOR_WINDOWTEXT));
    HGDIOBJ old = SelectObject(dc, DesignFont(c.font, dpi_));
    RECT text = r;
    // Unclipped: a font with overhang may reach a pixel past its measured box.
    DrawTextW(dc, c.text, -1, &text, DT_SINGLELINE | DT_NOPREFIX | DT_NOCLIP);
    SelectObject(dc, old);
  }
  EndPaint(hwnd, &ps);
}

// A row as a list box that keeps its strings draws it: the text from one
// pixel in, clipped to the row, in the selection's colours when selected,
// and the focus frame.
void FormWindow::DrawListLine(const DRAWITEMSTRUCT& item) {
  const int i = IndexOf(item.hwndItem);
  const auto line = listLines_.find(i);
  if (i < 0 || line == listLines_.end()) return;
  const design::Control& c = form_.controls[i];
  HDC dc = item.hDC;
  const RECT& r = item.rcItem;
  if (item.itemID != static_cast<UINT>(-1) && (item.itemAction & (ODA_DRAWENTIRE | ODA_SELECT))) {
    const bool selected = (item.itemState & ODS_SELECTED) != 0;
    const COLORREF back = selected                        ? GetSysColor(COLOR_HIGHLIGHT)
                          : c.colour != design::kNoColour ? Rgb(c.colour)
                                                          : GetSysColor(COLOR_WINDOW);
    const COLORREF text = selected                            ? GetSysColor(COLOR_HIGHLIGHTTEXT)
                          : c.fontColour != design::kNoColour ? Rgb(c.fontColour)
                                                              : GetSysColor(COLOR_WINDOWTEXT);
    const COLORREF oldBack = SetBkColor(dc, back);
    const COLORREF oldText = SetTextColor(dc, text);
    HGDIOBJ oldFont = SelectObject(dc, DesignFont(c.font, dpi_));
    const std::wstring shown = line->second(static_cast<int>(item.itemID));
    // A row of two columns holds a tab before the second, which is drawn in
    // its own column at the right; the first is clipped short of it.
    const size_t tab = shown.rfind(L'\t');
    RECT first = r;
    if (tab != std::wstring::npos) first.right = std::max(r.left, r.right - Scale(kSecondColumn));
    ExtTextOutW(dc, first.left + 1, first.top, ETO_OPAQUE | ETO_CLIPPED, &first, shown.data(),
                static_cast<UINT>(tab != std::wstring::npos ? tab : shown.size()), nullptr);
    if (tab != std::wstring::npos) {
      RECT second = r;
      second.left = first.right;
      ExtTextOutW(dc, second.left + 4, second.top, ETO_OPAQUE | ETO_CLIPPED, &second,
                  shown.data() + tab + 1, static_cast<UINT>(shown.size() - tab - 1), nullptr);
    }
    SelectObject(dc, oldFont);
    SetTextColor(dc, oldText);
    SetBkColor(dc, oldBack);
  }
  if ((item.itemState & ODS_FOCUS) && (item.itemAction & (ODA_DRAWENTIRE | ODA_FOCUS))) {
    DrawFocusRect(dc, &r);
  }
}

LRESULT CALLBACK FormWindow::WndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE) {
    auto* self = static_cast<FormWindow*>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    if (self->hwnd_ == nullptr) self->hwnd_ = hwnd;
  }
  auto* self = reinterpret_cast<FormWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  return self ? self->Handle(hwnd, msg, wp, lp) : DefWindowProcW(hwnd, msg, wp, lp);
}

LRESULT FormWindow::Handle(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (hwnd == hwnd_) {
    const auto hook = messages_.find(msg);
    if (hook != messages_.end()) hook->second(wp, lp);
  }
  switch (msg) {
    case WM_ERASEBKGND:
      return 1;  // WM_PAINT fills the whole client area
    case WM_PAINT:
      Paint(hwnd);
      return 0;
    case WM_COMMAND:
      if (HIWORD(wp) == BN_CLICKED) {
        auto it = clicks_.find(static_cast<int>(LOWORD(wp)) - kFirstControlId);
        if (it != clicks_.end()) it->second();
        return 0;
      }
      break;
    case WM_DRAWITEM:
      DrawListLine(*reinterpret_cast<const DRAWITEMSTRUCT*>(lp));
      return TRUE;
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORLISTBOX: {
      const int i = IndexOf(reinterpret_cast<HWND>(lp));
      if (i < 0) break;
      const design::Control& c = form_.controls[i];
      if (c.colour == design::kNoColour && c.fontColour == design::kNoColour) break;
      HDC dc = reinterpret_cast<HDC>(wp);
      const COLORREF back =
          c.colour != design::kNoColour ? Rgb(c.colour) : GetSysColor(COLOR_WINDOW);
      SetTextColor(dc, c.fontColour != design::kNoColour ? Rgb(c.fontColour)
                                                         : GetSysColor(COLOR_WINDOWTEXT));
      SetBkColor(dc, back);
      return reinterpret_cast<LRESULT>(SolidBrush(back));
    }
    case WM_DPICHANGED: {
      if (hwnd != hwnd_) break;
      // Moved to a monitor of another scale: the whole layout again at the
      // new scale, where the system suggests.
      dpi_ = HIWORD(wp);
      const RECT* suggested = reinterpret_cast<const RECT*>(lp);
      SetWindowPos(hwnd_, nullptr, suggested->left, suggested->top, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
      Place();
      return 0;
    }
    case WM_CONTEXTMENU: {
      // A panel passes it on to the window.
      if (hwnd != hwnd_ || !contextMenu_) break;
      POINT at{static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))};
      if (lp == static_cast<LPARAM>(-1) || static_cast<DWORD>(lp) == 0xFFFFFFFF) {
        HWND focus = GetFocus();
        RECT r;
        GetWindowRect(focus != nullptr && IsChild(hwnd_, focus) ? focus : hwnd_, &r);
        at = POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
      }
      contextMenu_(at);
      return 0;
    }
    case kWhenShown:
      if (hwnd == hwnd_ && whenShown_) {
        const std::function<void()> once = std::move(whenShown_);
        whenShown_ = nullptr;
        once();
      }
      return 0;
    case WM_SETTINGCHANGE:
      if (hwnd == hwnd_ && settingChange_) settingChange_();
      break;
    case WM_CLOSE:
      if (hwnd != hwnd_) break;
      if (closeBox_) {
        closeBox_();
      } else {
        Close();
      }
      return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

void FormWindow::Show() {
  RECT frame;
  GetWindowRect(hwnd_, &frame);
  MONITORINFO mi{};
  mi.cbSize = sizeof mi;
  GetMonitorInfoW(MonitorFromWindow(hwnd_, MONITOR_DEFAULTTOPRIMARY), &mi);
  const RECT& area = mi.rcWork;
  const int w = frame.right - frame.left, h = frame.bottom - frame.top;
  SetWindowPos(hwnd_, HWND_TOP, area.left + (area.right - area.left - w) / 2,
               area.top + (area.bottom - area.top - h) / 2, 0, 0, SWP_NOSIZE);
  ShowWindow(hwnd_, SW_SHOWNORMAL);
  SetForegroundWindow(hwnd_);
  if (whenShown_) PostMessageW(hwnd_, kWhenShown, 0, 0);
  for (int tab = 0; tab < form_.count; ++tab) {
    for (int i = 0; i < form_.count; ++i) {
      if (form_.controls[i].tab == tab && placed_[i].hwnd && IsWindowEnabled(placed_[i].hwnd)) {
        SetFocus(placed_[i].hwnd);
        return;
      }
    }
  }
}

void FormWindow::ShowModal(HWND owner) {
  EnableWindow(owner, FALSE);
  modal_ = true;
  Show();
  RunLoopUntil([this] { return !modal_; });
  EnableWindow(owner, TRUE);
  if (IsWindowVisible(owner)) SetForegroundWindow(owner);
}

void FormWindow::Close() {
  modal_ = false;
  ShowWindow(hwnd_, SW_HIDE);
}

void FormWindow::MoveFocus(bool back) {
  std::vector<std::pair<int, HWND>> stops;
  for (int i = 0; i < form_.count; ++i) {
    HWND h = placed_[i].hwnd;
    if (form_.controls[i].tab >= 0 && h && IsWindowEnabled(h) && IsWindowVisible(h)) {
      stops.emplace_back(form_.controls[i].tab, h);
    }
  }
  if (stops.empty()) return;
  std::sort(stops.begin(), stops.end());
  HWND focus = GetFocus();
  auto at = std::find_if(stops.begin(), stops.end(), [&](auto& s) { return s.second == focus; });
  size_t n =
      at == stops.end() ? (back ? 0 : stops.size() - 1) : static_cast<size_t>(at - stops.begin());
  n = back ? (n + stops.size() - 1) % stops.size() : (n + 1) % stops.size();
  SetFocus(stops[n].second);
}

bool FormWindow::PreTranslate(const MSG& msg) {
  const bool menuKey =
      (msg.message == WM_KEYDOWN && msg.wParam == VK_APPS) ||
      (msg.message == WM_SYSKEYDOWN && msg.wParam == VK_F10 && GetKeyState(VK_SHIFT) < 0);
  // The system makes the Menu key's menu on its release; ours came on the press.
  const bool menuKeyUp = msg.message == WM_KEYUP && msg.wParam == VK_APPS;
  const bool ours = msg.message == WM_KEYDOWN && (msg.wParam == VK_TAB || msg.wParam == VK_RETURN);
  if (!menuKey && !menuKeyUp && !ours) return false;
  HWND root = GetAncestor(msg.hwnd, GA_ROOT);
  if (!root || !IsFormWindow(root)) return false;
  if (menuKeyUp) return true;
  if (menuKey) {
    // An edit box would show its own menu: the keys mean the screen's.
    SendMessageW(root, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(root), static_cast<LPARAM>(-1));
    return true;
  }
  auto* form = reinterpret_cast<FormWindow*>(GetWindowLongPtrW(root, GWLP_USERDATA));
  if (msg.wParam == VK_TAB) {
    form->MoveFocus(GetKeyState(VK_SHIFT) < 0);
    return true;
  }
  // Enter presses the focused button; elsewhere it is the box's own key.
  if (form->IndexOf(msg.hwnd) >= 0 &&
      form->form_.controls[form->IndexOf(msg.hwnd)].kind == design::Kind::Button) {
    SendMessageW(msg.hwnd, BM_CLICK, 0, 0);
    return true;
  }
  return false;
}

bool FormWindow::RunLoopUntil(const std::function<bool()>& done) {
  MSG msg;
  while (!done()) {
    if (GetMessageW(&msg, nullptr, 0, 0) <= 0) {
      PostQuitMessage(static_cast<int>(msg.wParam));
      return false;
    }
    if (!PreTranslate(msg)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  return true;
}

}  // namespace tresoria
