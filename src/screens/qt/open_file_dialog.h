#ifndef TRESORIA_SCREENS_QT_OPEN_FILE_DIALOG_H_
#define TRESORIA_SCREENS_QT_OPEN_FILE_DIALOG_H_

#include <QString>

class QWidget;

namespace tresoria {

// The inside screen's open-file dialog. It keeps the name last chosen in it
// and opens with that name filled in; any name is accepted, existing or not,
// one at a time, with no filter and no title of its own. A confirmed choice
// makes the chosen file's folder the working directory; a cancel leaves it.
// It writes nothing anywhere: the name last chosen lasts for the run only,
// and the toolkit's dialog keeps no settings file (the process's QSettings
// point nowhere from the first dialog on; the program keeps none of its own).
class OpenFileDialog {
 public:
  explicit OpenFileDialog(QWidget* owner);

  // Shows the dialog and waits; true when the user confirmed a name.
  bool Execute();
  // The name last chosen during this run, or empty.
  const QString& FileName() const { return fileName_; }

  // Test seam: the next Execute() shows nothing and takes `name` as the
  // user's answer; an empty name stands for Cancel.
  static void setNextFileName(const QString& name);

 private:
  QWidget* owner_;
  QString fileName_;
};

}  // namespace tresoria

#endif  // TRESORIA_SCREENS_QT_OPEN_FILE_DIALOG_H_
