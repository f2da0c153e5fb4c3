/*
 * Shows the vault's files as a read-only two-column tree of name and state, plus a line telling
 * whether sealing is on. The constructor sets up the columns once, and ShowFiles rebuilds the rows
 * on each call before running the dialog modally.
 */
#include "screens/qt/tform8.h"

#include <QHeaderView>
#include <QTreeWidgetItem>

#include "screens/inside_screen.h"
#include "screens/qt/design.h"
#include "screens/qt/text.h"
#include "ui_tform8.h"

using namespace tresoria;

TForm8* Form8 = nullptr;

TForm8::TForm8(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::TForm8>()) {
  ui->setupUi(this);
  ApplyDesign(this);
  QTreeWidget* list = ui->FileStates;
  list->setColumnCount(2);
  list->setHeaderLabels({"Name", "State"});
  list->setRootIsDecorated(false);
  list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  list->header()->setStretchLastSection(false);
  // The name column takes the spare width, while the state column is sized to its contents.
  list->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  list->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
  connect(ui->Button1, &QPushButton::clicked, this, &QDialog::close);
}

TForm8::~TForm8() = default;

void TForm8::ShowFiles(const VaultFiles& files) {
  QTreeWidget* list = ui->FileStates;
  // Old rows are dropped first so that reopening the screen does not repeat them; the new items
  // are gathered and then added in one call.
  list->clear();
  QList<QTreeWidgetItem*> items;
  items.reserve(static_cast<qsizetype>(files.rows.size()));
  for (const VaultFileRow& row : files.rows) {
    items.push_back(new QTreeWidgetItem({FromStore(row.name), QString::fromUtf8(row.state)}));
  }
  list->addTopLevelItems(items);
  ui->SealingLine->setText(files.sealingOn ? kSealingOnLine : kSealingOffLine);
  ui->SealingLine->adjustSize();
  list->setFocus(Qt::OtherFocusReason);
  exec();
}
