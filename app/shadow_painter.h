#pragma once
// The pictures of the four shadow strips around the frameless main window, painted into images: the
// corner comes from the sprite's 24 x 24 corner image, the straight parts from the alpha profile along
// its last row. Window-free, so the pixels can be checked anywhere.
//
// Strips: 0 top, 1 right, 2 bottom, 3 left. Top and bottom are `size` high and w - 2 x size long (row 0
// of the top strip and the last row of the bottom one are the outer edges); right and left are `size`
// wide and h high (the right strip's last column and the left strip's column 0 are the outer edges).

#include <QColor>
#include <QImage>
#include <QRect>
#include <QVector>

class ShadowPainter {
 public:
  enum Strip { TopStrip = 0, RightStrip = 1, BottomStrip = 2, LeftStrip = 3 };
  static constexpr int kFullSize = 24;
  static constexpr int kShift = 1;
  static const QRect kCornerRect;  // the corner image in the sprite

  // Reads the corner image and derives the profile; false (no shadows) when the sprite lacks the corner
  // or its profile gives no thickness. minLength: the strips' first allocated length.
  bool init(const QImage& sprite, const QColor& color, const QSize& minLength);
  bool valid() const { return size_ > 0; }

  int size() const { return size_; }
  const QVector<int>& alphas() const { return alphas_; }
  // The corner alpha table, metaSize x metaSize.
  int cornerAlpha(int row, int column) const;

  void setColor(const QColor& color);
  QColor color() const { return color_; }

  // Paints the strips for a shadow frame of w x h (the main window grown by size on every side); the
  // frame is at least 2 x (fullSize + shift) wide and 2 x (fullSize + shift) high.
  void paint(int w, int h);
  QSize frameSize() const { return QSize(w_, h_); }
  static QSize minimumFrame();

  // The strip's image as allocated (its length grows by doubling until the frame fits) and the part
  // of it that is shown.
  const QImage& strip(int index) const { return strips_[index]; }
  QSize shownSize(int index) const;
  // Where strip index goes for a shadow frame.
  QRect stripRect(int index, const QRect& frame) const;
  // The shown part of a strip, ready for drawing.
  QImage shownImage(int index) const { return strips_[index].copy(QRect(QPoint(0, 0), shownSize(index))); }

 private:
  void allocate(bool horizontal, int length);
  void put(QImage& image, int x, int y, int alpha);
  void fill(QImage& image, int x, int y, int w, int h);
  void paintCorners(int directions);
  void paintEndCornersHorizontal(int w);
  void paintEndCornersVertical(int h);

  int size_ = 0;
  int metaSize_ = 0;
  QVector<int> alphas_;
  QVector<int> colors_;
  QColor color_ = Qt::black;
  int maxW_ = 0;
  int maxH_ = 0;
  int w_ = 0;
  int h_ = 0;
  QImage strips_[4];
};
