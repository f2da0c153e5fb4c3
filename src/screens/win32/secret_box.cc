/*
 * Implements a window class that looks and behaves like a one-line edit box but keeps its text as
 * UTF-8 in a fixed-room Secret. SecretBoxProc makes a Box for each window at WM_NCCREATE, keeps it
 * in GWLP_USERDATA and deletes it at WM_NCDESTROY; every other handler and the exported functions
 * reach it through BoxOf. Keys and characters move a byte cursor that stays on a character's start
 * and edit the Secret through Insert and Erase, then Changed repaints at once. Paint and the caret
 * both measure the text with Walk, one character at a time. Copy starts a timer whose end calls
 * TakeBack to empty the clipboard. RegisterSecretBox must run before any box of kSecretBoxClass is
 * created.
 */
#include "screens/win32/secret_box.h"

#include <algorithm>

namespace tresoria {
namespace {

// The Secret's capacity: SetSecretBoxText cuts what it is given to this many bytes, and Insert
// moves the cursor only when Secret::Insert reports that the bytes went in.
constexpr size_t kRoom = 256;  // the most bytes a box takes
constexpr int kMargin = 2;     // left of the text, as the edit box's
// The one timer id a box uses, so a new Copy restarts the same timer rather than adding another.
constexpr UINT_PTR kClipboardTimer = 1;

// A function-local static, so SetSecretClipboardHold changes the hold for every box; Copy reads it
// each time.
UINT& ClipboardHold() {
  static UINT ms = kSecretClipboardHoldMs;
  return ms;
}

struct Box {
  Secret text = Secret::WithRoom(kRoom);
  size_t cursor = 0;  // a byte offset at a character's start
  HFONT font = nullptr;
};

// Null before WM_NCCREATE and after WM_NCDESTROY, which SecretBoxProc and the exported functions
// check for.
Box* BoxOf(HWND hwnd) { return reinterpret_cast<Box*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA)); }

bool Styled(HWND hwnd, LONG style) { return (GetWindowLongW(hwnd, GWL_STYLE) & style) != 0; }

// UTF-8 continuation bytes have the form 10xxxxxx: 0xA9 & 0xC0 gives 0x80, while the lead byte
// 0xC3 gives 0xC0.
bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Steps back one byte, then over continuation bytes to the lead byte. For "aé" (61 C3 A9) with at
// = 3: 2 holds A9, a continuation, so it goes to 1, which holds C3 and is returned.
size_t Before(const Box& box, size_t at) {
  if (at == 0) return 0;
  --at;
  while (at > 0 && IsContinuation(box.text.data()[at])) --at;
  return at;
}

// Steps past the lead byte and its continuations; at the end it stays at size(). In "aé", at = 1
// moves to 2, then past A9 to 3.
size_t After(const Box& box, size_t at) {
  if (at >= box.text.size()) return box.text.size();
  ++at;
  while (at < box.text.size() && IsContinuation(box.text.data()[at])) ++at;
  return at;
}

// The UTF-16 unit of the character from `at` to `end` (U+FFFD when it is
// not one of the basic plane).
wchar_t CharAt(const Box& box, size_t at, size_t end) {
  const unsigned char* b = box.text.data() + at;
  // The byte count picks the decoding; a four-byte character falls to the end. For C3 A9: (0x03 <<
  // 6) | 0x29 gives 0xE9.
  switch (end - at) {
    case 1:
      return b[0] < 0x80 ? b[0] : 0xFFFD;
    case 2:
      return static_cast<wchar_t>(((b[0] & 0x1F) << 6) | (b[1] & 0x3F));
    case 3:
      return static_cast<wchar_t>(((b[0] & 0x0F) << 12) | ((b[1] & 0x3F) << 6) | (b[2] & 0x3F));
  }
  return 0xFFFD;
}

