/*
 * Builds and runs a modal box of text, an optional scrolling list of lines and a row of keys, and
 * returns which key was pressed. AskBatchBox registers the window class, lays the controls out
 * from the top down at the owner's scale, fits the frame to them and centres it. It then runs its
 * own message loop until BoxProc marks the shared State done. BoxProc finds that State through the
 * window's user data. TextBox sizes each read-only edit control to its line count, and the owner
 * stays disabled while the loop runs.
 */
#include "screens/win32/batch_box.h"

#include <algorithm>

#include "screens/win32/accessible.h"
#include "screens/win32/fonts.h"
#include "screens/win32/form_window.h"

namespace tresoria {
namespace {

// The text's and the list's ids, for a helper outside the program; the
// keys' follow.
constexpr int kTextId = 10, kListId = 11;
// Key i gets id 100 + i, which stays clear of the text's id, the list's id and IDCANCEL.
constexpr int kFirstKeyId = 100;
constexpr int kWidth = 400;  // the client area's, at 96 pixels per inch
constexpr int kMargin = 12;
constexpr int kKeyWidth = 75, kKeyHeight = 25, kKeyGap = 6;
// The most lines the text and the list show before they scroll.
constexpr int kMostTextLines = 14, kMostListLines = 10;
constexpr design::Font kBoxFont{L"MS Sans Serif", -11, false, false};

// Shared by AskBatchBox's loop and BoxProc: chosen holds the pressed key's index, or -1, and done
// ends the loop.
struct State {
  int chosen = -1;
  bool done = false;
};

// Until AskBatchBox stores the State pointer, state is null and every message goes to
// DefWindowProcW.
LRESULT CALLBACK BoxProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto* state = reinterpret_cast<State*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (state != nullptr && msg == WM_COMMAND && HIWORD(wp) == BN_CLICKED) {
    const int id = LOWORD(wp);
    // IDCANCEL arrives when IsDialogMessageW turns Esc into a click. Clicks from other ids are
    // swallowed without ending the box.
    if (id == IDCANCEL || id >= kFirstKeyId) {
      // Key id 103 gives index 3, and IDCANCEL gives -1.
      state->chosen = id == IDCANCEL ? -1 : id - kFirstKeyId;
      state->done = true;
    }
    return 0;
  }
  // The close box counts as Esc. The window is not destroyed here; AskBatchBox destroys it after
  // its loop.
  if (state != nullptr && msg == WM_CLOSE) {
    state->chosen = -1;
    state->done = true;
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

void Register() {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  // The class is registered once per run. Later calls find it and return early, and that lookup
  // overwrites wc, which is why cbSize is set again below.
  if (GetClassInfoExW(GetModuleHandleW(nullptr), kBatchBoxClass, &wc)) return;
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = BoxProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
  wc.lpszClassName = kBatchBoxClass;
  RegisterClassExW(&wc);
}

// The font's full cell height in pixels serves as one line of the text boxes.
int LineHeight(HWND hwnd, HFONT font) {
  HDC dc = GetDC(hwnd);
  HGDIOBJ old = SelectObject(dc, font);
  TEXTMETRICW tm{};
  GetTextMetricsW(dc, &tm);
  SelectObject(dc, old);
  ReleaseDC(hwnd, dc);
  return tm.tmHeight;
}

// A read-only box of text `width` wide, as high as its lines up to `most` of
// them, with a scroll bar beyond; its height.
HWND TextBox(HWND box, int id, const std::wstring& text, DWORD style, DWORD ex, int x, int y,
             int width, int most, HFONT font, int lineHeight, int* height) {
  // A child window takes its id through the HMENU parameter.
  HMENU ident = reinterpret_cast<HMENU>(static_cast<INT_PTR>(id));
  const DWORD base = WS_CHILD | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | style;
  HWND h = CreateWindowExW(ex, L"EDIT", text.c_str(), base, x, y, width, lineHeight * most, box,
                           ident, nullptr, nullptr);
  SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(font), 0);
  // The count is read after the font is set, because the wrapping depends on the font.
  const int lines = static_cast<int>(SendMessageW(h, EM_GETLINECOUNT, 0, 0));
  // The count from the first window is kept after the rebuild. This does no harm, since the height
  // below is capped at `most` either way.
  if (lines > most) {
    // Made again with a scroll bar, which narrows the text and so may add lines.
    DestroyWindow(h);
    h = CreateWindowExW(ex, L"EDIT", text.c_str(), base | WS_VSCROLL, x, y, width,
                        lineHeight * most, box, ident, nullptr, nullptr);
    SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(font), 0);
  }
  RECT frame{0, 0, 0, 0};
  AdjustWindowRectEx(&frame, 0, FALSE, ex);
  *height = lineHeight * std::min(std::max(lines, 1), most) + (frame.bottom - frame.top) + 2;
  SetWindowPos(h, nullptr, 0, 0, width, *height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  ShowWindow(h, SW_SHOW);
  return h;
}

// Lines are joined with CR LF, the break an edit control shows: {"a", "b"} gives "a\r\nb", and an
// empty vector gives "".
std::wstring Joined(const std::vector<std::wstring>& lines) {
  std::wstring joined;
  for (const std::wstring& line : lines) {
    if (!joined.empty()) joined += L"\r\n";
    joined += line;
  }
  return joined;
}

}  // namespace

int AskBatchBox(HWND owner, const BatchBoxContent& content) {
  Register();
  const int dpi = WindowDpi(owner);
  // Everything is laid out at 96 pixels per inch and scaled: at 144, kWidth 400 becomes 600.
  const auto scale = [dpi](int v) { return MulDiv(v, dpi, 96); };
  HFONT font = DesignFont(kBoxFont, dpi);
  State state;
  // The height of 200 is provisional; SetWindowPos below sets the size once the layout is known.
  HWND box = CreateWindowExW(WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT, kBatchBoxClass,
                             content.caption.c_str(), WS_POPUP | WS_CAPTION | WS_SYSMENU,
                             CW_USEDEFAULT, CW_USEDEFAULT, scale(kWidth), scale(200), owner,
                             nullptr, GetModuleHandleW(nullptr), nullptr);
  // The pointer is set before any key exists, so BoxProc can see the State on every click.
  SetWindowLongPtrW(box, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&state));
  const int lineHeight = LineHeight(box, font);
  const int inner = scale(kWidth - 2 * kMargin);
  int y = scale(kMargin), height = 0;
  HWND text = TextBox(box, kTextId, content.text, 0, 0, scale(kMargin), y, inner, kMostTextLines,
                      font, lineHeight, &height);
  SetAccessibleName(text, content.textName.c_str());
  y += height + scale(8);
  if (!content.lines.empty()) {
    HWND list = TextBox(box, kListId, Joined(content.lines), WS_TABSTOP, WS_EX_CLIENTEDGE,
                        scale(kMargin), y, inner, kMostListLines, font, lineHeight, &height);
    SetAccessibleName(list, content.linesName.c_str());
    y += height + scale(8);
  }
  const int count = static_cast<int>(content.keys.size());
  // This right-aligns the row of keys. With two keys at 96 dpi, x = 388 - 150 - 6 = 232.
  int x = scale(kWidth - kMargin) - count * scale(kKeyWidth) - (count - 1) * scale(kKeyGap);
  HWND first = nullptr;
  for (int i = 0; i < count; ++i) {
    HWND key = CreateWindowExW(0, L"BUTTON", content.keys[static_cast<size_t>(i)].c_str(),
                               WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, x, y,
                               scale(kKeyWidth), scale(kKeyHeight), box,
                               reinterpret_cast<HMENU>(static_cast<INT_PTR>(kFirstKeyId + i)),
                               nullptr, nullptr);
    SendMessageW(key, WM_SETFONT, reinterpret_cast<WPARAM>(font), 0);
    SetAccessibleName(key, content.keys[static_cast<size_t>(i)].c_str());
    if (first == nullptr) first = key;
    x += scale(kKeyWidth + kKeyGap);
  }
  // y now lies a margin below the row of keys, which gives the client height.
  y += scale(kKeyHeight + kMargin);
  // The frame around a client area of the laid-out size, centred over the owner.
  RECT frame{0, 0, scale(kWidth), y};
  AdjustWindowRectEx(&frame, WS_POPUP | WS_CAPTION | WS_SYSMENU, FALSE, WS_EX_DLGMODALFRAME);
  const int w = frame.right - frame.left, h = frame.bottom - frame.top;
  RECT over{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  // With no visible owner the box is centred on the screen. The max() calls keep the box from
  // starting left of or above 0.
  if (owner != nullptr && IsWindowVisible(owner)) GetWindowRect(owner, &over);
  SetWindowPos(box, HWND_TOP, std::max(0L, (over.left + over.right - w) / 2),
               std::max(0L, (over.top + over.bottom - h) / 2), w, h, 0);

  // Only an owner that was enabled is enabled again afterwards, so an owner that something else
  // has disabled stays disabled.
  const bool ownerWasEnabled = owner != nullptr && IsWindowEnabled(owner);
  if (ownerWasEnabled) EnableWindow(owner, FALSE);
  ShowWindow(box, SW_SHOW);
  SetForegroundWindow(box);
  if (first != nullptr) SetFocus(first);
  MSG msg;
  while (!state.done) {
    // On WM_QUIT or an error, the quit is posted again so the outer loop also ends, and the box
    // answers -1.
    if (GetMessageW(&msg, nullptr, 0, 0) <= 0) {
      PostQuitMessage(static_cast<int>(msg.wParam));
      state.chosen = -1;
      break;
    }
    // Enter presses the focused key, as on the screens.
    if (msg.message == WM_KEYDOWN && msg.wParam == VK_RETURN && GetParent(msg.hwnd) == box &&
        GetDlgCtrlID(msg.hwnd) >= kFirstKeyId) {
      SendMessageW(msg.hwnd, BM_CLICK, 0, 0);
      continue;
    }
    // Tab between the keys and the list, and Esc for the close box.
    if (IsDialogMessageW(box, &msg)) continue;
    // Keys meant for the screens' windows get the same handling here as in the screens' own loop.
    if (!FormWindow::PreTranslate(msg)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  // The owner is enabled before the box is destroyed, so it is there to take activation when the
  // box goes.
  if (ownerWasEnabled) EnableWindow(owner, TRUE);
  DestroyWindow(box);
  if (owner != nullptr && IsWindowVisible(owner)) SetForegroundWindow(owner);
  return state.chosen;
}

}  // namespace tresoria
