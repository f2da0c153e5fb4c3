/*
 * Builds one screen's Win32 window from its design table. The constructor registers the window
 * classes once, creates the top-level window and reads its DPI. It then creates every non-label
 * control as a child of the form or of its parent panel, and calls Place to scale each design
 * rectangle and font to that DPI. placed_ has one entry per table row, so a control's table index
 * is its index everywhere. Handlers are stored in maps keyed by that index; double-click and key
 * handlers also subclass the control with the address of their map entry, which std::map keeps
 * fixed.
 */
#include "screens/win32/form_window.h"

#include <commctrl.h>

#include <algorithm>

#include "screens/win32/accessible.h"
#include "screens/win32/fonts.h"
#include "screens/win32/secret_box.h"

namespace tresoria {
namespace {

constexpr wchar_t kFormClass[] = L"TresoriaForm";
constexpr wchar_t kPanelClass[] = L"TresoriaPanel";
// A title bar with the system menu, minimise and maximise; no sizing border.
constexpr DWORD kFormStyle =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_CLIPCHILDREN;

// Both classes share the procedure and cursor, and only the form class gets icon resource 1. The
// static flag makes every later FormWindow skip registration, so the first call's WNDPROC is the
// one used.
void RegisterClasses(WNDPROC proc) {
  static bool done = false;
  if (done) return;
  done = true;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hIcon = LoadIconW(wc.hInstance, MAKEINTRESOURCEW(1));
  wc.lpszClassName = kFormClass;
  RegisterClassExW(&wc);
  wc.hIcon = nullptr;
  wc.lpszClassName = kPanelClass;
  RegisterClassExW(&wc);
  RegisterSecretBox();
}

// Calls of Windows 10 and later, looked up so the program still runs on
// Windows 7, which scales only by the system's setting.
template <typename Fn>
Fn User32(const char* name) {
  // Casting through a plain function pointer converts FARPROC to Fn. The result is null when
  // user32 lacks the export, which callers check.
  return reinterpret_cast<Fn>(
      reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"user32.dll"), name)));
}

// `ref` is the address of this list's entry in doubleClicks_. The list handles the message first,
// then the handler runs.
LRESULT CALLBACK ListProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR ref) {
  const LRESULT result = DefSubclassProc(hwnd, msg, wp, lp);
  // Any double click on the list, on an item or not, runs the handler.
  if (msg == WM_LBUTTONDBLCLK) (*reinterpret_cast<std::function<void()>*>(ref))();
  return result;
}

}  // namespace

// GetDpiForWindow is looked up once. The screen DC's LOGPIXELSY is used when that call is absent,
// when hwnd is null or when it returns 0, and 96 is used if that too is not positive.
int WindowDpi(HWND hwnd) {
  using GetDpi = UINT(WINAPI*)(HWND);
  static const GetDpi forWindow = User32<GetDpi>("GetDpiForWindow");
  if (forWindow != nullptr && hwnd != nullptr) {
    const UINT dpi = forWindow(hwnd);
    if (dpi > 0) return static_cast<int>(dpi);
  }
  HDC dc = GetDC(nullptr);
  const int dpi = GetDeviceCaps(dc, LOGPIXELSY);
  ReleaseDC(nullptr, dc);
  return dpi > 0 ? dpi : 96;
}

bool IsFormWindow(HWND hwnd) {
  wchar_t name[32];
  return GetClassNameW(hwnd, name, 32) > 0 && lstrcmpW(name, kFormClass) == 0;
}

// One placed_ entry per design control, labels included.
FormWindow::FormWindow(const design::Form& form, std::vector<const char*> manySelect)
    : form_(form),
      dpi_(96),
      placed_(static_cast<size_t>(form.count)),
      manySelect_(std::move(manySelect)) {
  RegisterClasses(WndProc);
  // Sized once its monitor, and so its scale, is known.
  CreateWindowExW(0, kFormClass, form.caption, kFormStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                  form.clientWidth, form.clientHeight, nullptr, nullptr, GetModuleHandleW(nullptr),
                  this);
  // Read from the created window, so it is the scale of the monitor the window opened on.
  dpi_ = WindowDpi(hwnd_);
  CreateControls();
  // Must follow CreateControls, since Place positions the windows that call stored in placed_.
  Place();
}

FormWindow::~FormWindow() {
  if (hwnd_) DestroyWindow(hwnd_);
}

