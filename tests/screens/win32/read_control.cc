// Reads the running program's windows for the screen tests under Wine.
//   read_control text CAPTION NAME   a control's text (a list: its lines)
//   read_control rect CAPTION NAME   a control's place: screen x y, then x y w h
//                                    within its parent's client area
//   read_control name CAPTION NAME   a control's accessible name
//   read_control masked CAPTION NAME an edit box's password character, if any
//   read_control role CAPTION NAME   a control's accessible role ("text" for an
//                                    edit box), and "protected" when masked
//   read_control box CAPTION         a message box's text, then "stop" when it
//                                    shows the stop icon; its OK key's screen
//                                    centre on the last line
//   read_control enabled CAPTION     "1" when the window is shown and takes input
//   read_control client CAPTION      a screen's client area: w h, then its
//                                    screen x y
//   read_control count CLASS CAPTION how many shown top-level windows of this
//                                    class and caption there are
//   read_control menu -              the popup menu shown: its items, one a line,
//                                    "(disabled) " before a greyed one
//   read_control children CLASS CAPTION
//                                    a top-level window's controls, one a line:
//                                    id, class, screen centre x y, text (its
//                                    line ends as U+2028)
//   read_control childname CLASS CAPTION ID
//                                    the accessible name of a top-level
//                                    window's control, by its id
//   read_control drop CAPTION NAME...
//                                    drops the named files on the screen, as
//                                    the shell's drag and drop hands them over
// NAME is a design name; a screen is found by its caption. Prints UTF-8 and
// exits 1 when the window or control is not there.
#include <windows.h>
// After windows.h, which it needs.
#include <oleacc.h>
#include <shlobj.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "screens/win32/design_table.h"
#include "screens/win32/form_window.h"
#include "store/platform/win32/win32_text.h"

namespace {

void Print(const std::wstring& text) {
  const std::string out = tresoria::Narrow(text, tresoria::BadText::kShown) + "\n";
  DWORD written;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), out.data(), static_cast<DWORD>(out.size()), &written,
            nullptr);
}

std::wstring WideArg(const char* s) { return tresoria::Widen(s, tresoria::BadText::kShown); }

// WM_GETTEXT itself: GetWindowTextW does not read another process's controls.
std::wstring WindowText(HWND h) {
  std::wstring text(static_cast<size_t>(SendMessageW(h, WM_GETTEXTLENGTH, 0, 0)) + 1, L'\0');
  text.resize(static_cast<size_t>(
      SendMessageW(h, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()))));
  return text;
}

struct Search {
  int id;
  HWND found;
};

BOOL CALLBACK MatchId(HWND h, LPARAM p) {
  auto* s = reinterpret_cast<Search*>(p);
  if (GetDlgCtrlID(h) == s->id) {
    s->found = h;
    return FALSE;
  }
  return TRUE;
}

// The control of this design name on the screen with this caption.
HWND FindControl(const std::wstring& caption, const char* name) {
  HWND form = FindWindowW(L"TresoriaForm", caption.c_str());
  if (!form) return nullptr;
  for (const auto* f : tresoria::design::kForms) {
    if (caption != f->caption) continue;
    Search s{tresoria::kFirstControlId + tresoria::design::FindControl(*f, name), nullptr};
    if (s.id < tresoria::kFirstControlId) return nullptr;
    EnumChildWindows(form, MatchId, reinterpret_cast<LPARAM>(&s));
    return s.found;
  }
  return nullptr;
}

// A list's lines, as a screen reader reads them: the list keeps no strings
// that another process could ask for.
int Text(HWND h) {
  wchar_t cls[32];
  GetClassNameW(h, cls, 32);
  if (lstrcmpiW(cls, L"ListBox") != 0) {
    Print(WindowText(h));
    return 0;
  }
  const int count = static_cast<int>(SendMessageW(h, LB_GETCOUNT, 0, 0));
  if (count <= 0) return 0;
  IAccessible* acc = nullptr;
  if (FAILED(AccessibleObjectFromWindow(h, static_cast<DWORD>(OBJID_CLIENT), __uuidof(IAccessible),
                                        reinterpret_cast<void**>(&acc)))) {
    return 1;
  }
  int rc = 0;
  for (int i = 0; i < count && rc == 0; ++i) {
    VARIANT child;
    VariantInit(&child);
    child.vt = VT_I4;
    child.lVal = i + 1;
    BSTR name = nullptr;
    if (FAILED(acc->get_accName(child, &name)) || name == nullptr) {
      rc = 1;
      break;
    }
    Print(std::wstring(name, SysStringLen(name)));
    SysFreeString(name);
  }
  acc->Release();
  return rc;
}

