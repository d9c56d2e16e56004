// Draws the program's built-in images: the sprite sheet whose corner image gives the window shadow its
// shape, the tray icon, and the update dialog's background, buttons and release-notes panel, in the
// pages' colours. Run at build time; the images are never kept in the source tree.
//
//   qs_make_images <output folder>   writes sprite.png, tray.png and the update dialog's images

#include <QColor>
#include <QDir>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QList>
#include <QPair>
#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// The shadow's corner at (261, 57), 24 x 24 pixels, opaque grey: the shadow's alpha is 255 minus the
// blue value. The window's corner sits at (10, 10); the shadow fades out over 10 pixels around it, so
// every row below the corner rises from the outer edge to the window and drops to nothing under it.
QImage sprite() {
  QImage image(288, 96, QImage::Format_RGB32);
  image.fill(Qt::white);
  constexpr int kLeft = 261, kTop = 57, kSize = 24, kCorner = 10;
  constexpr double kReach = 10.0, kPeak = 96.0;
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      int alpha = 0;
      if (x < kCorner || y < kCorner) {
        const double dx = std::max(0, kCorner - x), dy = std::max(0, kCorner - y);
        const double d = std::sqrt(dx * dx + dy * dy);
        if (d < kReach) alpha = int(std::lround(kPeak * (1 - d / kReach) * (1 - d / kReach)));
      }
      const int grey = 255 - alpha;
      image.setPixel(kLeft + x, kTop + y, qRgb(grey, grey, grey));
    }
  }
  return image;
}

// The program's mark: a rounded square in the pages' red-to-amber, with a light key outline.
QImage trayIcon() {
  QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  QLinearGradient gradient(0, 0, 32, 32);
  gradient.setColorAt(0, QColor(0xe0, 0x43, 0x3b));
  gradient.setColorAt(1, QColor(0xf2, 0xa0, 0x3d));
  QPainterPath square;
  square.addRoundedRect(QRectF(1, 1, 30, 30), 7, 7);
  painter.fillPath(square, gradient);
  painter.setPen(QPen(QColor(255, 255, 255, 230), 2.2));
  painter.setBrush(Qt::NoBrush);
  painter.drawRoundedRect(QRectF(8, 9, 16, 14), 3, 3);
  painter.drawLine(QPointF(12, 16), QPointF(20, 16));
  painter.end();
  return image;
}

const QColor kPanel(0x1e, 0x21, 0x27);
const QColor kRaised(0x2c, 0x31, 0x3a);
const QColor kEdge(0x3a, 0x3f, 0x4b);
const QColor kRed(0xe0, 0x43, 0x3b);
const QColor kAmber(0xf2, 0xa0, 0x3d);

QImage blank(int width, int height) {
  QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  return image;
}

// The update dialog's face: a dark rounded panel with the brand's band across its top and its mark.
QImage updateBackground() {
  QImage image = blank(375, 304);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath panel;
  panel.addRoundedRect(QRectF(0.5, 0.5, 374, 303), 8, 8);
  painter.fillPath(panel, kPanel);
  painter.save();
  painter.setClipPath(panel);
  QLinearGradient band(0, 0, 375, 0);
  band.setColorAt(0, kRed);
  band.setColorAt(1, kAmber);
  painter.fillRect(QRectF(0, 0, 375, 44), band);
  painter.restore();
  painter.setPen(QPen(kEdge, 1));
  painter.drawPath(panel);
  painter.drawImage(QPointF(12, 6), trayIcon());
  return image;
}

// The close cross on the dialog's bright band: dark at rest, white on a dark disc under the pointer and
// on a red one while pressed.
QImage closeButton(const QColor& cross, const QColor& disc) {
  QImage image = blank(15, 15);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  if (disc.alpha()) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(disc);
    painter.drawEllipse(QRectF(0, 0, 15, 15));
  }
  painter.setPen(QPen(cross, 1.8, Qt::SolidLine, Qt::RoundCap));
  painter.drawLine(QPointF(4.5, 4.5), QPointF(10.5, 10.5));
  painter.drawLine(QPointF(10.5, 4.5), QPointF(4.5, 10.5));
  return image;
}

// A 94 x 30 button face; the button's own text is drawn over it.
QImage buttonFace(const QColor& top, const QColor& bottom, const QColor& edge) {
  QImage image = blank(94, 30);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  QLinearGradient fill(0, 0, 94, 30);
  fill.setColorAt(0, top);
  fill.setColorAt(1, bottom);
  painter.setPen(QPen(edge, 1));
  painter.setBrush(fill);
  painter.drawRoundedRect(QRectF(0.5, 0.5, 93, 29), 4, 4);
  return image;
}

QImage notesPanel() {
  QImage image = blank(345, 100);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(kEdge, 1));
  painter.setBrush(QColor(0x15, 0x17, 0x1b));
  painter.drawRoundedRect(QRectF(0.5, 0.5, 344, 99), 4, 4);
  return image;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: qs_make_images <output folder>\n");
    return 2;
  }
  const QString folder = QString::fromLocal8Bit(argv[1]);
  QDir().mkpath(folder);
  const QList<QPair<const char*, QImage>> images = {
      {"sprite", sprite()},
      {"tray", trayIcon()},
      {"bg_update", updateBackground()},
      {"close_normal", closeButton(kPanel, Qt::transparent)},
      {"close_hover", closeButton(Qt::white, kPanel)},
      {"close_press", closeButton(Qt::white, kRed.darker(130))},
      {"cancel_n", buttonFace(kRaised, kRaised, kEdge)},
      {"cancel_h", buttonFace(kEdge, kEdge, QColor(0x55, 0x5b, 0x68))},
      {"cancel_p", buttonFace(QColor(0x23, 0x27, 0x2e), QColor(0x23, 0x27, 0x2e), kEdge)},
      {"uninstall_n", buttonFace(kRed, kAmber, kRed)},
      {"uninstall_h", buttonFace(kRed.lighter(112), kAmber.lighter(112), kRed.lighter(112))},
      {"uninstall_p", buttonFace(kRed.darker(125), kAmber.darker(125), kRed.darker(125))},
      {"textEditbackground", notesPanel()},
  };
  for (const auto& image : images) {
    if (!image.second.save(folder + "/" + image.first + ".png", "PNG")) {
      std::fprintf(stderr, "qs_make_images: cannot write into %s\n", argv[1]);
      return 1;
    }
  }
  return 0;
}
