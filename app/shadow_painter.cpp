/*
 * Builds four shadow strips around a window (top, bottom, right, left) from one corner image cut
 * out of a sprite. init turns the corner into a square alpha table (colors_) and reads a
 * one-dimensional profile (alphas_) from its last row; the profile's length fixes the strip
 * thickness size_. The strips are allocated at a capacity (maxW_, maxH_) that doubles as needed.
 * Near corners are drawn once per allocation, while paint redraws the straight middle and the far
 * corner only when that dimension changes, remembering w_ and h_. stripRect and shownSize give
 * each strip's place and visible part.
 */
#include "app/shadow_painter.h"

#include <algorithm>

const QRect ShadowPainter::kCornerRect(261, 57, ShadowPainter::kFullSize, ShadowPainter::kFullSize);

namespace {
constexpr int F = ShadowPainter::kFullSize;
constexpr int H = ShadowPainter::kShift;
}  // namespace

QSize ShadowPainter::minimumFrame() { return QSize(2 * (F + H), 2 * F + 2 * H); }

bool ShadowPainter::init(const QImage& sprite, const QColor& color, const QSize& minLength) {
  // Everything is reset first, so a refused sprite leaves size_ at 0 and both tables empty.
  size_ = 0;
  alphas_.clear();
  colors_.clear();
  if (!sprite.rect().contains(kCornerRect)) return false;
  // The corner image's blue channel is the shadow's transparency.
  const QImage corner = sprite.copy(kCornerRect).convertToFormat(QImage::Format_ARGB32_Premultiplied);
  metaSize_ = F + 2 * H;
  colors_.resize(metaSize_ * metaSize_);
  for (int row = 0; row < metaSize_; ++row) {
    for (int column = 0; column < metaSize_; ++column) {
      int value = 1;
      // The first 2*H rows and columns stay at 1, the faintest alpha, and the image fills the
      // rest, shifted by 2*H.
      if (row >= 2 * H && column >= 2 * H) {
        const quint32 p = corner.pixel(column - 2 * H, row - 2 * H);
        // XOR with 0x00FFFFFF flips the colour bits and the shifts keep only the low byte, giving
        // 255 minus the blue value, raised to at least 1. For example, blue 200 gives 55 and blue
        // 255 gives 1.
        value = std::max(1, int(((p ^ 0x00FFFFFFu) << 24) >> 24));
      }
      colors_[row * metaSize_ + column] = value;
    }
  }
  // The profile is the table's last row read left to right for as long as it does not fall. For
  // example, 1, 1, 5, 9, 7 gives a profile of four values.
  for (int column = 0; column < metaSize_; ++column) {
    const int value = colors_[(metaSize_ - 1) * metaSize_ + column];
    if (!alphas_.isEmpty() && value < alphas_.last()) break;
    alphas_.append(value);
  }
  // A profile that gives no thickness means no shadows.
  const int size = alphas_.size() - 2 * H;
  if (size <= 0) return false;
  size_ = size;
  color_ = color;
  // The capacity starts at no less than 500 by 400, even for smaller minimums.
  maxW_ = std::max(500, minLength.width());
  maxH_ = std::max(400, minLength.height());
  allocate(true, maxW_);
  allocate(false, maxH_);
  // Zero sizes mark the strips as unpainted, so the next paint draws every part.
  w_ = h_ = 0;
  return true;
}

int ShadowPainter::cornerAlpha(int row, int column) const {
  // A position outside the table reads as fully transparent.
  if (row < 0 || column < 0 || row >= metaSize_ || column >= metaSize_) return 0;
  return colors_[row * metaSize_ + column];
}

void ShadowPainter::allocate(bool horizontal, int length) {
  const int indices[2] = {horizontal ? TopStrip : RightStrip, horizontal ? BottomStrip : LeftStrip};
  for (int index : indices) {
    strips_[index] = horizontal ? QImage(length, size_, QImage::Format_ARGB32_Premultiplied)
                                : QImage(size_, length, QImage::Format_ARGB32_Premultiplied);
    strips_[index].fill(Qt::transparent);
    fill(strips_[index], 0, 0, strips_[index].width(), strips_[index].height());
  }
}

