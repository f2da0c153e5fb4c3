#include "screens/qt/open_file_dialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QSettings>
#include <optional>

namespace tresoria {
namespace {
std::optional<QString> nextFileName;

// The toolkit's dialog keeps the folders browsed, and the last one, in a
// settings file of its own under the home folder that any account may read
// and that the next run's dialog opens on. Its settings are pointed at a
// path below a device file, where nothing can be written or read back.
void KeepNoDialogSettings() {
  static const bool kept = [] {
    for (QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat}) {
      QSettings::setPath(format, QSettings::UserScope, "/dev/null");
      QSettings::setPath(format, QSettings::SystemScope, "/dev/null");
    }
    return true;
  }();
  (void)kept;
}

}  // namespace

OpenFileDialog::OpenFileDialog(QWidget* owner) : owner_(owner) { KeepNoDialogSettings(); }

void OpenFileDialog::setNextFileName(const QString& name) { nextFileName = name; }

bool OpenFileDialog::Execute() {
  QString chosen;
  if (nextFileName) {
    chosen = *nextFileName;
    nextFileName.reset();
  } else {
    QFileDialog dialog(owner_);
    // The desktop's own dialog (through a portal or another toolkit) would
    // keep a recent-files list of its own.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::AnyFile);
    if (!fileName_.isEmpty()) dialog.selectFile(fileName_);
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
      chosen = dialog.selectedFiles().first();
    }
  }
  if (chosen.isEmpty()) return false;
  fileName_ = chosen;
  QDir::setCurrent(QFileInfo(chosen).absolutePath());
  return true;
}

}  // namespace tresoria
