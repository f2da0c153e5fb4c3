#include "screens/win32/design_table.h"

#include <cstring>
#include <initializer_list>

namespace tresoria::design {

const Form* FindForm(const char* name) {
  for (const Form* form : {&kTForm1, &kTForm2, &kTForm3, &kTForm4}) {
    if (std::strcmp(form->name, name) == 0) return form;
  }
  return nullptr;
}

int FindControl(const Form& form, const char* name) {
  for (int i = 0; i < form.count; ++i) {
    if (std::strcmp(form.controls[i].name, name) == 0) return i;
  }
  return -1;
}

}  // namespace tresoria::design
