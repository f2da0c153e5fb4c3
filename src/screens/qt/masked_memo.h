#ifndef TRESORIA_SCREENS_QT_MASKED_MEMO_H_
#define TRESORIA_SCREENS_QT_MASKED_MEMO_H_

namespace tresoria {

// A memo with the dynamic property masked=true (the access screen's code
// display, which shows only asterisks) is reported to assistive technology
// as a read-only password box, as the masked edit boxes are. Installing
// twice is harmless.
void InstallMaskedMemoAccessibility();

}  // namespace tresoria

#endif  // TRESORIA_SCREENS_QT_MASKED_MEMO_H_
