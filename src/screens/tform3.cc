/*
 * Runs the inside-the-vault screen. It lists the vault index, and its buttons change the access
 * code, pick and add a file, remove a named file and clear the log. The list is refreshed after
 * each add and remove. Double-clicking the list copies the selected name into the remove field.
 * Store work runs through RunHandler, which gets any error thrown inside it.
 */
#include "screens/tform3.h"

#include <QEvent>
#include <stdexcept>

#include "app/handler.h"
#include "app/notice.h"
#include "screens/app_store.h"
#include "screens/design.h"
#include "screens/text.h"
#include "store/access_code.h"
#include "store/locking.h"
#include "store/vault_index.h"
#include "ui_tform3.h"

using namespace tresoria;

TForm3* Form3 = nullptr;

namespace {

// The class library's error for reading a list item that is not there.
class ListIndexError : public std::runtime_error {
 public:
  // The message carries the bad index, which is -1 when nothing is selected.
  explicit ListIndexError(int index)
      : std::runtime_error("List index out of bounds (" + std::to_string(index) + ")") {}
};

}  // namespace

TForm3::TForm3(QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::TForm3>()), addfile(this) {
  ui->setupUi(this);
  ApplyDesign(this);
  connect(ui->Button1, &QPushButton::clicked, this, &TForm3::Button1Click);
  connect(ui->Button2, &QPushButton::clicked, this, &TForm3::Button2Click);
  connect(ui->Button3, &QPushButton::clicked, this, &TForm3::Button3Click);
  connect(ui->Button4, &QPushButton::clicked, this, &TForm3::Button4Click);
  connect(ui->Button5, &QPushButton::clicked, this, &TForm3::Button5Click);
  connect(ui->Button6, &QPushButton::clicked, this, &TForm3::Button6Click);
  // The view reports double clicks on items only; the handler runs for a
  // double click anywhere on the list.
  ui->FileList->viewport()->installEventFilter(this);
}

TForm3::~TForm3() = default;

bool TForm3::eventFilter(QObject* watched, QEvent* event) {
  // Only double clicks on the list's viewport are acted on; afterwards the base filter decides, as
  // it does for every other event.
  if (watched == ui->FileList->viewport() && event->type() == QEvent::MouseButtonDblClick) {
    removeitemdisplay();
  }
  return QDialog::eventFilter(watched, event);
}

void TForm3::AddListItem(const std::string& name) {
  auto* item = new QListWidgetItem(FromStore(name), ui->FileList);
  // Row height comes from the list's itemHeight property; a width of -1 keeps the default width.
  item->setSizeHint(QSize(-1, ui->FileList->property("itemHeight").toInt()));
}

void TForm3::FormCreate() {
  RunHandler([this] {
    ui->addthisfilename->setText(addfile.FileName());
    // The list is filled only when EnsureIndex returns true; the empty first callback means
    // nothing is cleared first.
    if (EnsureIndex(AppStore())) {
      LoadIndex(AppStore(), {}, [this](const std::string& line) { AddListItem(line); });
    }
  });
}

void TForm3::RefreshFileList() {
  // Clears the list in the first callback before any lines arrive, so reloading does not repeat
  // rows.
  LoadIndex(
      AppStore(), [this] { ui->FileList->clear(); },
      [this](const std::string& line) { AddListItem(line); });
}

void TForm3::Button1Click() {
  RunHandler([this] {
    const SetCodeResult result =
        SetCode(AppStore(), ToStore(ui->New->text()), ToStore(ui->NewVerified->text()));
    if (result == SetCodeResult::Updated) {
      ShowNotice("Your Access Code is Updated!", "Update Complete");
    } else {
      // Any result other than Updated shows the length and verification rule; both fields are
      // cleared in either case.
      ShowNotice("Your Access Code MUST be 8 DIGITS and verify correctly", "Verification Error");
    }
    ui->New->clear();
    ui->NewVerified->clear();
  });
}

void TForm3::Button2Click() {
  addfile.Execute();
  // The add field is refreshed from the dialog after each Browse.
  ui->addthisfilename->setText(addfile.FileName());
}

void TForm3::Button3Click() {
  RunHandler([this] {
    if (AddToVault(AppStore(), ToStore(ui->addthisfilename->text())) == AddResult::NotFound) {
      ShowNotice("File Does Not Exist!", "Error!");
      return;
    }
    // On NotFound the name stays in the field so it can be corrected.
    ui->addthisfilename->clear();
    ShowNotice("File Added to the Vault!", "Added File");
    RefreshFileList();
  });
}

void TForm3::Button4Click() {
  RunHandler([this] {
    if (RemoveFromVault(AppStore(), ToStore(ui->removethisfilename->text())) ==
        RemoveResult::NotFound) {
      ShowNotice("File Does Not Exist!", "Error");
      return;
    }
    RefreshFileList();
    ui->removethisfilename->clear();
    ShowNotice("File Has Been Removed from Vault!", "Removed");
  });
}

void TForm3::removeitemdisplay() {
  RunHandler([this] {
    const QModelIndexList selected = ui->FileList->selectionModel()->selectedIndexes();
    // No selection gives -1, which the bounds check turns into a ListIndexError for RunHandler.
    const int index = selected.isEmpty() ? -1 : selected.first().row();
    if (index < 0 || index >= ui->FileList->count()) throw ListIndexError(index);
    ui->removethisfilename->setText(ui->FileList->item(index)->text());
  });
}

void TForm3::Button5Click() {
  RunHandler([this] {
    ClearLog(AppStore());
    ShowNotice("Illegal Access Log is Cleared!", "Cleared Log");
  });
}

void TForm3::Button6Click() { close(); }
