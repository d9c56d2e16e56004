/*
 * Counts each colour in an area, takes the most common one as the background, and returns the
 * largest contrast ratio between it and any colour present, computed from sRGB relative luminance.
 */
#include "tests/support/ink_contrast.h"

#include <QHash>
#include <algorithm>
#include <cmath>

namespace {

double luminance(QRgb c) {
  auto channel = [](int v) {
    const double s = v / 255.0;
    return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
}

}  // namespace

double contrastRatio(QRgb a, QRgb b) {
  const double la = luminance(a), lb = luminance(b);
  // The 0.05 offsets bound the ratio: white against black is 1.05 / 0.05 = 21.
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

double inkContrast(const QImage& image, const QRect& area) {
  QHash<QRgb, int> counts;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) ++counts[image.pixel(x, y) | 0xff000000u];
  QRgb background = 0;
  int most = -1;
  for (auto it = counts.cbegin(); it != counts.cend(); ++it)
    if (it.value() > most) most = it.value(), background = it.key();
  // Starting at 1 means an area of one colour returns 1.
  double best = 1.0;
  for (auto it = counts.cbegin(); it != counts.cend(); ++it) best = std::max(best, contrastRatio(background, it.key()));
  return best;
}
