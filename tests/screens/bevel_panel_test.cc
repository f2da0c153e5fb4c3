// A panel's edges cover whole pixels at any scale: each one-pixel edge is
// one pixel of the design wide, so two device pixels at a scale of 2.
#include "screens/qt/bevel_panel.h"

#include <QImage>
#include <QPixmap>
#include <QTest>

using tresoria::BevelPanel;

class BevelPanelTest : public QObject {
  Q_OBJECT

  // The panel as drawn on a device of the given pixel ratio.
  static QImage Render(BevelPanel& panel, int ratio) {
    QPixmap pixmap(panel.size() * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::magenta);
    panel.render(&pixmap);
    return pixmap.toImage();
  }

 private slots:
  void edgesCoverWholePixels_data() {
    QTest::addColumn<int>("ratio");
    QTest::newRow("scale 1") << 1;
    QTest::newRow("scale 2") << 2;
  }
  void edgesCoverWholePixels() {
    QFETCH(int, ratio);
    BevelPanel panel;
    panel.resize(20, 10);
    QPalette palette = panel.palette();
    palette.setColor(QPalette::Window, Qt::black);
    panel.setPalette(palette);
    panel.setSingleBorder(true);
    panel.setBevelOuter(BevelPanel::Raised);
    const QImage image = Render(panel, ratio);
    // Outside in, along the top left and the bottom right: the single
    // border's two rings, then the raised bevel.
    const QColor gray(0x80, 0x80, 0x80), white(0xFF, 0xFF, 0xFF), black(0, 0, 0),
        light(0xDF, 0xDF, 0xDF);
    const QList<QColor> topLeft = {gray, black, white};
    const QList<QColor> bottomRight = {white, light, gray};
    const int w = image.width(), h = image.height();
    for (int ring = 0; ring < 3; ++ring) {
      for (int d = 0; d < ratio; ++d) {
        const int in = ring * ratio + d;
        // Halfway along each edge, clear of the corners.
        QCOMPARE(image.pixelColor(w / 2, in), topLeft[ring]);
        QCOMPARE(image.pixelColor(in, h / 2), topLeft[ring]);
        QCOMPARE(image.pixelColor(w / 2, h - 1 - in), bottomRight[ring]);
        QCOMPARE(image.pixelColor(w - 1 - in, h / 2), bottomRight[ring]);
      }
    }
    QCOMPARE(image.pixelColor(w / 2, h / 2), QColor(Qt::black));
  }
};

QTEST_MAIN(BevelPanelTest)
#include "bevel_panel_test.moc"
