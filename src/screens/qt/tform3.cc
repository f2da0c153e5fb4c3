/*
 * Serves as the Qt view of InsideScreen: it builds the screen from its design form, wires the keys
 * in kInsideKeys to the logic, and answers InsideView calls through the named fields, the
 * SecretBox code fields, the IndexListModel and the file dialog. One event filter on the form and
 * its children takes dropped names, Delete and Enter on the list, and double clicks on the list.
 * Field texts set from the store keep their exact bytes in setBytes_ until edited. The working_
 * flag, raised by Working during progress work, keeps window activation from re-checking the vault
 * while progress boxes come and go.
 */
#include "screens/qt/tform3.h"

#include <QContextMenuEvent>
#include <QEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QTimer>
#include <QUrl>
#include <algorithm>

#include "screens/qt/batch_box.h"
#include "screens/qt/batch_progress.h"
#include "screens/qt/context_menu.h"
#include "screens/qt/design.h"
#include "screens/qt/progress_box.h"
#include "screens/qt/secret_box.h"
#include "screens/qt/summary_box.h"
#include "screens/qt/text.h"
#include "screens/qt/tform5.h"
#include "screens/qt/tform8.h"
#include "store/index/vault_index.h"
#include "ui_tform3.h"

using namespace tresoria;

TForm3* Form3 = nullptr;

// logic_ is declared, and so built, after lines_ and addfile, and it gets this form as its view.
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
  ui->FileList->setSelectionMode(QAbstractItemView::ExtendedSelection);
  // Dropped names are taken anywhere on the screen, the edit boxes too,
  // which would otherwise take a dropped name as typed text.
  setAcceptDrops(true);
  installEventFilter(this);
  // Only the children present now get the filter; widgets added later do not.
  for (QWidget* child : findChildren<QWidget*>()) child->installEventFilter(this);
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
  // Drops are checked for whichever object was watched, so the form and each child take them
  // alike.
  if (TakeDrop(event)) return true;
  if (watched == ui->FileList && event->type() == QEvent::KeyPress &&
      ListKey(static_cast<QKeyEvent*>(event))) {
    return true;
  }
  if (watched == ui->FileList->viewport() && event->type() == QEvent::MouseButtonDblClick) {
    const auto* mouse = static_cast<QMouseEvent*>(event);
    // Only the left button takes a line; elsewhere in the list it takes the
    // selected one, as before.
    if (mouse->button() != Qt::LeftButton) return true;
    const QModelIndex line = ui->FileList->indexAt(mouse->position().toPoint());
    // A click on empty space keeps the current line.
    if (line.isValid()) ui->FileList->setCurrentIndex(line);
    logic_.removeitemdisplay();
  }
  return QDialog::eventFilter(watched, event);
}

namespace {

QString Shown(const std::string& bytes) { return IndexListModel::Shown(bytes); }

// A local file's name as its exact bytes: the address spells each byte that
// is not plain text as %XX, so names that are not UTF-8 come through whole.
std::string LocalName(const QUrl& url) {
  // For the path /tmp/caf%E9 this gives /tmp/caf followed by the single byte 0xE9.
  return QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()).toStdString();
}

// A file on this machine: no host, or this one's.
bool IsLocal(const QUrl& url) {
  // A file URL naming another host is not local, so it is passed on by its display string instead.
  return url.isLocalFile() && (url.host().isEmpty() || url.host() == "localhost");
}

// Marks the screen at work while it lives.
class Working {
 public:
  // The earlier value is kept and put back, so nested Working objects leave the flag raised until
  // the outermost one ends.
  explicit Working(bool& flag) : flag_(flag), before_(flag) { flag_ = true; }
  ~Working() { flag_ = before_; }
  Working(const Working&) = delete;
  Working& operator=(const Working&) = delete;

 private:
  bool& flag_;
  bool before_;
};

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
  // Deferred to the event loop, so it runs once the screen's exec has started.
  QTimer::singleShot(0, this, [this] { logic_.NewCodeFirst(); });
}

void TForm3::FocusField(InsideField field) {
  // The code fields are SecretBox widgets; every other field is a QLineEdit.
  QWidget* box =
      HoldsCode(field) ? static_cast<QWidget*>(CodeField(this, field)) : Field(this, field);
  box->setFocus(Qt::OtherFocusReason);
}

std::string TForm3::FieldText(InsideField field) const {
  const QString text = Field(this, field)->text();
  const auto set = setBytes_.find(field);
  // While the field still shows exactly what SetFieldText put there, the original bytes come back,
  // so names that are not UTF-8 survive the round trip. Once the field is edited, the shown text
  // is encoded as UTF-8.
  if (set != setBytes_.end() && set->second.shown == text) return set->second.bytes;
  return ToStore(text);
}

