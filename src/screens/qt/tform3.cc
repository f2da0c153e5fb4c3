#include "screens/qt/tform3.h"

#include <QContextMenuEvent>
#include <QEvent>
#include <QMouseEvent>
#include <QTimer>
#include <algorithm>

#include "screens/qt/context_menu.h"
#include "screens/qt/design.h"
#include "screens/qt/progress_box.h"
#include "screens/qt/secret_box.h"
#include "screens/qt/text.h"
#include "screens/qt/tform5.h"
#include "screens/qt/tform8.h"
#include "store/index/vault_index.h"
#include "ui_tform3.h"

using namespace tresoria;

TForm3* Form3 = nullptr;

TForm3::TForm3(StoreContext& store, Boxes& boxes, QWidget* parent)
    : QDialog(parent),
      ui(std::make_unique<Ui::TForm3>()),
      lines_(new IndexListModel(this)),
      addfile(this),
      logic_(*this, boxes, store) {
  ui->setupUi(this);
  ui->FileList->setModel(lines_);
  ApplyDesign(this);
  for (const InsideKey& key : kInsideKeys) {
    connect(findChild<QPushButton*>(key.name), &QPushButton::clicked, this,
            [this, click = key.click] { (logic_.*click)(); });
  }
  // The view reports double clicks on items only; the handler runs for a
  // double click anywhere on the list.
  ui->FileList->viewport()->installEventFilter(this);
  OpenMenuOnKeys(this, [this](const QPoint& at) {
    menuAt_ = at;
    logic_.ContextMenu();
  });
}

void TForm3::contextMenuEvent(QContextMenuEvent* event) {
  menuAt_ = event->globalPos();
  logic_.ContextMenu();
}

TForm3::~TForm3() = default;

bool TForm3::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ui->FileList->viewport() && event->type() == QEvent::MouseButtonDblClick) {
    const auto* mouse = static_cast<QMouseEvent*>(event);
    // Only the left button takes a line; elsewhere in the list it takes the
    // selected one, as before.
    if (mouse->button() != Qt::LeftButton) return true;
    const QModelIndex line = ui->FileList->indexAt(mouse->position().toPoint());
    if (line.isValid()) ui->FileList->setCurrentIndex(line);
    logic_.removeitemdisplay();
  }
  return QDialog::eventFilter(watched, event);
}

namespace {

QString Shown(const std::string& bytes) { return IndexListModel::Shown(bytes); }

bool HoldsCode(InsideField field) {
  return field == InsideField::New || field == InsideField::NewVerified;
}

QLineEdit* Field(const QWidget* form, InsideField field) {
  return form->findChild<QLineEdit*>(DesignName(field));
}

SecretBox* CodeField(const QWidget* form, InsideField field) {
  return form->findChild<SecretBox*>(DesignName(field));
}

}  // namespace

void TForm3::NewCodeFirstWhenShown() {
  QTimer::singleShot(0, this, [this] { logic_.NewCodeFirst(); });
}

void TForm3::FocusField(InsideField field) {
  QWidget* box =
      HoldsCode(field) ? static_cast<QWidget*>(CodeField(this, field)) : Field(this, field);
  box->setFocus(Qt::OtherFocusReason);
}

std::string TForm3::FieldText(InsideField field) const {
  const QString text = Field(this, field)->text();
  const auto set = setBytes_.find(field);
  if (set != setBytes_.end() && set->second.shown == text) return set->second.bytes;
  return ToStore(text);
}

Secret TForm3::CodeText(InsideField field) const { return CodeField(this, field)->Text(); }

void TForm3::SetFieldText(InsideField field, const std::string& text) {
  setBytes_.erase(field);
  if (HoldsCode(field)) {
    SecretBox* box = CodeField(this, field);
    box->Clear();
    if (!text.empty()) box->SetText(Secret(text));
    return;
  }
  QLineEdit* edit = Field(this, field);
  if (text.empty()) {
    edit->clear();
    return;
  }
  const QString shown = Shown(text);
  edit->setText(shown);
  setBytes_[field] = {text, shown};
}

void TForm3::ClearList() { lines_->Clear(); }

void TForm3::AddListLines(IndexLines lines) { lines_->Append(std::move(lines)); }

int TForm3::ListCount() const { return lines_->Count(); }

int TForm3::SelectedRow() const {
  const QModelIndexList selected = ui->FileList->selectionModel()->selectedIndexes();
  return selected.isEmpty() ? -1 : selected.first().row();
}

std::string TForm3::ListLine(int row) const { return std::string(lines_->Line(row)); }

bool TForm3::ExecuteOpenDialog() { return addfile.Execute(); }

std::string TForm3::OpenDialogFileName() const { return ToStore(addfile.FileName()); }

void TForm3::WithProgress(const std::string& fileName,
                          const std::function<void(const ProgressFn&)>& work) {
  tresoria::WithProgress(FromStore(fileName), this, work);
}

void TForm3::CloseScreen() { close(); }

int TForm3::ShowMenu(const Menu& menu) { return ShowContextMenu(this, menu, menuAt_); }

void TForm3::ShowSealing() { Form5->exec(); }

void TForm3::ShowVaultFiles(const VaultFiles& files) { Form8->ShowFiles(files); }
