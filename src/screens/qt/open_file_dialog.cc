#include "screens/qt/open_file_dialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <optional>

namespace tresoria {
namespace {
std::optional<QString> nextFileName;
}

void OpenFileDialog::setNextFileName(const QString& name) { nextFileName = name; }

bool OpenFileDialog::Execute() {
  QString chosen;
  if (nextFileName) {
    chosen = *nextFileName;
    nextFileName.reset();
  } else {
    QFileDialog dialog(owner_);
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