void Insert(Box& box, wchar_t c) {
  // Control characters, DEL and surrogate halves are dropped, so only basic-plane characters get
  // in and each one is 1 to 3 bytes.
  if (c < 0x20 || c == 0x7F || (c >= 0xD800 && c <= 0xDFFF)) return;
  char utf8[3];
  size_t n = 0;
  if (c < 0x80) {
    utf8[n++] = static_cast<char>(c);
  } else if (c < 0x800) {
    // For U+00E9: 0xC0 | (0xE9 >> 6) gives 0xC3 and 0x80 | 0x29 gives 0xA9.
    utf8[n++] = static_cast<char>(0xC0 | (c >> 6));
    utf8[n++] = static_cast<char>(0x80 | (c & 0x3F));
  } else {
    utf8[n++] = static_cast<char>(0xE0 | (c >> 12));
    utf8[n++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    utf8[n++] = static_cast<char>(0x80 | (c & 0x3F));
  }
  if (box.text.Insert(box.cursor, std::string_view(utf8, n))) box.cursor += n;
  // The encoded character is wiped from the stack, as Walk does with its unit.
  SecureZeroMemory(utf8, sizeof utf8);
}

// Runs `each(x, unit, width)` for each character as drawn from the left
// margin; returns where the cursor stands.
template <typename Each>
int Walk(HWND hwnd, HDC dc, const Box& box, Each each) {
  // A masked box draws an asterisk for each character, so widths and the caret follow the
  // asterisks, not the real characters.
  const bool masked = Styled(hwnd, ES_PASSWORD);
  int x = kMargin, cursorX = kMargin;
  for (size_t at = 0; at < box.text.size();) {
    const size_t end = After(box, at);
    wchar_t unit = masked ? L'*' : CharAt(box, at, end);
    SIZE size{};
    GetTextExtentPoint32W(dc, &unit, 1, &size);
    each(x, unit, size.cy);
    unit = 0;
    x += size.cx;
    at = end;
    // The right edge of the character that ends at the cursor; a cursor at 0 keeps kMargin.
    if (at == box.cursor) cursorX = x;
  }
  return cursorX;
}

void Paint(HWND hwnd, Box& box) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  const bool readOnly = Styled(hwnd, ES_READONLY);
  // The parent's colours for an edit box, as the EDIT control asks for them.
  auto brush = reinterpret_cast<HBRUSH>(
      SendMessageW(GetParent(hwnd), readOnly ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT,
                   reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(hwnd)));
  if (brush == nullptr) brush = GetSysColorBrush(readOnly ? COLOR_BTNFACE : COLOR_WINDOW);
  RECT client;
  GetClientRect(hwnd, &client);
  FillRect(dc, &client, brush);
  // The old font is selected back before EndPaint.
  HGDIOBJ old = SelectObject(dc, box.font ? box.font : GetStockObject(DEFAULT_GUI_FONT));
  SetBkMode(dc, TRANSPARENT);
  TEXTMETRICW tm{};
  GetTextMetricsW(dc, &tm);
  // Centres the line vertically: a 24-pixel client with a 16-pixel font gives top = 4; a font
  // taller than the client gives 0.
  const int top = std::max(0, static_cast<int>(client.bottom - tm.tmHeight) / 2);
  const int cursorX =
      Walk(hwnd, dc, box, [&](int x, wchar_t unit, int) { TextOutW(dc, x, top, &unit, 1); });
  SelectObject(dc, old);
  EndPaint(hwnd, &ps);
  // The caret exists only between WM_SETFOCUS and WM_KILLFOCUS, so it is moved only while focused.
  if (GetFocus() == hwnd) SetCaretPos(cursorX, top);
}

void Changed(HWND hwnd) {
  // Invalidating and then UpdateWindow paints now; WM_ERASEBKGND is left alone because Paint fills
  // the whole client itself.
  InvalidateRect(hwnd, nullptr, TRUE);
  UpdateWindow(hwnd);
}

void Copy(HWND hwnd, const Box& box) {
  // With empty text, or with the clipboard held by another window, nothing is copied and no timer
  // starts.
  if (box.text.empty() || !OpenClipboard(hwnd)) return;
  EmptyClipboard();
  const std::string_view text = box.text.View();
  const int size = static_cast<int>(text.size());
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  // Sized from the first conversion call's unit count, plus one unit for the terminator.
  HGLOBAL copy = GlobalAlloc(GMEM_MOVEABLE, (static_cast<size_t>(n) + 1) * sizeof(wchar_t));
  if (copy != nullptr) {
    auto* wide = static_cast<wchar_t*>(GlobalLock(copy));
    MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide, n);
    wide[n] = L'\0';
    GlobalUnlock(copy);
    // When SetClipboardData fails, the clipboard has not taken the memory, so it is freed here.
    if (SetClipboardData(CF_UNICODETEXT, copy) == nullptr) GlobalFree(copy);
  }
  CloseClipboard();
  SetTimer(hwnd, kClipboardTimer, ClipboardHold(), nullptr);
}

