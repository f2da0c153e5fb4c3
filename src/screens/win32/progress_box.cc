#include "screens/win32/progress_box.h"

#include <commctrl.h>

#include "screens/win32/fonts.h"
#include "screens/win32/form_window.h"
#include "shell/boxes.h"

namespace tresoria {
namespace {

constexpr int kSteps = 1000;
constexpr int kCancelId = 2;
constexpr wchar_t kBoxClass[] = L"TresoriaProgress";
// The screens' own face and size, so the box reads like them.
constexpr design::Font kBoxFont{L"MS Sans Serif", -11, false, false};

LRESULT CALLBACK BoxProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_COMMAND && LOWORD(wp) == kCancelId && HIWORD(wp) == BN_CLICKED) {
    *reinterpret_cast<bool*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA)) = true;
    EnableWindow(reinterpret_cast<HWND>(lp), FALSE);
    return 0;
  }
  if (msg == WM_CLOSE) return 0;  // only Cancel ends the work early
  return DefWindowProcW(hwnd, msg, wp, lp);
}

BOOL CALLBACK EnableOthers(HWND hwnd, LPARAM box) {
  if (hwnd != reinterpret_cast<HWND>(box)) EnableWindow(hwnd, box != 0 ? FALSE : TRUE);
  return TRUE;
}

}  // namespace

LongWork::LongWork(std::wstring fileName, HWND owner)
    : fileName_(std::move(fileName)), owner_(owner) {}

LongWork::~LongWork() {
  if (box_ == nullptr) return;
  EnumThreadWindows(GetCurrentThreadId(), EnableOthers, 0);
  DestroyWindow(box_);
  SetForegroundWindow(owner_);
}

ProgressFn LongWork::Callback() {
  return [this](uint64_t done, uint64_t total) { return Step(done, total); };
}

bool LongWork::Step(uint64_t done, uint64_t total) {
  if (total < kLongWorkBytes) return true;
  if (box_ == nullptr) {
    static const bool registered = [] {
      WNDCLASSEXW wc{};
      wc.cbSize = sizeof wc;
      wc.lpfnWndProc = BoxProc;
      wc.hInstance = GetModuleHandleW(nullptr);
      wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
      wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
      wc.lpszClassName = kBoxClass;
      return RegisterClassExW(&wc) != 0;
    }();
    (void)registered;
    const std::wstring title(kApplicationTitle, kApplicationTitle + sizeof kApplicationTitle - 1);
    // Laid out at 96 pixels per inch and scaled to the screen it opens over.
    const int dpi = WindowDpi(owner_);
    const auto scale = [dpi](int v) { return MulDiv(v, dpi, 96); };
    box_ = CreateWindowExW(WS_EX_DLGMODALFRAME, kBoxClass, title.c_str(), WS_POPUP | WS_CAPTION,
                           CW_USEDEFAULT, CW_USEDEFAULT, scale(360), scale(130), owner_, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
    SetWindowLongPtrW(box_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&cancelled_));
    HFONT font = DesignFont(kBoxFont, dpi);
    HWND name = CreateWindowExW(0, L"STATIC", fileName_.c_str(),
                                WS_CHILD | WS_VISIBLE | SS_PATHELLIPSIS | SS_NOPREFIX, scale(12),
                                scale(10), scale(330), scale(16), box_, nullptr, nullptr, nullptr);
    bar_ = CreateWindowExW(0, PROGRESS_CLASSW, L"Progress", WS_CHILD | WS_VISIBLE, scale(12),
                           scale(32), scale(330), scale(18), box_, nullptr, nullptr, nullptr);
    HWND cancel =
        CreateWindowExW(0, L"BUTTON", L"Cancel", WS_CHILD | WS_VISIBLE | WS_TABSTOP, scale(267),
                        scale(60), scale(75), scale(25), box_,
                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(kCancelId)), nullptr, nullptr);
    for (HWND h : {name, cancel}) SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(font), 0);
    SendMessageW(bar_, PBM_SETRANGE32, 0, kSteps);
    EnumThreadWindows(GetCurrentThreadId(), EnableOthers, reinterpret_cast<LPARAM>(box_));
    RECT owner;
    GetWindowRect(owner_, &owner);
    SetWindowPos(box_, HWND_TOP, owner.left + scale(40), owner.top + scale(120), 0, 0, SWP_NOSIZE);
    ShowWindow(box_, SW_SHOW);
    SetFocus(cancel);
  }
  SendMessageW(bar_, PBM_SETPOS, static_cast<WPARAM>(total == 0 ? kSteps : done * kSteps / total),
               0);
  // Lets the box repaint and take the Cancel key between blocks.
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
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
