/*
 * Gives Win32 controls an accessible name, and optionally per-row names, by subclassing them. On a
 * WM_GETOBJECT for the client area, the subclass builds the system's standard accessible object
 * and wraps it in NamedAccessible, which answers the name itself (and, for the secret box class,
 * the role and state) and forwards every other call. SetAccessibleName installs the subclass with
 * a heap Names record, which is also kept in a map so SetAccessibleLines can add a row callback
 * later. WM_NCDESTROY removes the subclass, the map entry and the record.
 */
#include "screens/win32/accessible.h"

#include <commctrl.h>
#include <oleacc.h>

#include <map>
#include <string>

#include "screens/win32/secret_box.h"

namespace tresoria {
namespace {

// The control's own accessible object with our name in place of the one
// the system makes up from the control's text: answered to WM_GETOBJECT,
// which works across processes wherever accessibility does.
// What a control's accessible object says in place of its usual one.
struct Names {
  // What get_accName answers for the control itself.
  std::wstring name;
  std::function<std::wstring(int row)> line;  // empty: the usual lines
  HWND control = nullptr;
};

// Our secret box is no EDIT control, so the system knows neither its role
// nor that it is masked: it says them as an edit box would.
bool IsSecretBox(HWND control) {
  wchar_t name[32];
  // A null control or a failed class lookup counts as not a secret box.
  return control != nullptr && GetClassNameW(control, name, 32) > 0 &&
         lstrcmpW(name, kSecretBoxClass) == 0;
}

class NamedAccessible final : public IAccessible {
 public:
  // Takes its own reference on inner, which the destructor drops; the caller keeps its own.
  NamedAccessible(IAccessible* inner, const Names& names) : inner_(inner), names_(names) {
    inner_->AddRef();
  }

  // IUnknown. Interfaces other than these three are the inner object's.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    // Hands back this object for the three interfaces it implements, adding a reference for the
    // caller.
    if (iid == __uuidof(IUnknown) || iid == __uuidof(IDispatch) || iid == __uuidof(IAccessible)) {
      *out = static_cast<IAccessible*>(this);
      AddRef();
      return S_OK;
    }
    return inner_->QueryInterface(iid, out);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++refs_); }
  ULONG STDMETHODCALLTYPE Release() override {
    const long left = --refs_;
    // The object deletes itself at zero; the destructor is private, so only Release can end it.
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }

  // IDispatch.
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* n) override {
    return inner_->GetTypeInfoCount(n);
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT i, LCID lcid, ITypeInfo** info) override {
    return inner_->GetTypeInfo(i, lcid, info);
  }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT n, LCID lcid,
                                          DISPID* ids) override {
    return inner_->GetIDsOfNames(iid, names, n, lcid, ids);
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID iid, LCID lcid, WORD flags, DISPPARAMS* params,
                                   VARIANT* result, EXCEPINFO* error, UINT* arg) override {
    return inner_->Invoke(id, iid, lcid, flags, params, result, error, arg);
  }

  // IAccessible: the name of the control itself is ours, all else the inner object's.
  HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* name) override {
    // The control itself, or any VT_I4 child once a line callback is set, is answered here; other
    // child forms go to the inner object.
    const bool self = child.vt == VT_I4 && child.lVal == CHILDID_SELF;
    if (self || (child.vt == VT_I4 && names_.line)) {
      if (name == nullptr) return E_POINTER;
      // Child ids count from 1, so child 3 is named by line(2).
      const std::wstring text = self ? names_.name : names_.line(child.lVal - 1);
      *name = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
      // A failed allocation gives a null BSTR, which is reported as out of memory.
      return *name != nullptr ? S_OK : E_OUTOFMEMORY;
    }
    return inner_->get_accName(child, name);
  }
  HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** parent) override {
    return inner_->get_accParent(parent);
  }
  HRESULT STDMETHODCALLTYPE get_accChildCount(long* count) override {
    return inner_->get_accChildCount(count);
  }
  HRESULT STDMETHODCALLTYPE get_accChild(VARIANT child, IDispatch** out) override {
    return inner_->get_accChild(child, out);
  }
  HRESULT STDMETHODCALLTYPE get_accValue(VARIANT child, BSTR* value) override {
    return inner_->get_accValue(child, value);
  }
  HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT child, BSTR* text) override {
    return inner_->get_accDescription(child, text);
  }
  HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT* role) override {
    // Only the secret box itself gets the text role; its children keep the inner role.
    if (child.vt == VT_I4 && child.lVal == CHILDID_SELF && IsSecretBox(names_.control)) {
      if (role == nullptr) return E_POINTER;
      role->vt = VT_I4;
      role->lVal = ROLE_SYSTEM_TEXT;
      return S_OK;
    }
    return inner_->get_accRole(child, role);
  }
  HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT* state) override {
    const HRESULT result = inner_->get_accState(child, state);
    // Flags are added on top of the inner state, and only when the inner call succeeded with a
    // VT_I4 state for the control itself.
    if (SUCCEEDED(result) && state != nullptr && state->vt == VT_I4 && child.vt == VT_I4 &&
        child.lVal == CHILDID_SELF && IsSecretBox(names_.control)) {
      const LONG style = GetWindowLongW(names_.control, GWL_STYLE);
      state->lVal |= STATE_SYSTEM_FOCUSABLE;
      // The secret box's edit styles set the masked and read-only flags, as they would for an edit
      // box.
      if (style & ES_PASSWORD) state->lVal |= STATE_SYSTEM_PROTECTED;
      if (style & ES_READONLY) state->lVal |= STATE_SYSTEM_READONLY;
    }
    return result;
  }
  HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT child, BSTR* help) override {
    return inner_->get_accHelp(child, help);
  }
  HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* file, VARIANT child, long* topic) override {
    return inner_->get_accHelpTopic(file, child, topic);
  }
  HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT child, BSTR* keys) override {
    return inner_->get_accKeyboardShortcut(child, keys);
  }
  HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* child) override {
    return inner_->get_accFocus(child);
  }
  HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* children) override {
    return inner_->get_accSelection(children);
  }
  HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT child, BSTR* action) override {
    return inner_->get_accDefaultAction(child, action);
  }
  HRESULT STDMETHODCALLTYPE accSelect(long how, VARIANT child) override {
    return inner_->accSelect(how, child);
  }
  HRESULT STDMETHODCALLTYPE accLocation(long* x, long* y, long* w, long* h,
                                        VARIANT child) override {
    return inner_->accLocation(x, y, w, h, child);
  }
  HRESULT STDMETHODCALLTYPE accNavigate(long dir, VARIANT start, VARIANT* end) override {
    return inner_->accNavigate(dir, start, end);
  }
  HRESULT STDMETHODCALLTYPE accHitTest(long x, long y, VARIANT* child) override {
    return inner_->accHitTest(x, y, child);
  }
  HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT child) override {
    return inner_->accDoDefaultAction(child);
  }
  HRESULT STDMETHODCALLTYPE put_accName(VARIANT child, BSTR name) override {
    return inner_->put_accName(child, name);
  }
  HRESULT STDMETHODCALLTYPE put_accValue(VARIANT child, BSTR value) override {
    return inner_->put_accValue(child, value);
  }

 private:
  ~NamedAccessible() { inner_->Release(); }

  IAccessible* inner_;
  // A copy taken when the wrapper is made, so lines added later reach only wrappers made after
  // that.
  const Names names_;
  long refs_ = 1;
};

