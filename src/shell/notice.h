#ifndef TRESORIA_SHELL_NOTICE_H_
#define TRESORIA_SHELL_NOTICE_H_

#include <QString>
#include <functional>

#include "shell/boxes.h"

namespace tresoria {

// The Qt shell's two boxes; see Boxes for what each promises.
void ShowNotice(const QString& text, const QString& caption);
void ShowErrorBox(const QString& text);

// The program's Boxes: the two functions above.
Boxes& ProgramBoxes();

// RunHandler(ProgramBoxes(), body).
bool RunHandler(const std::function<void()>& body);

enum class BoxKind { Notice, Error };
struct BoxRecord {
  BoxKind kind;
  QString text;
  QString caption;
};

// Test seam: while a recorder is set, boxes are handed to it instead of being
// shown, so a test never waits on a box. An empty recorder restores real boxes.
void SetBoxRecorder(std::function<void(const BoxRecord&)> recorder);
// For boxes of the screens' own: hands `box` to the recorder and returns
// true while one is set; false (and nothing done) otherwise.
bool RecordInstead(const BoxRecord& box);

}  // namespace tresoria

#endif  // TRESORIA_SHELL_NOTICE_H_
