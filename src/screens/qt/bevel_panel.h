#ifndef TRESORIA_SCREENS_QT_BEVEL_PANEL_H_
#define TRESORIA_SCREENS_QT_BEVEL_PANEL_H_

#include <QFrame>

namespace tresoria {

// A panel drawn the classic Windows way: an optional sunken single border
// (two pixels, the client edge) around an outer and an inner one-pixel bevel.
class BevelPanel : public QFrame {
  Q_OBJECT
  Q_PROPERTY(Bevel bevelOuter READ bevelOuter WRITE setBevelOuter)
  Q_PROPERTY(Bevel bevelInner READ bevelInner WRITE setBevelInner)
  Q_PROPERTY(bool singleBorder READ singleBorder WRITE setSingleBorder)

 public:
  enum Bevel { None, Lowered, Raised };
  Q_ENUM(Bevel)

  // Width of the single border; the panel's children are placed inside it.
  static constexpr int kBorderWidth = 2;

  explicit BevelPanel(QWidget* parent = nullptr);

  Bevel bevelOuter() const { return outer_; }
  Bevel bevelInner() const { return inner_; }
  bool singleBorder() const { return single_; }
  void setBevelOuter(Bevel b);
  void setBevelInner(Bevel b);
  void setSingleBorder(bool on);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Bevel outer_ = None;
  Bevel inner_ = None;
  bool single_ = false;
};

}  // namespace tresoria

using tresoria::BevelPanel;

#endif  // TRESORIA_SCREENS_QT_BEVEL_PANEL_H_