void ShadowPainter::setColor(const QColor& color) {
  color_ = color;
  if (!valid()) return;
  // The strips are rebuilt because put bakes the colour into each pixel, and the last frame is
  // painted again if there was one.
  const int w = w_, h = h_;
  allocate(true, maxW_);
  allocate(false, maxH_);
  w_ = h_ = 0;
  if (w > 0 && h > 0) paint(w, h);
}

// Every pixel written replaces what was there; nothing is written outside the image.
void ShadowPainter::put(QImage& image, int x, int y, int alpha) {
  if (x < 0 || y < 0 || x >= image.width() || y >= image.height()) return;
  image.setPixel(x, y, qPremultiply(qRgba(color_.red(), color_.green(), color_.blue(), alpha)));
}

void ShadowPainter::fill(QImage& image, int x, int y, int w, int h) {
  // Fills use the profile's first, faintest value; value(0) gives 0 for an empty profile.
  const int alpha = alphas_.value(0);
  for (int row = std::max(0, y); row < std::min(image.height(), y + h); ++row)
    for (int column = std::max(0, x); column < std::min(image.width(), x + w); ++column) put(image, column, row, alpha);
}

void ShadowPainter::paintCorners(int directions) {
  const int S = size_;
  auto T = [this](int row, int column) { return cornerAlpha(row, column); };
  QImage& top = strips_[TopStrip];
  QImage& bottom = strips_[BottomStrip];
  QImage& right = strips_[RightStrip];
  QImage& left = strips_[LeftStrip];
  // Bit 1 draws the near ends of the top and bottom strips, and bit 2 the tops of the side strips.
  // The bottom strip mirrors the top strip's rows, and the left strip mirrors the right strip's
  // columns.
  if (directions & 1) {
    fill(top, 0, 0, F + H - S, 2 * H);
    for (int i = 2 * H; i < S; ++i)
      for (int j = 0; j < F + H - S; ++j) {
        put(top, j, i, T(i, j + S + H));
        put(bottom, j, S + 2 * H - i - 1, T(i, j + S + H));
      }
    // The bottom strip's outer 2*H rows come from table rows S to S+2*H-1, which the top strip
    // never samples; the top strip fills those rows flat instead.
    for (int k = S; k < S + 2 * H; ++k)
      for (int j = 0; j < F + H - S; ++j) put(bottom, j, S + 2 * H - k - 1, T(k, j + S + H));
  }
  if (directions & 2) {
    fill(right, 0, 0, S, 2 * H);
    fill(left, 0, 0, S, 2 * H);
    fill(right, S - H, 2 * H, H, F);
    fill(left, 0, 2 * H, H, F);
    for (int m = 2 * H; m < F + 2 * H; ++m)
      for (int n = H; n < S; ++n) {
        put(right, S - n - 1, m, T(m, n + H));
        put(left, n, m, T(m, n + H));
      }
  }
}

void ShadowPainter::paintEndCornersHorizontal(int w) {
  const int S = size_;
  QImage& top = strips_[TopStrip];
  QImage& bottom = strips_[BottomStrip];
  fill(top, w - H - S - F, 0, F + H - S, 2 * H);
  for (int j = 0; j < F + H - S; ++j) {
    for (int i = 2 * H; i < S; ++i) {
      // This is the same corner as the first part of paintCorners, mirrored about the far end of
      // the strip at w - 2*S.
      put(top, w - 2 * S - j - 1, i, cornerAlpha(i, j + S + H));
      put(bottom, w - 2 * S - j - 1, S + 2 * H - i - 1, cornerAlpha(i, j + S + H));
    }
    for (int k = S; k < S + 2 * H; ++k) put(bottom, w - 2 * S - j - 1, S + 2 * H - k - 1, cornerAlpha(k, j + S + H));
  }
}