int Rect(HWND h) {
  RECT r;
  GetWindowRect(h, &r);
  POINT origin{r.left, r.top};
  MapWindowPoints(HWND_DESKTOP, GetParent(h), &origin, 1);
  Print(std::to_wstring(r.left) + L" " + std::to_wstring(r.top) + L" " + std::to_wstring(origin.x) +
        L" " + std::to_wstring(origin.y) + L" " + std::to_wstring(r.right - r.left) + L" " +
        std::to_wstring(r.bottom - r.top));
  return 0;
}

int Name(HWND h) {
  IAccessible* acc = nullptr;
  // __uuidof: the import library's IID_IAccessible is a call thunk, not the GUID.
  if (FAILED(AccessibleObjectFromWindow(h, static_cast<DWORD>(OBJID_CLIENT), __uuidof(IAccessible),
                                        reinterpret_cast<void**>(&acc)))) {
    return 1;
  }
  VARIANT self;
  VariantInit(&self);
  self.vt = VT_I4;
  self.lVal = CHILDID_SELF;
  BSTR name = nullptr;
  const HRESULT hr = acc->get_accName(self, &name);
  acc->Release();
  if (FAILED(hr) || name == nullptr) return 1;
  Print(name);
  SysFreeString(name);
  return 0;
}

// The role a screen reader hears, and "protected" for a masked box.
int RoleAndState(HWND h) {
  IAccessible* acc = nullptr;
  if (FAILED(AccessibleObjectFromWindow(h, static_cast<DWORD>(OBJID_CLIENT), __uuidof(IAccessible),
                                        reinterpret_cast<void**>(&acc)))) {
    return 1;
  }
  VARIANT self;
  VariantInit(&self);
  self.vt = VT_I4;
  self.lVal = CHILDID_SELF;
  VARIANT role, state;
  VariantInit(&role);
  VariantInit(&state);
  const bool read = SUCCEEDED(acc->get_accRole(self, &role)) &&
                    SUCCEEDED(acc->get_accState(self, &state)) && role.vt == VT_I4 &&
                    state.vt == VT_I4;
  acc->Release();
  if (!read) return 1;
  std::wstring out =
      role.lVal == ROLE_SYSTEM_TEXT ? L"text" : L"role " + std::to_wstring(role.lVal);
  if (state.lVal & STATE_SYSTEM_PROTECTED) out += L" protected";
  Print(out);
  return 0;
}

BOOL CALLBACK FindIcon(HWND h, LPARAM p) {
  wchar_t cls[16];
  GetClassNameW(h, cls, 16);
  if (lstrcmpiW(cls, L"Static") != 0 || (GetWindowLongW(h, GWL_STYLE) & SS_TYPEMASK) != SS_ICON) {
    return TRUE;
  }
  *reinterpret_cast<HICON*>(p) = reinterpret_cast<HICON>(SendMessageW(h, STM_GETICON, 0, 0));
  return FALSE;
}

int Box(const std::wstring& caption) {
  HWND box = FindWindowW(L"#32770", caption.c_str());
  if (!box) return 1;
  HWND text = GetDlgItem(box, 0xFFFF);
  Print(text ? WindowText(text) : L"");
  // The icon sits in a static of its own; a stop box shows the hand icon.
  HICON shown = nullptr;
  EnumChildWindows(box, FindIcon, reinterpret_cast<LPARAM>(&shown));
  if (shown && shown == LoadIconW(nullptr, IDI_HAND)) Print(L"stop");
  RECT ok;
  GetWindowRect(GetDlgItem(box, IDOK), &ok);
  Print(std::to_wstring((ok.left + ok.right) / 2) + L" " +
        std::to_wstring((ok.top + ok.bottom) / 2));
  return 0;
}

BOOL CALLBACK PrintChild(HWND h, LPARAM) {
  wchar_t cls[64];
  GetClassNameW(h, cls, 64);
  RECT r;
  GetWindowRect(h, &r);
  std::wstring text = WindowText(h);
  for (size_t at; (at = text.find(L"\r\n")) != std::wstring::npos;) text.replace(at, 2, L"\u2028");
  Print(std::to_wstring(GetDlgCtrlID(h)) + L" " + cls + L" " +
        std::to_wstring((r.left + r.right) / 2) + L" " + std::to_wstring((r.top + r.bottom) / 2) +
        L" " + text);
  return TRUE;
}

