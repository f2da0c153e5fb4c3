#ifndef TRESORIA_SCREENS_WIN32_FORM_WINDOW_H_
#define TRESORIA_SCREENS_WIN32_FORM_WINDOW_H_

#include <windows.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "screens/win32/design_table.h"

namespace tresoria {

// Each control's id is this plus its index in the design table, so a helper
// outside the program finds a control by its design name.
inline constexpr int kFirstControlId = 1000;

// Whether `hwnd` is one of our screens' windows.
bool IsFormWindow(HWND hwnd);

// The pixels per inch `hwnd` is shown at: its monitor's where the system
// scales per monitor, else the system's.
int WindowDpi(HWND hwnd);

// One screen as a Win32 window built from its design table: every control
// created with CreateWindowExW at the table's place and size (scaled from 96
// pixels per inch to the window's, and again when the window moves to a
// monitor of another scale), labels and panel bevels painted by their
// parents, the design's fonts and colours, and the design's tab order kept by
// the message loop (no dialog manager: its tab order is the stacking order,
// which the design needs for drawing). No default button: Enter and Space
// press only the focused button, and Esc does nothing.
class FormWindow {
 public:
  // `manySelect`: the lists, by design name, that take extended selection
  // (Shift and Ctrl with the mouse, Shift with the arrows).
  explicit FormWindow(const design::Form& form, std::vector<const char*> manySelect = {});
  virtual ~FormWindow();
  FormWindow(const FormWindow&) = delete;
  FormWindow& operator=(const FormWindow&) = delete;

  HWND Handle() const { return hwnd_; }
  HWND Control(const char* name) const;

  void OnClick(const char* name, std::function<void()> handler);
  void OnDoubleClick(const char* name, std::function<void()> handler);
  // A key pressed on the named control, by its virtual-key code, before the
  // control sees it; true when it was used up (the character it makes goes
  // too).
  void OnKey(const char* name, std::function<bool(WPARAM key)> handler);
  // A message to the window itself, run before the window's own handling of
  // it (which still follows).
  void OnMessage(UINT msg, std::function<void(WPARAM, LPARAM)> handler) {
    messages_[msg] = std::move(handler);
  }
  // The close box; by default it closes (hides) the screen.
  void OnCloseBox(std::function<void()> handler) { closeBox_ = std::move(handler); }
  // The context menu is asked for: a right click on the window or a panel,
  // the Menu key or Shift+F10 anywhere on it. `at` is where to show it, in
  // screen coordinates (on the focused control for a key).
  void OnContextMenu(std::function<void(POINT at)> handler) { contextMenu_ = std::move(handler); }
  // Runs `once` as soon as the screen is next shown, from its message loop.
  void RunWhenShown(std::function<void()> once) { whenShown_ = std::move(once); }
  // The system announced a change of its settings (the regional ones, say).
  void OnSettingChange(std::function<void()> handler) { settingChange_ = std::move(handler); }

  // A list that keeps no strings: `line` gives the text of a row whenever it
  // is drawn or a screen reader asks, so its length costs nothing up front.
  void OnListLine(const char* name, std::function<std::wstring(int row)> line);
  // How many rows such a list has; the rows shown are drawn afresh.
  void SetListCount(const char* name, int count);

  std::wstring Text(const char* name) const;
  void SetText(const char* name, const std::wstring& text);

  // Shows the screen centred, with the focus on its first tab stop.
  void Show();
  // Shows the screen over `owner`, which is disabled meanwhile, and returns
  // once the screen is closed; its events run in a nested message loop.
  void ShowModal(HWND owner);
  // Hides the screen; it keeps its contents. Ends a ShowModal.
  void Close();

  // Gives Tab, Shift+Tab and Enter their meaning on our screens. Every
  // message loop of the program passes its messages through here first;
  // true means the message was used up.
  static bool PreTranslate(const MSG& msg);
  // Runs the message loop until `done` holds or WM_QUIT arrives (which is
  // posted again for the outer loop); false after WM_QUIT.
  static bool RunLoopUntil(const std::function<bool()>& done);

 private:
  struct Placed {
    HWND hwnd = nullptr;
    RECT rect{};  // within the parent's client area, scaled; labels: their text's size
  };

  static LRESULT CALLBACK WndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  static LRESULT CALLBACK KeyProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR id,
                                  DWORD_PTR ref);
  LRESULT Handle(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  void CreateControls();
  // Sizes the window and places and sets the fonts of every control at dpi_.
  void Place();
  void SizeLabels();
  void Paint(HWND hwnd);
  void DrawListLine(const DRAWITEMSTRUCT& item);
  int IndexOf(HWND hwnd) const;  // -1 for the window itself
  COLORREF Background(int index) const;
  void MoveFocus(bool back);
  int Scale(int v) const { return MulDiv(v, dpi_, 96); }

  const design::Form& form_;
  int dpi_;
  HWND hwnd_ = nullptr;
  std::vector<Placed> placed_;
  std::map<int, std::function<void()>> clicks_;
  std::map<int, std::function<void()>> doubleClicks_;
  std::map<int, std::function<std::wstring(int)>> listLines_;
  struct KeyHook {
    std::function<bool(WPARAM)> handler;
    bool ateKey = false;
  };
  std::map<int, KeyHook> keys_;
  std::map<UINT, std::function<void(WPARAM, LPARAM)>> messages_;
  std::vector<const char*> manySelect_;
  std::function<void()> closeBox_;
  std::function<void()> settingChange_;
  std::function<void(POINT)> contextMenu_;
  std::function<void()> whenShown_;
  bool modal_ = false;
};

}  // namespace tresoria

#endif  // TRESORIA_SCREENS_WIN32_FORM_WINDOW_H_
