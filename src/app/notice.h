#ifndef TRESORIA_APP_NOTICE_H_
#define TRESORIA_APP_NOTICE_H_

#include <QString>
#include <functional>

namespace tresoria {

// The application's title: the task-bar name and the error box's caption.
inline constexpr char kApplicationTitle[] = "Tresoria";

// Tells an expected outcome: OK only, no icon, no owner. Returns when the
// user presses OK; the screens behind stay usable meanwhile.
void ShowNotice(const QString& text, const QString& caption);

// Reports a failure: caption is the application's title, stop icon, OK, and
// every window of the program is blocked until it is dismissed.
void ShowErrorBox(const QString& text);

enum class BoxKind { Notice, Error };
struct BoxRecord {
  BoxKind kind;
  QString text;
  QString caption;
};

// Test seam: while a recorder is set, boxes are handed to it instead of being
// shown, so a test never waits on a box. An empty recorder restores real boxes.
void SetBoxRecorder(std::function<void(const BoxRecord&)> recorder);

}  // namespace tresoria

#endif  // TRESORIA_APP_NOTICE_H_
