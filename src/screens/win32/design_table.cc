/*
 * Looks up a form by its class name and a control by its design name, each by scanning with
 * strcmp. A lookup gives nullptr or -1 when nothing matches.
 */
#include "screens/win32/design_table.h"

#include <cstring>

namespace tresoria::design {

const Form* const kForms[] = {&kTForm1, &kTForm2, &kTForm3, &kTForm4,
                              &kTForm5, &kTForm6, &kTForm7, &kTForm8};

const Form* FindForm(const char* name) {
  for (const Form* form : kForms) {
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