// A DROPFILES block with the names, written into the screen's own process
// (a drop's handle is memory of the process that takes it), then posted as
// WM_DROPFILES. The screen's DragFinish cannot free this block; the test
// program's end does.
int Drop(const std::wstring& caption, int count, char** names) {
  HWND form = FindWindowW(L"TresoriaForm", caption.c_str());
  if (!form) return 1;
  std::wstring list;
  for (int i = 0; i < count; ++i) list += WideArg(names[i]) + L'\0';
  list += L'\0';
  std::string block(sizeof(DROPFILES) + list.size() * sizeof(wchar_t), '\0');
  DROPFILES head{};
  head.pFiles = sizeof(DROPFILES);
  head.fWide = TRUE;
  memcpy(block.data(), &head, sizeof head);
  memcpy(block.data() + sizeof head, list.data(), list.size() * sizeof(wchar_t));
  DWORD pid = 0;
  GetWindowThreadProcessId(form, &pid);
  HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_WRITE, FALSE, pid);
  if (!process) return 1;
  void* remote =
      VirtualAllocEx(process, nullptr, block.size(), MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  const bool written =
      remote && WriteProcessMemory(process, remote, block.data(), block.size(), nullptr);
  CloseHandle(process);
  if (!written) return 1;
  return PostMessageW(form, WM_DROPFILES, reinterpret_cast<WPARAM>(remote), 0) ? 0 : 1;
}

// Any top-level window of this class and caption: the open-file dialog, the
// progress box.
int Children(const std::wstring& cls, const std::wstring& caption) {
  HWND window = FindWindowW(cls.c_str(), caption.c_str());
  if (!window || !IsWindowVisible(window)) return 1;
  EnumChildWindows(window, PrintChild, 0);
  return 0;
}

int PopupMenu() {
  HWND popup = FindWindowW(L"#32768", nullptr);
  if (!popup || !IsWindowVisible(popup)) return 1;
  auto* menu = reinterpret_cast<HMENU>(SendMessageW(popup, MN_GETHMENU, 0, 0));
  if (!menu) return 1;
  for (int i = 0; i < GetMenuItemCount(menu); ++i) {
    wchar_t text[256] = L"";
    GetMenuStringW(menu, static_cast<UINT>(i), text, 256, MF_BYPOSITION);
    const UINT state = GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION);
    Print(std::wstring((state & (MF_GRAYED | MF_DISABLED)) ? L"(disabled) " : L"") + text);
  }
  return 0;
}

}  // namespace

struct Count {
  std::wstring cls, caption;
  int shown = 0;
};

BOOL CALLBACK CountOne(HWND h, LPARAM p) {
  auto* c = reinterpret_cast<Count*>(p);
  wchar_t cls[64];
  if (IsWindowVisible(h) && GetClassNameW(h, cls, 64) > 0 && c->cls == cls &&
      WindowText(h) == c->caption) {
    ++c->shown;
  }
  return TRUE;
}

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  CoInitialize(nullptr);
  const std::string verb = argv[1];
  const std::wstring caption = WideArg(argv[2]);
  if (verb == "box") return Box(caption);
  if (verb == "menu") return PopupMenu();
  if (verb == "enabled") {
    HWND form = FindWindowW(nullptr, caption.c_str());
    if (!form) return 1;
    Print(IsWindowEnabled(form) && IsWindowVisible(form) ? L"1" : L"0");
    return 0;
  }
  if (verb == "client") {
    HWND form = FindWindowW(L"TresoriaForm", caption.c_str());
    if (!form) return 1;
    RECT r;
    GetClientRect(form, &r);
    POINT origin{0, 0};
    ClientToScreen(form, &origin);
    Print(std::to_wstring(r.right) + L" " + std::to_wstring(r.bottom) + L" " +
          std::to_wstring(origin.x) + L" " + std::to_wstring(origin.y));
    return 0;
  }
  if (argc < 4) return 2;
  if (verb == "children") return Children(caption, WideArg(argv[3]));
  if (verb == "drop") return Drop(caption, argc - 3, argv + 3);
  if (verb == "childname") {
    HWND window = FindWindowW(caption.c_str(), WideArg(argv[3]).c_str());
    HWND child = window && argc > 4 ? GetDlgItem(window, atoi(argv[4])) : nullptr;
    return child ? Name(child) : 1;
  }
  if (verb == "count") {
    Count c{caption, WideArg(argv[3])};
    EnumWindows(CountOne, reinterpret_cast<LPARAM>(&c));
    Print(std::to_wstring(c.shown));
    return 0;
  }
  HWND h = FindControl(caption, argv[3]);
  if (!h) return 1;
  if (verb == "text") return Text(h);
  if (verb == "rect") return Rect(h);
  if (verb == "name") return Name(h);
  if (verb == "role") return RoleAndState(h);
  if (verb == "masked") {
    const auto c = static_cast<wchar_t>(SendMessageW(h, EM_GETPASSWORDCHAR, 0, 0));
    if (c != 0) Print(std::wstring(1, c));
    return 0;
  }
  return 2;
}