Secret TForm3::CodeText(InsideField field) const { return CodeField(this, field)->Text(); }

void TForm3::SetFieldText(InsideField field, const std::string& text) {
  // Any earlier record is dropped first, so a stale one never answers for new text.
  setBytes_.erase(field);
  if (HoldsCode(field)) {
    SecretBox* box = CodeField(this, field);
    // The box is wiped even when the new text is empty, which leaves it empty.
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
  const std::vector<int> rows = SelectedRows();
  // The lowest selected row, or -1 when nothing is selected.
  return rows.empty() ? -1 : rows.front();
}

std::vector<int> TForm3::SelectedRows() const {
  std::vector<int> rows;
  for (const QModelIndex& index : ui->FileList->selectionModel()->selectedIndexes()) {
    rows.push_back(index.row());
  }
  // selectedIndexes has no fixed order, so the rows are sorted.
  std::sort(rows.begin(), rows.end());
  return rows;
}

int TForm3::CurrentRow() const {
  const QModelIndex current = ui->FileList->currentIndex();
  return current.isValid() ? current.row() : -1;
}

std::string TForm3::ListLine(int row) const { return std::string(lines_->Line(row)); }

bool TForm3::ExecuteOpenDialog() { return addfile.Execute(); }

std::string TForm3::OpenDialogFileName() const { return ToStore(addfile.FileName()); }

void TForm3::WithProgress(const std::string& fileName,
                          const std::function<void(const ProgressFn&)>& work) {
  // working_ stays raised for the whole progress, so activation is ignored meanwhile.
  const Working working(working_);
  tresoria::WithProgress(FromStore(fileName), this, work);
}

void TForm3::CloseScreen() { close(); }

int TForm3::ShowMenu(const Menu& menu) { return ShowContextMenu(this, menu, menuAt_); }

void TForm3::ShowSealing() { Form5->exec(); }

void TForm3::ShowVaultFiles(const VaultFiles& files) { Form8->ShowFiles(files); }

std::vector<std::string> TForm3::OpenDialogFileNames() const {
  std::vector<std::string> names;
  for (const QString& name : addfile.FileNames()) names.push_back(ToStore(name));
  return names;
}

BatchChoice TForm3::AskBatch(const BatchBox& box) { return tresoria::AskBatch(box, this); }

void TForm3::WithBatchProgress(bool adding, bool atOnce,
                               const std::function<void(const BatchProgressFn&)>& work) {
  const Working working(working_);
  // The batch box lives until work returns.
  BatchWork progress(adding, atOnce, this);
  work(progress.Callback());
}

void TForm3::ShowSummary(const std::string& caption, const std::string& head,
                         const std::vector<std::string>& lines) {
  QStringList shown;
  for (const std::string& line : lines) shown << FromStore(line);
  tresoria::ShowSummary(FromStore(caption), FromStore(head), shown);
}

bool TForm3::TakeDrop(QEvent* event) {
  const QEvent::Type type = event->type();
  if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop) return false;
  auto* drop = static_cast<QDropEvent*>(event);
  if (!drop->mimeData()->hasUrls()) return false;
  // Accepting on enter and move, as well as on drop, is what lets the drop happen at all.
  drop->acceptProposedAction();
  // Enter and move events end here, so the widget under them never sees them.
  if (type != QEvent::Drop) return true;
  std::vector<std::string> names;
  std::vector<std::string> notLocal;
  for (const QUrl& url : drop->mimeData()->urls()) {
    if (IsLocal(url)) {
      names.push_back(LocalName(url));
    } else {
      notLocal.push_back(ToStore(url.toDisplayString()));
    }
  }
  // The boxes wait until the drop is over: the program the names came from
  // waits for its drop to end.
  QTimer::singleShot(0, this, [this, names = std::move(names), notLocal = std::move(notLocal)] {
    logic_.OfferNames(names, notLocal);
  });
  return true;
}

bool TForm3::ListKey(QKeyEvent* key) {
  switch (key->key()) {
    case Qt::Key_Delete:
      // Delete with a modifier goes to the list as usual.
      if (key->modifiers() != Qt::NoModifier) return false;
      logic_.RemoveSelectedClick();
      return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // A held Enter acts once: its repeats are swallowed without a call.
      if (!key->isAutoRepeat()) logic_.ListEnter();
      return true;
    default:
      return false;
  }
}

bool TForm3::event(QEvent* event) {
  // Back in front: another window may have changed the vault meanwhile.
  // Looked at once the activation is over, as it may bring up a box.
  if (event->type() == QEvent::WindowActivate && !working_) {
    QTimer::singleShot(0, this, [this] {
      // Checked again when the call runs, because work may have begun or the screen may have been
      // hidden since it was queued.
      if (!working_ && isVisible()) logic_.ScreenActivated();
    });
  }
  return QDialog::event(event);
}