void FormWindow::CreateControls() {
  // Table order matters: a child's parent must come earlier, so placed_[c.parent].hwnd exists when
  // the child is created.
  for (int i = 0; i < form_.count; ++i) {
    const design::Control& c = form_.controls[i];
    // Labels get no window; their placed_ hwnd stays null.
    if (c.kind == design::Kind::Label) continue;
    const wchar_t* cls = L"EDIT";
    DWORD style = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS;
    DWORD ex = WS_EX_CLIENTEDGE;
    // Only the memo case uses this alignment.
    const DWORD align = c.align == design::Align::Right    ? ES_RIGHT
                        : c.align == design::Align::Center ? ES_CENTER
                                                           : ES_LEFT;
    switch (c.kind) {
      case design::Kind::Panel:
        cls = kPanelClass;
        style |= WS_CLIPCHILDREN;
        // WS_EX_CONTROLPARENT lets tab navigation enter the panel's children; the sunken edge is
        // kept only for singleBorder.
        ex = WS_EX_CONTROLPARENT | (c.singleBorder ? WS_EX_CLIENTEDGE : 0);
        break;
      case design::Kind::Button:
        cls = L"BUTTON";
        style |= WS_TABSTOP | BS_PUSHBUTTON;
        ex = 0;
        break;
      case design::Kind::Memo:
        // Multi-line without sideways scrolling: the text wraps at the width.
        style |= WS_TABSTOP | ES_MULTILINE | ES_AUTOVSCROLL | align | (c.vscroll ? WS_VSCROLL : 0) |
                 (c.readOnly ? ES_READONLY : 0);
        break;
      case design::Kind::Edit:
        style |= WS_TABSTOP | ES_AUTOHSCROLL | (c.masked ? ES_PASSWORD : 0) |
                 (c.readOnly ? ES_READONLY : 0);
        break;
      case design::Kind::Secret:
        cls = kSecretBoxClass;
        style |= WS_TABSTOP | (c.masked ? ES_PASSWORD : 0) | (c.readOnly ? ES_READONLY : 0);
        break;
      case design::Kind::List:
        cls = L"LISTBOX";
        // No strings of its own: the screen draws each row it shows.
        style |= WS_TABSTOP | WS_VSCROLL | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | LBS_NODATA |
                 LBS_OWNERDRAWFIXED;
        // Matched by exact, case-sensitive design name.
        if (std::any_of(manySelect_.begin(), manySelect_.end(),
                        [&c](const char* name) { return lstrcmpA(name, c.name) == 0; })) {
          style |= LBS_EXTENDEDSEL;
        }
        break;
      case design::Kind::Label:
        break;
    }
    HWND parent = c.parent < 0 ? hwnd_ : placed_[c.parent].hwnd;
    // Placed by Place(), once every control is there.
    HWND h = CreateWindowExW(ex, cls, c.text, style, 0, 0, 0, 0, parent,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(kFirstControlId + i)),
                             GetModuleHandleW(nullptr), this);
    placed_[i].hwnd = h;
    // A later control lies on top of an earlier one.
    SetWindowPos(h, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    // Only plain edits get '*' as the mask character; the secret box keeps its own.
    if (c.masked && c.kind == design::Kind::Edit) SendMessageW(h, EM_SETPASSWORDCHAR, L'*', 0);
    // An empty accessibleName falls back to the control's text.
    SetAccessibleName(h, *c.accessibleName ? c.accessibleName : c.text);
  }
}

