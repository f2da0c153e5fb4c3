#ifndef TRESORIA_SHELL_HANDED_NAMES_H_
#define TRESORIA_SHELL_HANDED_NAMES_H_

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "store/hold/context.h"
#include "store/hold/handoff.h"

namespace tresoria {

// Names given on the program's command line (`tresoria FILE...`), for both
// front ends, free of any toolkit.

struct CommandLine {
  // Each name made absolute against the working folder the program started
  // in, before anything can move it.
  std::vector<std::string> names;
  // Options the program does not know, left out: it has none of its own,
  // and "--" ends them.
  std::vector<std::string> ignored;
};

// `args` after the program's own name, in the store's UTF-8.
CommandLine ReadCommandLine(Env* env, const std::vector<std::string>& args);

// Hands `names` to a window open on the store (store/hold/handoff.h) and
// returns true: the program ends then. False where no window is open or
// the hand-off failed, so the program goes on with them itself.
bool HandToOpenWindow(const StoreContext& store, const std::vector<std::string>& names);

// Thrown out of the store's wait (HandingWhileWaiting) once the names went
// to a window: the program ends, its work done.
struct HandedOff {};

// `wait` (a front end's waitForStore) for a program with `names`: while it
// waits for another process to let the store go, a window that comes up
// takes the names (HandedOff is thrown then) instead. REQUIRES: `wait`.
std::function<void(const std::function<bool()>&)> HandingWhileWaiting(
    const StoreContext& store, std::vector<std::string> names,
    std::function<void(const std::function<bool()>&)> wait);

// A window's side: the window is marked open on the store for senders to
// find while this lives, and the names it was started with, then those
// handed to it, go to `offer` each time the inside screen is up (InsideUp).
class NameOffers {
 public:
  NameOffers(const StoreContext& store, std::vector<std::string> own,
             std::function<void(const std::vector<std::string>&)> offer);
  ~NameOffers();
  NameOffers(const NameOffers&) = delete;
  NameOffers& operator=(const NameOffers&) = delete;

  // The inside screen is up and nothing stands over it: offers the names
  // waiting, over and over until none are left (more may come while the
  // box is up). A call from within an offer returns at once. Throws what
  // the channel throws, the offer's own failures too.
  void InsideUp();

 private:
  const StoreContext& store_;
  std::vector<std::string> own_;
  std::function<void(const std::vector<std::string>&)> offer_;
  std::unique_ptr<OpenWindowMark> mark_;
  bool offering_ = false;
};

}  // namespace tresoria

#endif  // TRESORIA_SHELL_HANDED_NAMES_H_
