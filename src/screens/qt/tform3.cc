#include "screens/qt/tform3.h"

#include <QEvent>

#include "screens/app_store.h"
#include "screens/qt/design.h"
#include "screens/qt/progress_box.h"
#include "screens/qt/text.h"
#include "shell/notice.h"
#include "ui_tform3.h"

using namespace tresoria;

TForm3* Form3 = nullptr;

TForm3::TForm3(QWidget* parent)
    : QDialog(parent),
      ui(std::make_unique<Ui::TForm3>()),
      addfile(this),
      logic_(*this, AppStore()) {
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
  if (watched == ui->FileList->viewport() && event->type() == QEvent::MouseButtonDblClick) {
    removeitemdisplay();
  }
  return QDialog::eventFilter(watched, event);
}

namespace {

QLineEdit* Field(Ui::TForm3& ui, InsideField field) {
  switch (field) {
    case InsideField::New:
      return ui.New;
    case InsideField::NewVerified:
      return ui.NewVerified;
    case InsideField::addthisfilename:
      return ui.addthisfilename;
    case InsideField::removethisfilename:
      break;
  }
  return ui.removethisfilename;
}

}  // namespace

std::string TForm3::FieldText(InsideField field) const {
  return ToStore(Field(*ui, field)->text());
}

void TForm3::SetFieldText(InsideField field, const std::string& text) {
  QLineEdit* edit = Field(*ui, field);
  if (text.empty()) {
    edit->clear();
  } else {
    edit->setText(FromStore(text));
  }
}

void TForm3::ClearList() { ui->FileList->clear(); }

void TForm3::AddListLines(const std::vector<std::string>& lines) {
  QStringList items;
  items.reserve(static_cast<qsizetype>(lines.size()));
  for (const std::string& line : lines) items << FromStore(line);
  ui->FileList->addItems(items);
}

int TForm3::ListCount() const { return ui->FileList->count(); }

int TForm3::SelectedRow() const {
  const QModelIndexList selected = ui->FileList->selectionModel()->selectedIndexes();
  return selected.isEmpty() ? -1 : selected.first().row();
}

std::string TForm3::ListLine(int row) const { return ToStore(ui->FileList->item(row)->text()); }

bool TForm3::ExecuteOpenDialog() { return addfile.Execute(); }

std::string TForm3::OpenDialogFileName() const { return ToStore(addfile.FileName()); }

void TForm3::WithProgress(const std::string& fileName,
                          const std::function<void(const ProgressFn&)>& work) {
  tresoria::WithProgress(FromStore(fileName), this, work);
}

void TForm3::CloseScreen() { close(); }

void TForm3::ShowNotice(const std::string& text, const std::string& caption) {
  ProgramBoxes().ShowNotice(text, caption);
}

void TForm3::ShowError(const std::string& text) { ProgramBoxes().ShowError(text); }