// Subclass id paired with NamedProc; the same pair is used to remove the subclass.
constexpr UINT_PTR kNamedId = 0x4E41;

// Each named control's names, to add its lines to later (the system's own
// lookup of a subclass's data has no import library entry in mingw).
std::map<HWND, Names*>& NamedControls() {
  static std::map<HWND, Names*> named;
  return named;
}

LRESULT CALLBACK NamedProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR ref) {
  auto* names = reinterpret_cast<Names*>(ref);
  // Only client-area requests are wrapped; other object ids go on to default processing.
  if (msg == WM_GETOBJECT && static_cast<LONG>(lp) == static_cast<LONG>(OBJID_CLIENT)) {
    IAccessible* inner = nullptr;
    if (SUCCEEDED(CreateStdAccessibleObject(hwnd, OBJID_CLIENT, __uuidof(IAccessible),
                                            reinterpret_cast<void**>(&inner)))) {
      // The wrapper holds its own reference, so the one from CreateStdAccessibleObject is
      // released.
      auto* named = new NamedAccessible(inner, *names);
      inner->Release();
      // LresultFromObject takes its own reference for the caller, so ours is released afterwards.
      const LRESULT result = LresultFromObject(__uuidof(IAccessible), wp, named);
      named->Release();
      return result;
    }
  }
  // The last message the window gets: the record is freed after the subclass and map entry are
  // removed, and the message still goes on to DefSubclassProc.
  if (msg == WM_NCDESTROY) {
    RemoveWindowSubclass(hwnd, NamedProc, kNamedId);
    NamedControls().erase(hwnd);
    delete names;
  }
  return DefSubclassProc(hwnd, msg, wp, lp);
}

}  // namespace

void SetAccessibleName(HWND control, const wchar_t* name) {
  // A null or empty name installs nothing, so later SetAccessibleLines calls on that control do
  // nothing.
  if (name == nullptr || *name == L'\0') return;
  // Freed in NamedProc on WM_NCDESTROY.
  auto* names = new Names{name, {}, control};
  SetWindowSubclass(control, NamedProc, kNamedId, reinterpret_cast<DWORD_PTR>(names));
  NamedControls()[control] = names;
}

void SetAccessibleLines(HWND control, std::function<std::wstring(int row)> line) {
  const auto named = NamedControls().find(control);
  // A control that was not named first is left untouched, and the callback is dropped.
  if (named != NamedControls().end()) named->second->line = std::move(line);
}

}  // namespace tresoria
