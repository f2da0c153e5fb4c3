#ifndef TRESORIA_SHELL_BOXES_H_
#define TRESORIA_SHELL_BOXES_H_

#include <string>

namespace tresoria {

// The application's title: the task-bar name and the error box's caption.
inline constexpr char kApplicationTitle[] = "Tresoria";

// The two boxes a screen's logic can raise, whatever toolkit shows them.
// Their texts are UTF-8 on every platform, as the store's texts are (a file
// name among them); bytes that are not UTF-8 show as U+FFFD. This is the one
// statement of the shell's encoding; each toolkit converts at its own edge.
class Boxes {
 public:
  virtual ~Boxes() = default;

  // Tells an expected outcome: OK only, no icon, no owner; returns when the
  // user presses OK, and the screens behind stay usable meanwhile.
  virtual void ShowNotice(const std::string& text, const std::string& caption) = 0;

  // Reports a failure under the application's title, with a stop icon and
  // OK, blocking every window of the program until it is dismissed.
  virtual void ShowError(const std::string& text) = 0;
};

}  // namespace tresoria

#endif  // TRESORIA_SHELL_BOXES_H_
