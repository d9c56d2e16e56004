// The shadow strips' pixels, painted from the built-in sprite and from hand-made corner images.

#include <gtest/gtest.h>

#include <QImage>

#include "app/shadow_painter.h"
#include "resources/resources_init.h"

namespace {

constexpr int F = ShadowPainter::kFullSize;
constexpr int H = ShadowPainter::kShift;

QImage builtInSprite() {
  initResources();
  return QImage(":/image/sprite");
}

int alphaAt(const ShadowPainter& p, int strip, int x, int y) { return qAlpha(p.strip(strip).pixel(x, y)); }

// A sprite whose corner's last row holds the given alphas (then transparent), the rest transparent.
QImage spriteWithLastRow(const QVector<int>& row) {
  QImage image(300, 100, QImage::Format_RGB32);
  image.fill(Qt::white);
  for (int x = 0; x < row.size(); ++x) {
    const int grey = 255 - row[x];
    image.setPixel(ShadowPainter::kCornerRect.x() + x, ShadowPainter::kCornerRect.bottom(), qRgb(grey, grey, grey));
  }
  return image;
}

TEST(ShadowPainter, TheBuiltInSpriteGivesASoftTenPixelShadow) {
  ShadowPainter p;
  ASSERT_TRUE(p.init(builtInSprite(), Qt::black, {500, 400}));
  EXPECT_EQ(p.size(), 10);
  const QVector<int>& a = p.alphas();
  ASSERT_EQ(a.size(), 12);
  // From the outer edge to the window: rising, never falling, darkest next to the window.
  EXPECT_EQ(a[0], 1);
  EXPECT_EQ(a[2], 1);
  for (int i = 1; i < a.size(); ++i) EXPECT_LE(a[i - 1], a[i]) << i;
  EXPECT_GT(a.last(), 60);
  EXPECT_LT(a.last(), 128);
  // The corner is round: its alpha falls off along the diagonal faster than along an edge.
  EXPECT_LT(p.cornerAlpha(2 * H + 5, 2 * H + 5), p.cornerAlpha(F + 2 * H - 1, 2 * H + 5));
}

TEST(ShadowPainter, StraightPartsFollowTheProfileAndCornersTheCornerImage) {
  ShadowPainter p;
  ASSERT_TRUE(p.init(builtInSprite(), QColor(10, 20, 30), {500, 400}));
  const int S = p.size();
  p.paint(600, 400);
  EXPECT_EQ(p.shownSize(ShadowPainter::TopStrip), QSize(600 - 2 * S, S));
  EXPECT_EQ(p.shownSize(ShadowPainter::RightStrip), QSize(S, 400));
  const QVector<int>& a = p.alphas();
  const int middle = 290;
  for (int l = 0; l < S; ++l) {
    // Top: row 0 outside; the first 2 x shift rows carry the outermost alpha.
    EXPECT_EQ(alphaAt(p, ShadowPainter::TopStrip, middle, l), l < 2 * H ? a[0] : a[l]) << l;
    // Left: column 0 outside; right: mirrored, one shift further out.
    EXPECT_EQ(alphaAt(p, ShadowPainter::LeftStrip, l, 200), l < H ? a[0] : a[l + H]) << l;
    EXPECT_EQ(alphaAt(p, ShadowPainter::RightStrip, S - 1 - l, 200), l < H ? a[0] : a[l + H]) << l;
  }
  // Bottom: the last row outside, the shadow shifted down by 2 x shift.
  EXPECT_EQ(alphaAt(p, ShadowPainter::BottomStrip, middle, S - 1), a[2 * H]);
  EXPECT_EQ(alphaAt(p, ShadowPainter::BottomStrip, middle, 0), a[S + 2 * H - 1]);
  // Colour: premultiplied shadow colour.
  const QRgb pixel = p.strip(ShadowPainter::TopStrip).pixel(middle, S - 1);
  EXPECT_EQ(pixel, qPremultiply(qRgba(10, 20, 30, a[S - 1])));
  // Corners: the top strip's first columns come from the corner table, its far end mirrors them.
  const int w = 600;
  for (int j = 0; j < F + H - S; ++j) {
    EXPECT_EQ(alphaAt(p, ShadowPainter::TopStrip, j, S - 1), p.cornerAlpha(S - 1, j + S + H)) << j;
    EXPECT_EQ(alphaAt(p, ShadowPainter::TopStrip, w - 2 * S - j - 1, S - 1), p.cornerAlpha(S - 1, j + S + H)) << j;
  }
  for (int i = 0; i < F; ++i)
    EXPECT_EQ(alphaAt(p, ShadowPainter::LeftStrip, S - 1, 400 - i - 1), p.cornerAlpha(i + 2 * H, S - 1 + H)) << i;

  // Placement around a frame.
  const QRect frame(90, 40, 600, 400);
  EXPECT_EQ(p.stripRect(ShadowPainter::TopStrip, frame), QRect(100, 40, 580, 10));
  EXPECT_EQ(p.stripRect(ShadowPainter::BottomStrip, frame), QRect(100, 430, 580, 10));
  EXPECT_EQ(p.stripRect(ShadowPainter::RightStrip, frame), QRect(680, 40, 10, 400));
  EXPECT_EQ(p.stripRect(ShadowPainter::LeftStrip, frame), QRect(90, 40, 10, 400));
}

// However the frame changed before, a frame of one size shows the same pixels; growth past the strips'
// length grows them until it fits.
TEST(ShadowPainter, StripsMatchAFreshPaintAfterAnySequenceOfSizes) {
  const QSize sequences[][5] = {
      {{600, 400}, {700, 450}, {620, 420}, {900, 800}, {600, 400}},
      {{600, 400}, {5000, 3000}, {4000, 2000}, {800, 500}, {600, 400}},
      {{10, 10}, {1200, 40}, {52, 2000}, {600, 600}, {600, 400}},
  };
  for (const auto& sequence : sequences) {
    ShadowPainter p;
    ASSERT_TRUE(p.init(builtInSprite(), Qt::black, {500, 400}));
    for (const QSize& s : sequence) {
      p.paint(s.width(), s.height());
      ShadowPainter fresh;
      ASSERT_TRUE(fresh.init(builtInSprite(), Qt::black, {500, 400}));
      fresh.paint(s.width(), s.height());
      const QSize frame = p.frameSize();
      EXPECT_GE(frame.width(), ShadowPainter::minimumFrame().width());
      for (int strip = 0; strip < 4; ++strip) {
        EXPECT_LE(p.shownSize(strip).width(), p.strip(strip).width()) << s.width();
        EXPECT_LE(p.shownSize(strip).height(), p.strip(strip).height()) << s.height();
        EXPECT_EQ(p.shownImage(strip), fresh.shownImage(strip)) << strip << " at " << s.width() << "x" << s.height();
      }
    }
  }
  // A new colour repaints what is shown.
  ShadowPainter p;
  ASSERT_TRUE(p.init(builtInSprite(), Qt::black, {500, 400}));
  p.paint(600, 400);
  p.setColor(Qt::red);
  EXPECT_EQ(p.strip(ShadowPainter::TopStrip).pixel(290, 9), qPremultiply(qRgba(255, 0, 0, p.alphas()[9])));
}

TEST(ShadowPainter, ProfilesFromOddSpritesNeverPaintOutsideTheStrips) {
  struct Case {
    const char* name;
    QImage sprite;
    bool valid;
    int size;
  };
  const Case cases[] = {
      {"no sprite", QImage(), false, 0},
      {"sprite without the corner", QImage(200, 50, QImage::Format_RGB32), false, 0},
      // Fully transparent: the profile never falls, the shadow is as thick as the corner allows.
      {"transparent corner", spriteWithLastRow({}), true, F},
      // Falls at once: one pixel thick, thinner than the shift.
      {"falling at once", spriteWithLastRow({200, 100}), true, 1},
      {"rising then falling", spriteWithLastRow({0, 50, 100, 150, 0}), true, 4},
  };
  for (const Case& c : cases) {
    ShadowPainter p;
    EXPECT_EQ(p.init(c.sprite, Qt::black, {500, 400}), c.valid) << c.name;
    EXPECT_EQ(p.size(), c.size) << c.name;
    // Paints (or, without shadows, does nothing) at every size without a fault.
    for (const QSize& s : {QSize(1, 1), QSize(600, 400), QSize(3000, 2500)}) p.paint(s.width(), s.height());
  }
}

}  // namespace
