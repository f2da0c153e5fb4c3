#ifndef TRESORIA_SCREENS_QT_TFORM3_H_
#define TRESORIA_SCREENS_QT_TFORM3_H_

#include <QDialog>
#include <QPoint>
#include <QString>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "screens/inside_screen.h"
#include "screens/qt/index_list_model.h"
#include "screens/qt/open_file_dialog.h"

namespace Ui {
class TForm3;
}

// The inside-the-vault screen: change the code, add a file, remove a file,
// clear the log, lock the vault again. Its handlers live in
// tresoria::InsideScreen; this is the Qt view of it, which shows its notices
// and failures in `boxes`.
class QKeyEvent;

class TForm3 : public QDialog, private tresoria::InsideView {
  Q_OBJECT

 public:
  TForm3(tresoria::StoreContext& store, tresoria::Boxes& boxes, QWidget* parent = nullptr);
  ~TForm3() override;

  void FormCreate(tresoria::IndexRead read = {}) { logic_.FormCreate(std::move(read)); }
  void RefreshFileList() { logic_.RefreshFileList(); }
  // Names given at once (the command line, another process): offered in
  // the "Add to the Vault" box.
  void OfferNames(const std::vector<std::string>& names) { logic_.OfferNames(names); }
  // The next time the screen comes up it asks for a new code at once.
  void NewCodeFirstWhenShown();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  bool event(QEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  // tresoria::InsideView
  std::string FieldText(tresoria::InsideField field) const override;
  tresoria::Secret CodeText(tresoria::InsideField field) const override;
  void SetFieldText(tresoria::InsideField field, const std::string& text) override;
  void FocusField(tresoria::InsideField field) override;
  void ClearList() override;
  void AddListLines(tresoria::IndexLines lines) override;
  int ListCount() const override;
  int SelectedRow() const override;
  std::string ListLine(int row) const override;
  bool ExecuteOpenDialog() override;
  std::string OpenDialogFileName() const override;
  void WithProgress(const std::string& fileName,
                    const std::function<void(const tresoria::ProgressFn&)>& work) override;
  void CloseScreen() override;
  int ShowMenu(const tresoria::Menu& menu) override;
  void ShowSealing() override;
  void ShowVaultFiles(const tresoria::VaultFiles& files) override;
  std::vector<std::string> OpenDialogFileNames() const override;
  int CurrentRow() const override;
  std::vector<int> SelectedRows() const override;
  tresoria::BatchChoice AskBatch(const tresoria::BatchBox& box) override;
  void WithBatchProgress(
      bool adding, bool atOnce,
      const std::function<void(const tresoria::BatchProgressFn&)>& work) override;
  void ShowSummary(const std::string& caption, const std::string& head,
                   const std::vector<std::string>& lines) override;

  // Files and folders dropped anywhere on the screen; false for a drag that
  // brings no names.
  bool TakeDrop(QEvent* event);
  bool ListKey(QKeyEvent* key);

  // Bytes a field was set to, and the text shown for them: they are what
  // the field gives back while it shows that text.
  struct SetBytes {
    std::string bytes;
    QString shown;
  };
  std::map<tresoria::InsideField, SetBytes> setBytes_;

  std::unique_ptr<Ui::TForm3> ui;
  // The list's lines, owned by the form.
  tresoria::IndexListModel* lines_;
  tresoria::OpenFileDialog addfile;
  tresoria::InsideScreen logic_;
  // Where the context menu was asked for, in screen coordinates.
  QPoint menuAt_;
  // While work runs, its box coming and going is no return to the screen.
  bool working_ = false;
};

extern TForm3* Form3;

#endif  // TRESORIA_SCREENS_QT_TFORM3_H_
