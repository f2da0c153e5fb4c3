#include "screens/qt/open_file_dialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QListView>
#include <QSettings>
#include <QTreeView>
#include <optional>

namespace tresoria {
namespace {
std::optional<QStringList> nextFileNames;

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

void OpenFileDialog::setNextFileName(const QString& name) {
  nextFileNames = name.isEmpty() ? QStringList{} : QStringList{name};
}

void OpenFileDialog::setNextFileNames(const QStringList& names) { nextFileNames = names; }

bool OpenFileDialog::Execute() {
  QStringList chosen;
  if (nextFileNames) {
    chosen = *nextFileNames;
    nextFileNames.reset();
  } else {
    QFileDialog dialog(owner_);
    // The desktop's own dialog (through a portal or another toolkit) would
    // keep a recent-files list of its own.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // Any name, existing or not, as with one file; the views take several.
    dialog.setFileMode(QFileDialog::AnyFile);
    for (auto* view : {static_cast<QAbstractItemView*>(dialog.findChild<QListView*>("listView")),
                       static_cast<QAbstractItemView*>(dialog.findChild<QTreeView*>("treeView"))}) {
      if (view) view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    }
    if (!fileName_.isEmpty()) dialog.selectFile(fileName_);
    if (dialog.exec() == QDialog::Accepted) chosen = dialog.selectedFiles();
  }
  chosen.removeAll(QString());
  if (chosen.isEmpty()) return false;
  fileName_ = chosen.first();
  fileNames_ = chosen;
  QDir::setCurrent(QFileInfo(fileName_).absolutePath());
  return true;
}

}  // namespace tresoria
