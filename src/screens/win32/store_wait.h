#ifndef TRESORIA_SCREENS_WIN32_STORE_WAIT_H_
#define TRESORIA_SCREENS_WIN32_STORE_WAIT_H_

#include <functional>

namespace tresoria {

// The window class of the note shown while another Tresoria window holds
// the store, by which a test finds it.
inline constexpr wchar_t kStoreWaitClass[] = L"TresoriaStoreWait";

// The store context's waitForStore for the Windows program: brings up a
// CancelBox with the note over the active window (the whole program waits
// behind it), tries the store about every 50 ms while the box repaints and
// takes its key, and throws Cancelled when Cancel is pressed.
std::function<void(const std::function<bool()>&)> StoreWaitHook();

}  // namespace tresoria

#endif  // TRESORIA_SCREENS_WIN32_STORE_WAIT_H_
