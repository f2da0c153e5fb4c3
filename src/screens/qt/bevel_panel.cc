#include "screens/qt/bevel_panel.h"

#include <QPainter>

namespace tresoria {
namespace {

const QColor kShadow(0x80, 0x80, 0x80);
const QColor kHighlight(0xFF, 0xFF, 0xFF);
const QColor kDarkShadow(0x00, 0x00, 0x00);
const QColor kLight(0xDF, 0xDF, 0xDF);

// One pixel: `topLeft` along the top and left edges, `bottomRight` along the
// bottom and right ones. Filled rectangles rather than lines: a one-pixel pen
// is centred on the pixel's corner, so at a scale factor of 2 it would paint
// half outside the edge and leave the other half bare.
void DrawEdge(QPainter& p, const QRect& r, const QColor& topLeft, const QColor& bottomRight) {
  p.fillRect(QRect(r.left(), r.top(), r.width() - 1, 1), topLeft);
  p.fillRect(QRect(r.left(), r.top(), 1, r.height() - 1), topLeft);
  p.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), bottomRight);
  p.fillRect(QRect(r.right(), r.top(), 1, r.height()), bottomRight);
}

void DrawBevel(QPainter& p, const QRect& r, BevelPanel::Bevel bevel) {
  if (bevel == BevelPanel::Lowered) DrawEdge(p, r, kShadow, kHighlight);
  if (bevel == BevelPanel::Raised) DrawEdge(p, r, kHighlight, kShadow);
}

}  // namespace

BevelPanel::BevelPanel(QWidget* parent) : QFrame(parent) {
  setFrameShape(QFrame::NoFrame);
  setAutoFillBackground(true);
}

void BevelPanel::setBevelOuter(Bevel b) {
  outer_ = b;
  update();
}

void BevelPanel::setBevelInner(Bevel b) {
  inner_ = b;
  update();
}

void BevelPanel::setSingleBorder(bool on) {
  single_ = on;
  update();
}

void BevelPanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  QRect r = rect();
  if (single_) {
    DrawEdge(p, r, kShadow, kHighlight);
    r.adjust(1, 1, -1, -1);
    DrawEdge(p, r, kDarkShadow, kLight);
    r.adjust(1, 1, -1, -1);
  }
  if (outer_ != None) {
    DrawBevel(p, r, outer_);
    r.adjust(1, 1, -1, -1);
  }
  DrawBevel(p, r, inner_);
}

}  // namespace tresoria
