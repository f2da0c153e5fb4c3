#ifndef TRESORIA_SCREENS_QT_OPEN_FILE_DIALOG_H_
#define TRESORIA_SCREENS_QT_OPEN_FILE_DIALOG_H_

#include <QString>
#include <QStringList>

class QWidget;

namespace tresoria {

// The inside screen's open-file dialog. It keeps the name last chosen in it
// and opens with that name filled in; any name is accepted, existing or not,
// with no filter and no title of its own; several files may be chosen at
// once. A confirmed choice makes the (first) chosen file's folder the
// working directory; a cancel leaves it.
// It writes nothing anywhere: the name last chosen lasts for the run only,
// and the toolkit's dialog keeps no settings file (the process's QSettings
// point nowhere from the first dialog on; the program keeps none of its own).
class OpenFileDialog {
 public:
  explicit OpenFileDialog(QWidget* owner);

  // Shows the dialog and waits; true when the user confirmed a name.
  bool Execute();
  // The name last chosen during this run (the first, of several), or empty.
  const QString& FileName() const { return fileName_; }
  // Every name of the last confirmed choice.
  const QStringList& FileNames() const { return fileNames_; }

  // Test seam: the next Execute() shows nothing and takes `name` (or
  // `names`) as the user's answer; none stands for Cancel.
  static void setNextFileName(const QString& name);
  static void setNextFileNames(const QStringList& names);

 private:
  QWidget* owner_;
  QString fileName_;
  QStringList fileNames_;
};

}  // namespace tresoria

#endif  // TRESORIA_SCREENS_QT_OPEN_FILE_DIALOG_H_
