#include "screens/qt/design.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>
#include <QStyleFactory>
#include <QStyledItemDelegate>
#include <QTextEdit>
#include <map>

#include "screens/qt/bevel_panel.h"
#include "screens/qt/context_menu.h"
#include "screens/qt/masked_memo.h"
#include "screens/qt/secret_box.h"

namespace tresoria {
namespace {

// Masked boxes show one asterisk per character, not the style's bullet.
class AsteriskStyle : public QProxyStyle {
 public:
  using QProxyStyle::QProxyStyle;
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* ret) const override {
    if (hint == SH_LineEdit_PasswordCharacter) return '*';
    return QProxyStyle::styleHint(hint, option, widget, ret);
  }
};

// Enter presses the focused button (Qt leaves that to default buttons, and
// there are none); Esc does nothing, so a dialog does not close on it; a
// screen is centred each time it is shown.
class FormBehaviour : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress) {
      auto* key = static_cast<QKeyEvent*>(event);
      if (key->key() == Qt::Key_Escape) return true;
      auto* button = qobject_cast<QPushButton*>(watched);
      if (button && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
        if (!key->isAutoRepeat()) button->click();
        return true;
      }
    } else if (event->type() == QEvent::Show && watched->isWidgetType()) {
      auto* w = static_cast<QWidget*>(watched);
      if (w->isWindow()) CenterOnScreen(w);
    }
    return false;
  }

 private:
  static void CenterOnScreen(QWidget* w) {
    const QRect area = w->screen()->availableGeometry();
    const QRect frame = w->frameGeometry();
    w->move(area.center() - QPoint(frame.width() / 2, frame.height() / 2) +
            (w->geometry().topLeft() - frame.topLeft()));
  }
};

FormBehaviour* Behaviour() {
  static FormBehaviour* behaviour = new FormBehaviour(qApp);
  return behaviour;
}

void SetRoleColor(QWidget* w, QPalette::ColorRole role, const QColor& c) {
  QPalette p = w->palette();
  p.setColor(role, c);
  w->setPalette(p);
}

bool IsEditor(QWidget* w) {
  return qobject_cast<QTextEdit*>(w) || qobject_cast<QLineEdit*>(w) ||
         qobject_cast<QListView*>(w) || qobject_cast<SecretBox*>(w);
}

void ApplyFontAndColours(QWidget* w) {
  const QVariant height = w->property("fontHeight");
  if (height.isValid()) {
    QFont f = w->font();
    f.setPixelSize(-height.toInt());
    w->setFont(f);
  }
  const QVariant fontColor = w->property("fontColor");
  if (fontColor.isValid()) {
    const QColor c = fontColor.value<QColor>();
    SetRoleColor(w, IsEditor(w) ? QPalette::Text : QPalette::WindowText, c);
  }
  const QVariant color = w->property("color");
  if (color.isValid()) {
    const QColor c = color.value<QColor>();
    if (IsEditor(w)) {
      SetRoleColor(w, QPalette::Base, c);
    } else {
      SetRoleColor(w, QPalette::Window, c);
      w->setAutoFillBackground(true);
    }
  }
}

// Every item of a list box is the design's item height tall. Uniform sizes
// spare the view measuring each of a long list's items.
class ItemHeightDelegate : public QStyledItemDelegate {
 public:
  ItemHeightDelegate(int height, QObject* parent) : QStyledItemDelegate(parent), height_(height) {}
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    return QSize(QStyledItemDelegate::sizeHint(option, index).width(), height_);
  }

 private:
  int height_;
};

void ApplyItemHeight(QListView* list) {
  const QVariant height = list->property("itemHeight");
  if (!height.isValid()) return;
  list->setUniformItemSizes(true);
  list->setItemDelegate(new ItemHeightDelegate(height.toInt(), list));
}

void ApplyMemo(QTextEdit* memo) {
  memo->document()->setDocumentMargin(1);
  const QString align = memo->property("textAlign").toString();
  QTextOption option = memo->document()->defaultTextOption();
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  if (align == "right") option.setAlignment(Qt::AlignRight);
  if (align == "center") option.setAlignment(Qt::AlignHCenter);
  memo->document()->setDefaultTextOption(option);
  // The design text was laid out before the option was set.
  memo->setPlainText(memo->toPlainText());
}

