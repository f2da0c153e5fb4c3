/*
 * Reads the command line's names and passes them between processes that share one store. A
 * starting process hands its names to a window that is already open, and it tries again on every
 * poll of the store wait; HandedOff is thrown then to leave that wait. A window's NameOffers marks
 * the window open while the object lives. Each InsideUp first offers the window's own names, then
 * whatever was handed to it, and repeats until a pass finds none.
 */
#include "shell/handed_names.h"

#include <exception>

namespace tresoria {

CommandLine ReadCommandLine(Env* env, const std::vector<std::string>& args) {
  CommandLine line;
  bool options = true;
  for (const auto& arg : args) {
    // After "--" every argument is a name, even one that starts with '-'; a lone "-" is always a
    // name.
    if (options && arg == "--") {
      options = false;
    } else if (options && arg.size() > 1 && arg[0] == '-') {
      line.ignored.push_back(arg);
    } else if (!arg.empty()) {
      line.names.push_back(env->AbsoluteName(arg));
    }
  }
  return line;
}

bool HandToOpenWindow(const StoreContext& store, const std::vector<std::string>& names) {
  if (names.empty() || !IsWindowOpen(store)) return false;
  try {
    HandOffNames(store, names);
    return true;
  } catch (const std::exception&) {
    // The window may be unreachable; this process goes on with the names.
    return false;
  }
}

std::function<void(const std::function<bool()>&)> HandingWhileWaiting(
    const StoreContext& store, std::vector<std::string> names,
    std::function<void(const std::function<bool()>&)> wait) {
  // `store` is captured by reference and must outlive the returned function; `names` and `wait`
  // are moved in.
  return [&store, names = std::move(names),
          wait = std::move(wait)](const std::function<bool()>& tryTake) {
    const auto tryTakeOrHand = [&] {
      // This is tried before each take, so a window that opens during the wait ends it by throwing
      // through `wait`.
      if (HandToOpenWindow(store, names)) throw HandedOff();
      return tryTake();
    };
    wait(tryTakeOrHand);
  };
}

NameOffers::NameOffers(const StoreContext& store, std::vector<std::string> own,
                       std::function<void(const std::vector<std::string>&)> offer)
    : store_(store), own_(std::move(own)), offer_(std::move(offer)) {
  try {
    mark_ = std::make_unique<OpenWindowMark>(store);
  } catch (const std::exception&) {
    // Without a channel this window takes no names from others; its own
    // still come.
  }
}

NameOffers::~NameOffers() = default;

void NameOffers::InsideUp() {
  // A nested call made from inside offer_ returns here; the outer loop picks up any names it
  // brought.
  if (offering_) return;
  offering_ = true;
  try {
    while (true) {
      std::vector<std::string> names = std::move(own_);
      // A moved-from vector is left in an unspecified state, and clearing it keeps the next pass
      // from offering the same names again.
      own_.clear();
      if (mark_) {
        std::vector<std::string> handed = TakeHandedNames(store_);
        names.insert(names.end(), handed.begin(), handed.end());
      }
      if (names.empty()) break;
      offer_(names);
    }
  } catch (...) {
    // Reset before rethrowing, so a later InsideUp can offer again.
    offering_ = false;
    throw;
  }
  offering_ = false;
}

}  // namespace tresoria
