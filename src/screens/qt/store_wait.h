#ifndef TRESORIA_SCREENS_QT_STORE_WAIT_H_
#define TRESORIA_SCREENS_QT_STORE_WAIT_H_

#include <functional>

#include "screens/qt/cancel_box.h"

namespace tresoria {

// The note shown while another Tresoria holds the store: what is waited for,
// and a Cancel key, which alone ends the wait (see CancelBox).
class StoreWaitNote : public CancelBox {
  Q_OBJECT

 public:
  explicit StoreWaitNote(QWidget* owner);

  using CancelBox::Pump;
};

// The store context's waitForStore for the program: brings up the note, tries
// the store about every 50 ms while pumping events, and throws Cancelled
// when Cancel is pressed.
std::function<void(const std::function<bool()>&)> StoreWaitHook();

}  // namespace tresoria

#endif  // TRESORIA_SCREENS_QT_STORE_WAIT_H_