// Children of a panel with a single border sit inside that border, as in a
// window's client area.
void PlaceInsideBorder(BevelPanel* panel) {
  if (!panel->singleBorder()) return;
  for (QWidget* child : panel->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    child->move(child->pos() + QPoint(BevelPanel::kBorderWidth, BevelPanel::kBorderWidth));
  }
}

// Labels take the size of their text from their left top corner; a label
// with keepBeside keeps its design distance from the other label's right end.
void SizeLabels(QWidget* form) {
  const QList<QLabel*> labels = form->findChildren<QLabel*>();
  std::map<QLabel*, int> gaps;
  for (QLabel* label : labels) {
    const QString beside = label->property("keepBeside").toString();
    if (beside.isEmpty()) continue;
    if (auto* other = label->parentWidget()->findChild<QLabel*>(beside)) {
      gaps[label] = label->x() - (other->x() + other->width());
    }
  }
  for (QLabel* label : labels) {
    label->setAutoFillBackground(true);
    label->adjustSize();
  }
  for (auto [label, gap] : gaps) {
    auto* other =
        label->parentWidget()->findChild<QLabel*>(label->property("keepBeside").toString());
    label->move(other->x() + other->width() + gap, label->y());
  }
}

}  // namespace

void InstallScreenLook() {
  InstallMenuAccessibility();
  InstallMaskedMemoAccessibility();
  QFont::insertSubstitution("MS Sans Serif", "Liberation Sans");
  QFont::insertSubstitution("Arial", "Liberation Sans");
  QFont::insertSubstitution("Impact", "Liberation Sans Narrow");
  if (QApplication::style()->name().compare("windows", Qt::CaseInsensitive) != 0) {
    if (QStyle* style = QStyleFactory::create("Windows")) QApplication::setStyle(style);
  }
  // The classic face colour and bevel shades: the designs put white text on
  // the face colour, which the toolkit's near-white default would swallow.
  QPalette palette = QApplication::palette();
  for (QPalette::ColorRole role : {QPalette::Window, QPalette::Button}) {
    palette.setColor(role, QColor(0xC0, 0xC0, 0xC0));
  }
  palette.setColor(QPalette::Light, QColor(0xFF, 0xFF, 0xFF));
  palette.setColor(QPalette::Midlight, QColor(0xDF, 0xDF, 0xDF));
  palette.setColor(QPalette::Dark, QColor(0x80, 0x80, 0x80));
  palette.setColor(QPalette::Shadow, QColor(0x00, 0x00, 0x00));
  QApplication::setPalette(palette);
}

void ApplyDesign(QWidget* form) {
  QList<QWidget*> widgets{form};
  widgets += form->findChildren<QWidget*>();
  for (QWidget* w : widgets) ApplyFontAndColours(w);
  for (QWidget* w : widgets) {
    if (auto* panel = qobject_cast<BevelPanel*>(w)) PlaceInsideBorder(panel);
    if (auto* memo = qobject_cast<QTextEdit*>(w)) ApplyMemo(memo);
    if (auto* list = qobject_cast<QListView*>(w)) ApplyItemHeight(list);
    if (auto* edit = qobject_cast<QLineEdit*>(w); edit && edit->echoMode() == QLineEdit::Password) {
      static AsteriskStyle* asterisk = new AsteriskStyle(QStyleFactory::create("Windows"));
      edit->setStyle(asterisk);
    }
    if (auto* button = qobject_cast<QPushButton*>(w)) {
      button->setAutoDefault(false);
      button->setDefault(false);
      button->installEventFilter(Behaviour());
    }
  }
  SizeLabels(form);

  form->installEventFilter(Behaviour());
  const Qt::WindowFlags base = form->inherits("QDialog") ? Qt::Dialog : Qt::Window;
  form->setWindowFlags(base | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                       Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                       Qt::WindowCloseButtonHint);
  form->setFixedSize(form->size());
}

}  // namespace tresoria
