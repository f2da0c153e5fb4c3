/*
 * Shows a modeless box with a line of text, an optional bar and a Cancel key over long work that
 * runs on the same thread. The constructor builds and places the box and disables every other
 * enabled top-level window of the thread, recording which ones it disabled. The destructor enables
 * exactly those again. Between steps the work calls SetText and SetProgress, and Pump dispatches
 * waiting messages and reports whether Cancel was clicked. BoxProc sets cancelled_ through a
 * pointer kept in the window's user data.
 */
#include "screens/win32/cancel_box.h"

#include <commctrl.h>

#include "screens/win32/fonts.h"
#include "screens/win32/form_window.h"
#include "shell/boxes.h"

namespace tresoria {
namespace {

// The bar's range, so its position is a fraction of the work in thousandths.
constexpr int kSteps = 1000;
constexpr int kCancelId = 2;
// The screens' own face and size, so the box reads like them.
constexpr design::Font kBoxFont{L"MS Sans Serif", -11, false, false};

LRESULT CALLBACK BoxProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  // The user data points at the box's cancelled_ flag. The key disables itself so that it can be
  // clicked only once.
  if (msg == WM_COMMAND && LOWORD(wp) == kCancelId && HIWORD(wp) == BN_CLICKED) {
    *reinterpret_cast<bool*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA)) = true;
    EnableWindow(reinterpret_cast<HWND>(lp), FALSE);
    return 0;
  }
  if (msg == WM_CLOSE) return 0;  // only Cancel ends the work early
  return DefWindowProcW(hwnd, msg, wp, lp);
}

// Passed to DisableOne through EnumThreadWindows' LPARAM.
struct Disabling {
  HWND box;
  std::vector<HWND>* disabled;
};

// Only windows that were enabled are recorded, so the destructor never enables one that something
// else had disabled. Returning TRUE continues the enumeration.
BOOL CALLBACK DisableOne(HWND hwnd, LPARAM lp) {
  auto* d = reinterpret_cast<Disabling*>(lp);
  if (hwnd != d->box && IsWindowEnabled(hwnd)) {
    d->disabled->push_back(hwnd);
    EnableWindow(hwnd, FALSE);
  }
  return TRUE;
}

// Registers the class once per class name; later calls find it and return early.
void Register(const wchar_t* className) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  if (GetClassInfoExW(GetModuleHandleW(nullptr), className, &wc)) return;
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = BoxProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
  wc.lpszClassName = className;
  RegisterClassExW(&wc);
}

}  // namespace

CancelBox::CancelBox(const wchar_t* className, const std::wstring& text, bool path, bool bar,
                     HWND owner)
    : owner_(owner) {
  Register(className);
  const std::wstring title(kApplicationTitle, kApplicationTitle + sizeof kApplicationTitle - 1);
  // Laid out at 96 pixels per inch and scaled to the screen it opens over.
  const int dpi = WindowDpi(owner);
  const auto scale = [dpi](int v) { return MulDiv(v, dpi, 96); };
  // A path is a single line that is cut in its middle; any other text gets a taller box.
  const int textHeight = path ? 16 : 30;
  // This is the Cancel key's top, below the text and below the bar when there is one. With a path
  // and a bar it is 10 + 16 + 34 = 60 at 96 dpi.
  const int below = scale(10 + textHeight + (bar ? 34 : 10));
  box_ = CreateWindowExW(WS_EX_DLGMODALFRAME, className, title.c_str(), WS_POPUP | WS_CAPTION,
                         CW_USEDEFAULT, CW_USEDEFAULT, scale(360), below + scale(70), owner,
                         nullptr, GetModuleHandleW(nullptr), nullptr);
  // The flag's address is stored before the Cancel key exists, so a click always finds the flag.
  SetWindowLongPtrW(box_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&cancelled_));
  HFONT font = DesignFont(kBoxFont, dpi);
  line_ =
      CreateWindowExW(0, L"STATIC", text.c_str(),
                      WS_CHILD | WS_VISIBLE | SS_NOPREFIX | (path ? SS_PATHELLIPSIS : 0), scale(12),
                      scale(10), scale(330), scale(textHeight), box_, nullptr, nullptr, nullptr);
  if (bar) {
    bar_ = CreateWindowExW(0, PROGRESS_CLASSW, L"Progress", WS_CHILD | WS_VISIBLE, scale(12),
                           scale(10 + textHeight + 6), scale(330), scale(18), box_, nullptr,
                           nullptr, nullptr);
    SendMessageW(bar_, PBM_SETRANGE32, 0, kSteps);
  }
  HWND cancel = CreateWindowExW(
      0, L"BUTTON", L"Cancel", WS_CHILD | WS_VISIBLE | WS_TABSTOP, scale(267), below, scale(75),
      scale(25), box_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kCancelId)), nullptr, nullptr);
  for (HWND h : {line_, cancel}) SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(font), 0);
  Disabling d{box_, &disabled_};
  // This runs before the box is shown and skips the box itself, so only the box takes input while
  // the work runs.
  EnumThreadWindows(GetCurrentThreadId(), DisableOne, reinterpret_cast<LPARAM>(&d));
  if (owner != nullptr) {
    RECT r;
    GetWindowRect(owner, &r);
    // With an owner, the box is placed at a scaled offset from the owner's top left; without one,
    // it is centred on the screen.
    SetWindowPos(box_, HWND_TOP, r.left + scale(40), r.top + scale(120), 0, 0, SWP_NOSIZE);
  } else {
    RECT r;
    GetWindowRect(box_, &r);
    SetWindowPos(box_, HWND_TOP, (GetSystemMetrics(SM_CXSCREEN) - (r.right - r.left)) / 2,
                 (GetSystemMetrics(SM_CYSCREEN) - (r.bottom - r.top)) / 2, 0, 0, SWP_NOSIZE);
  }
  ShowWindow(box_, SW_SHOW);
  SetFocus(cancel);
}

CancelBox::~CancelBox() {
  for (HWND hwnd : disabled_) {
    // IsWindow skips windows that were destroyed while the box was up.
    if (IsWindow(hwnd)) EnableWindow(hwnd, TRUE);
  }
  DestroyWindow(box_);
  if (owner_ != nullptr) SetForegroundWindow(owner_);
}

void CancelBox::SetText(const std::wstring& text) { SetWindowTextW(line_, text.c_str()); }

void CancelBox::SetProgress(unsigned long long done, unsigned long long total) {
  if (bar_ == nullptr) return;
  // Done 250 of a total of 1000 gives position 250. A total of 0 fills the bar.
  SendMessageW(bar_, PBM_SETPOS, static_cast<WPARAM>(total == 0 ? kSteps : done * kSteps / total),
               0);
}

bool CancelBox::Pump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    // WM_QUIT is posted again so the outer loop also sees it. Pumping stops here, but the answer
    // still depends only on Cancel.
    if (msg.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    if (!FormWindow::PreTranslate(msg)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  return !cancelled_;
}

}  // namespace tresoria
