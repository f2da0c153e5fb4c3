#include "screens/win32/accessible.h"

#include <initguid.h>
#include <oleacc.h>

namespace tresoria {

void SetAccessibleName(HWND control, const wchar_t* name) {
  static IAccPropServices* services = [] {
    IAccPropServices* s = nullptr;
    if (FAILED(CoCreateInstance(CLSID_AccPropServices, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IAccPropServices, reinterpret_cast<void**>(&s)))) {
      s = nullptr;
    }
    return s;
  }();
  if (services == nullptr || name == nullptr || *name == L'\0') return;
  services->SetHwndPropStr(control, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF, PROPID_ACC_NAME,
                           name);
}

}  // namespace tresoria
