#pragma once
// How well what is drawn stands out, read back from the pixels: contrast ratios as the web's
// accessibility guidelines count them (4.5 for text, 3 for drawings and large text).

#include <QImage>
#include <QRect>

// The contrast ratio of two colours, from 1 (the same) to 21 (black on white).
double contrastRatio(QRgb a, QRgb b);

// The colour covering most of the area (what lies behind) against the colour that stands out from it
// most (the ink of a text or drawing): their contrast ratio.
double inkContrast(const QImage& image, const QRect& area);