void ShadowPainter::paintEndCornersVertical(int h) {
  const int S = size_;
  QImage& right = strips_[RightStrip];
  QImage& left = strips_[LeftStrip];
  fill(right, S - H, h - F, H, F);
  fill(left, 0, h - F, H, F);
  for (int i = 0; i < F; ++i)
    for (int j = H; j < S; ++j) {
      put(right, S - j - 1, h - i - 1, cornerAlpha(i + 2 * H, j + H));
      put(left, j, h - i - 1, cornerAlpha(i + 2 * H, j + H));
    }
}

void ShadowPainter::paint(int w, int h) {
  if (!valid()) return;
  const QSize minimum = minimumFrame();
  // A frame smaller than the minimum is drawn at the minimum size.
  w = std::max(w, minimum.width());
  h = std::max(h, minimum.height());
  const int S = size_;
  QImage& top = strips_[TopStrip];
  QImage& bottom = strips_[BottomStrip];
  QImage& right = strips_[RightStrip];
  QImage& left = strips_[LeftStrip];

  if (w != w_) {
    // The strips grow until the frame fits: doubling once may not be enough for a wide jump.
    if (w > maxW_) {
      while (w > maxW_) maxW_ *= 2;
      allocate(true, maxW_);
      // A fresh allocation holds only the flat fill, so the near corners must be drawn again.
      paintCorners(1);
    } else if (w_ == 0) {
      paintCorners(1);
    }
    // The straight part between the corners is redrawn whole: the old end corners lie inside it.
    const int from = F + H - S;
    const int to = w - S - F - H;
    // The flat fill runs to the end of the capacity, wiping the old far corner and anything past
    // the new width.
    fill(top, from, 0, maxW_ - from, 2 * H);
    for (int l = 2 * H; l < S; ++l)
      for (int x = from; x < to; ++x) {
        // Each row takes the profile value for its depth: row l in the top strip and the mirrored
        // row in the bottom strip.
        put(top, x, l, alphas_[l]);
        put(bottom, x, S + 2 * H - l - 1, alphas_[l]);
      }
    for (int m = S; m < S + 2 * H; ++m)
      for (int x = from; x < to; ++x) put(bottom, x, S + 2 * H - m - 1, alphas_[m]);
    paintEndCornersHorizontal(w);
  }

  if (h != h_) {
    if (h > maxH_) {
      while (h > maxH_) maxH_ *= 2;
      allocate(false, maxH_);
      paintCorners(2);
    } else if (h_ == 0) {
      paintCorners(2);
    }
    const int from = F + 2 * H;
    const int to = h - F;
    // As with the width, the flat fill reaches the end of the capacity, clearing the old bottom
    // corners.
    fill(right, S - H, from, H, maxH_ - from);
    fill(left, 0, from, H, maxH_ - from);
    for (int n = 2 * H; n < S + H; ++n)
      for (int y = from; y < to; ++y) {
        put(right, S + H - n - 1, y, alphas_[n]);
        put(left, n - H, y, alphas_[n]);
      }
    paintEndCornersVertical(h);
  }
  w_ = w;
  h_ = h;
}

QSize ShadowPainter::shownSize(int index) const {
  // Top and bottom show w_ minus the two corner squares, never below 0. For example, w_ 600 and
  // size_ 10 give 580.
  if (index == TopStrip || index == BottomStrip) return QSize(std::max(0, w_ - 2 * size_), size_);
  return QSize(size_, h_);
}

QRect ShadowPainter::stripRect(int index, const QRect& frame) const {
  const int S = size_;
  const int x = frame.x(), y = frame.y(), w = frame.width(), h = frame.height();
  switch (index) {
    // The side strips span the whole frame height and the top and bottom strips sit between them.
    // For example, frame (0,0,600,400) with S 10 gives top (10,0,580,10) and right (590,0,10,400).
    case TopStrip: return QRect(x + S, y, w - 2 * S, S);
    case BottomStrip: return QRect(x + S, y + h - S, w - 2 * S, S);
    case RightStrip: return QRect(x + w - S, y, S, h);
    default: return QRect(x, y, S, h);
  }
}