void FormWindow::Place() {
  // The frame as the window draws it now, at its present scale.
  RECT frame, client;
  GetWindowRect(hwnd_, &frame);
  GetClientRect(hwnd_, &client);
  // The outer size is the scaled client size plus the frame's current thickness: a 400-wide design
  // at 144 dpi gets a 600-pixel client plus the frame.
  SetWindowPos(hwnd_, nullptr, 0, 0,
               Scale(form_.clientWidth) + (frame.right - frame.left) - client.right,
               Scale(form_.clientHeight) + (frame.bottom - frame.top) - client.bottom,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  SendMessageW(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(DesignFont(form_.font, dpi_)), 0);
  for (int i = 0; i < form_.count; ++i) {
    const design::Control& c = form_.controls[i];
    RECT& r = placed_[i].rect;
    // Both edges are scaled, not the width, so neighbours share edges without rounding gaps. For
    // example, x=10 and w=25 at 144 dpi give left 15 and right MulDiv(35,144,96)=53.
    r = RECT{Scale(c.x), Scale(c.y), Scale(c.x + c.w), Scale(c.y + c.h)};
    HWND h = placed_[i].hwnd;
    // Labels keep the scaled rect for SizeLabels and painting.
    if (h == nullptr) continue;
    SetWindowPos(h, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(DesignFont(c.font, dpi_)), TRUE);
    if (c.kind == design::Kind::List && c.itemHeight > 0) {
      // Row height for the owner-drawn list, scaled like everything else.
      SendMessageW(h, LB_SETITEMHEIGHT, 0, Scale(c.itemHeight));
    }
  }
  // This must run after the loop: it overwrites label rects and reads other controls' final rects.
  SizeLabels();
  // Labels and bevels are painted by their parents, so every child is redrawn.
  RedrawWindow(hwnd_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

// Labels take the size of their text; a label kept beside another keeps its
// design distance from that one's right end.
void FormWindow::SizeLabels() {
  HDC dc = GetDC(hwnd_);
  for (int i = 0; i < form_.count; ++i) {
    const design::Control& c = form_.controls[i];
    if (c.kind != design::Kind::Label) continue;
    // The label is measured in its own font; the old object is restored before the DC is released.
    HGDIOBJ old = SelectObject(dc, DesignFont(c.font, dpi_));
    RECT r{0, 0, 0, 0};
    DrawTextW(dc, c.text, -1, &r, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
    SelectObject(dc, old);
    // Only right and bottom change; the label keeps its scaled design origin.
    placed_[i].rect.right = placed_[i].rect.left + r.right;
    placed_[i].rect.bottom = placed_[i].rect.top + r.bottom;
  }
  ReleaseDC(hwnd_, dc);
  for (int i = 0; i < form_.count; ++i) {
    const design::Control& c = form_.controls[i];
    if (c.keepBeside < 0) continue;
    const design::Control& o = form_.controls[c.keepBeside];
    // The design gap is scaled. For example, o.x=10, o.w=50 and c.x=66 give Scale(6)=9 at 144 dpi.
    const int gap = Scale(c.x - (o.x + o.w));
    RECT& r = placed_[i].rect;
    const int width = r.right - r.left;
    // If the referenced control comes earlier in the table and was itself moved, its moved rect is
    // used, so chains resolve in table order. Only the horizontal position changes.
    r.left = placed_[c.keepBeside].rect.right + gap;
    r.right = r.left + width;
  }
}

HWND FormWindow::Control(const char* name) const {
  const int i = design::FindControl(form_, name);
  // FindControl returns a negative index for an unknown name, which gives nullptr; labels also
  // give nullptr.
  return i < 0 ? nullptr : placed_[i].hwnd;
}

void FormWindow::OnClick(const char* name, std::function<void()> handler) {
  // Registering again for the same control replaces its handler.
  clicks_[design::FindControl(form_, name)] = std::move(handler);
}

void FormWindow::OnDoubleClick(const char* name, std::function<void()> handler) {
  const int i = design::FindControl(form_, name);
  doubleClicks_[i] = std::move(handler);
  // Subclass id 1; a second call for the same control updates the handler in place at the same
  // address.
  SetWindowSubclass(placed_[i].hwnd, ListProc, 1, reinterpret_cast<DWORD_PTR>(&doubleClicks_[i]));
}

LRESULT CALLBACK FormWindow::KeyProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR,
                                     DWORD_PTR ref) {
  // ateKey remembers whether the last WM_KEYDOWN was used up, so the WM_CHAR made from it can be
  // dropped.
  auto* hook = reinterpret_cast<KeyHook*>(ref);
  if (msg == WM_KEYDOWN) {
    // Every key-down recomputes the flag, so a stale one never outlives the next key.
    hook->ateKey = hook->handler(wp);
    if (hook->ateKey) return 0;
  } else if (msg == WM_CHAR && hook->ateKey) {
    // The character of a key used up (Enter's CR, Ctrl+A's ^A) goes with it.
    hook->ateKey = false;
    return 0;
  }
  return DefSubclassProc(hwnd, msg, wp, lp);
}

void FormWindow::OnKey(const char* name, std::function<bool(WPARAM key)> handler) {
  const int i = design::FindControl(form_, name);
  keys_[i].handler = std::move(handler);
  // Id 2 differs from the double-click subclass, so both can sit on one control.
  SetWindowSubclass(placed_[i].hwnd, KeyProc, 2, reinterpret_cast<DWORD_PTR>(&keys_[i]));
}

void FormWindow::OnListLine(const char* name, std::function<std::wstring(int row)> line) {
  const int i = design::FindControl(form_, name);
  // A copy stays here while the original goes to the accessibility layer.
  listLines_[i] = line;
  SetAccessibleLines(placed_[i].hwnd, std::move(line));
}

void FormWindow::SetListCount(const char* name, int count) {
  HWND list = Control(name);
  // LBS_NODATA lists take only a row count; the visible rows are invalidated so they are drawn
  // afresh.
  SendMessageW(list, LB_SETCOUNT, static_cast<WPARAM>(count), 0);
  InvalidateRect(list, nullptr, TRUE);
}

std::wstring FormWindow::Text(const char* name) const {
  HWND h = Control(name);
  // One extra slot for the terminator. The string is then cut to what was copied, since the text
  // may have shrunk meanwhile.
  std::wstring text(static_cast<size_t>(GetWindowTextLengthW(h)) + 1, L'\0');
  text.resize(static_cast<size_t>(GetWindowTextW(h, text.data(), static_cast<int>(text.size()))));
  return text;
}

void FormWindow::SetText(const char* name, const std::wstring& text) {
  SetWindowTextW(Control(name), text.c_str());
}

int FormWindow::IndexOf(HWND hwnd) const {
  // A linear search; -1 for the window itself or any handle not created here.
  for (size_t i = 0; i < placed_.size(); ++i) {
    if (placed_[i].hwnd == hwnd) return static_cast<int>(i);
  }
  return -1;
}

COLORREF FormWindow::Background(int index) const {
  // Walks up the parent chain to the first control with a colour. For example, an uncoloured
  // control in a coloured panel takes the panel's colour; otherwise the form's colour or the
  // system button face is used.
  for (; index >= 0; index = form_.controls[index].parent) {
    if (form_.controls[index].colour != design::kNoColour) {
      return Rgb(form_.controls[index].colour);
    }
  }
  return form_.colour != design::kNoColour ? Rgb(form_.colour) : GetSysColor(COLOR_BTNFACE);
}

}  // namespace tresoria
