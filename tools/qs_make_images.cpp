// Draws the program's built-in images: the sprite sheet whose corner image gives the window shadow its
// shape, and the tray icon. Run at build time; the images are never kept in the source tree.
//
//   qs_make_images <output folder>   writes sprite.png and tray.png

#include <QColor>
#include <QDir>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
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

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: qs_make_images <output folder>\n");
    return 2;
  }
  const QString folder = QString::fromLocal8Bit(argv[1]);
  QDir().mkpath(folder);
  if (!sprite().save(folder + "/sprite.png", "PNG") || !trayIcon().save(folder + "/tray.png", "PNG")) {
    std::fprintf(stderr, "qs_make_images: cannot write into %s\n", argv[1]);
    return 1;
  }
  return 0;
}