// Empties the clipboard while it still holds our copy.
void TakeBack(HWND hwnd) {
  // The timer is killed first, so it fires only once for each copy.
  KillTimer(hwnd, kClipboardTimer);
  // Leaves the clipboard alone once another window has copied to it since.
  if (GetClipboardOwner() != hwnd || !OpenClipboard(hwnd)) return;
  EmptyClipboard();
  CloseClipboard();
}

void Paste(HWND hwnd, Box& box) {
  if (!OpenClipboard(hwnd)) return;
  if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
    if (const auto* wide = static_cast<const wchar_t*>(GlobalLock(data))) {
      // Each UTF-16 unit goes through Insert, so control characters and surrogate pairs are
      // dropped, and units that no longer fit are not inserted.
      for (const wchar_t* c = wide; *c; ++c) Insert(box, *c);
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
}

LRESULT CALLBACK SecretBoxProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  Box* box = BoxOf(hwnd);
  // WM_NCCREATE is where the Box is made; a message that comes before it finds no Box and goes to
  // DefWindowProcW.
  if (msg == WM_NCCREATE) {
    box = new Box;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(box));
  }
  if (box == nullptr) return DefWindowProcW(hwnd, msg, wp, lp);
  const bool readOnly = Styled(hwnd, ES_READONLY);
  switch (msg) {
    case WM_NCDESTROY:
      // The pointer is cleared before the delete, so a later message finds no Box.
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
      delete box;
      return DefWindowProcW(hwnd, msg, wp, lp);
    case WM_DESTROY:
      // Takes back a pending copy while the window still owns the clipboard, then goes on to
      // DefWindowProcW.
      TakeBack(hwnd);
      break;
    case WM_TIMER:
      if (wp == kClipboardTimer) TakeBack(hwnd);
      return 0;
    case WM_SETFONT:
      box->font = reinterpret_cast<HFONT>(wp);
      if (LOWORD(lp)) Changed(hwnd);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(box->font);
    case WM_ERASEBKGND:
      // Claims the erase, so only Paint's fill draws the background.
      return 1;
    case WM_PAINT:
      Paint(hwnd, *box);
      return 0;
    case WM_GETDLGCODE:
      // The dialog manager passes characters and arrows to the box and keeps Tab and Enter for
      // itself.
      return DLGC_WANTCHARS | DLGC_WANTARROWS;
    case WM_LBUTTONDOWN:
      // A click only takes the focus; the cursor does not move to where the click is.
      SetFocus(hwnd);
      return 0;
    case WM_SETFOCUS: {
      HDC dc = GetDC(hwnd);
      HGDIOBJ old = SelectObject(dc, box->font ? box->font : GetStockObject(DEFAULT_GUI_FONT));
      TEXTMETRICW tm{};
      GetTextMetricsW(dc, &tm);
      SelectObject(dc, old);
      ReleaseDC(hwnd, dc);
      // The caret is one pixel wide and as tall as the font; the repaint that follows puts it in
      // place.
      CreateCaret(hwnd, nullptr, 1, tm.tmHeight);
      ShowCaret(hwnd);
      Changed(hwnd);
      return 0;
    }
    case WM_KILLFOCUS:
      DestroyCaret();
      return 0;
    case WM_KEYDOWN:
      // Each key moves the cursor by a whole character. Delete erases the character after the
      // cursor (zero bytes at the end). Any other key returns without a repaint.
      switch (wp) {
        case VK_LEFT:
          box->cursor = Before(*box, box->cursor);
          break;
        case VK_RIGHT:
          box->cursor = After(*box, box->cursor);
          break;
        case VK_HOME:
          box->cursor = 0;
          break;
        case VK_END:
          box->cursor = box->text.size();
          break;
        case VK_DELETE:
          if (!readOnly) box->text.Erase(box->cursor, After(*box, box->cursor) - box->cursor);
          break;
        default:
          return 0;
      }
      Changed(hwnd);
      return 0;
    case WM_CHAR: {
      const auto c = static_cast<wchar_t>(wp);
      // Ctrl+C and Ctrl+V arrive as characters 3 and 0x16. A masked box never copies, and a
      // read-only box never pastes or erases.
      if (c == 3) {  // Ctrl+C
        if (!Styled(hwnd, ES_PASSWORD)) Copy(hwnd, *box);
      } else if (c == 0x16) {  // Ctrl+V
        if (!readOnly) Paste(hwnd, *box);
      } else if (c == L'\b') {
        if (!readOnly && box->cursor > 0) {
          // For "aé" with the cursor at 3, bytes 1 and 2 are erased and the cursor moves to 1.
          const size_t from = Before(*box, box->cursor);
          box->text.Erase(from, box->cursor - from);
          box->cursor = from;
        }
      } else if (!readOnly) {
        // Insert drops other control characters, so the remaining Ctrl keys add nothing.
        Insert(*box, c);
      }
      Changed(hwnd);
      return 0;
    }
    case EM_GETPASSWORDCHAR:
      // Reports the same asterisk that Walk draws.
      return Styled(hwnd, ES_PASSWORD) ? L'*' : 0;
    case WM_SETTEXT: {
      // Only ever to empty it, or from outside; what is set is typed.
      box->text.Clear();
      box->cursor = 0;
      if (const auto* wide = reinterpret_cast<const wchar_t*>(lp)) {
        for (const wchar_t* c = wide; *c; ++c) Insert(*box, *c);
      }
      Changed(hwnd);
      return TRUE;
    }
    case WM_GETTEXTLENGTH:
    case WM_GETTEXT: {
      // A masked box, as a password edit box, tells no one its text.
      if (Styled(hwnd, ES_PASSWORD)) {
        // Writes an empty string when the buffer has room, and reports a length of 0.
        if (msg == WM_GETTEXT && wp > 0) reinterpret_cast<wchar_t*>(lp)[0] = L'\0';
        return 0;
      }
      const std::string_view text = box->text.View();
      const int size = static_cast<int>(text.size());
      // Counts UTF-16 units; since Insert keeps only basic-plane characters, this is one unit per
      // character.
      const int n = size == 0 ? 0 : MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
      if (msg == WM_GETTEXTLENGTH) return n;
      if (wp == 0) return 0;
      auto* out = reinterpret_cast<wchar_t*>(lp);
      const int room = static_cast<int>(wp) - 1;
      int written = 0;
      // Text that does not fit whole is not written at all: wp = 5 leaves room for 4, so 6 units
      // give an empty string and 0.
      if (n <= room && n > 0) written = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, out, n);
      out[written] = L'\0';
      return written;
    }
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace

void RegisterSecretBox() {
  // The static runs the registration once per process; later calls do nothing.
  static const bool registered = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = SecretBoxProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_IBEAM);
    wc.lpszClassName = kSecretBoxClass;
    return RegisterClassExW(&wc) != 0;
  }();
  (void)registered;
}

// Gives an empty Secret when the window has no Box.
Secret SecretBoxText(HWND box) {
  const Box* b = BoxOf(box);
  return b ? Secret(b->text.View()) : Secret(std::string_view());
}

void SetSecretBoxText(HWND box, const Secret& text) {
  Box* b = BoxOf(box);
  if (b == nullptr) return;
  b->text.Clear();
  // The text is cut to kRoom bytes and is not filtered as typed text is; the cursor then goes to
  // its end.
  b->text.Insert(0, text.View().substr(0, kRoom));
  b->cursor = b->text.size();
  while (b->cursor > 0 && b->cursor < b->text.size() && IsContinuation(b->text.data()[b->cursor])) {
    --b->cursor;
  }
  Changed(box);
}

// Applies to copies made afterwards; a timer that is already running keeps its interval.
void SetSecretClipboardHold(UINT ms) { ClipboardHold() = ms; }

}  // namespace tresoria
