// The frameless window's hit test, frame margins, first position and edge drags.

#include <gtest/gtest.h>

#include "app/frameless_geometry.h"

namespace {

using namespace frameless;

TEST(FramelessGeometry, HitTestTellsClientAreaFromEdges) {
  struct Case {
    QPoint point;
    int band;
    bool maximised;
    int area;
  };
  const QSize size(500, 400);
  const Case cases[] = {
      // Without a band the whole window is client area; points beyond it count as its edges.
      {{0, 0}, 0, false, Client},
      {{499, 399}, 0, false, Client},
      {{250, 200}, 0, false, Client},
      {{250, -1}, 0, false, Top},
      {{-1, -1}, 0, false, TopLeft},
      {{500, -1}, 0, false, TopRight},
      {{250, 400}, 0, false, Bottom},
      {{-1, 400}, 0, false, BottomLeft},
      {{500, 400}, 0, false, BottomRight},
      {{-1, 200}, 0, false, Left},
      {{500, 200}, 0, false, Right},
      // A 4-pixel band: its boundary rows and columns side by side.
      {{3, 3}, 4, false, TopLeft},
      {{4, 3}, 4, false, Top},
      {{495, 3}, 4, false, Top},
      {{496, 3}, 4, false, TopRight},
      {{3, 4}, 4, false, Left},
      {{4, 4}, 4, false, Client},
      {{496, 200}, 4, false, Right},
      {{250, 395}, 4, false, Client},
      {{250, 396}, 4, false, Bottom},
      {{3, 396}, 4, false, BottomLeft},
      {{496, 396}, 4, false, BottomRight},
      // Maximised: no edges at all.
      {{0, 0}, 4, true, Client},
      {{499, 399}, 4, true, Client},
      {{500, 10}, 4, true, None},
      {{10, -1}, 0, true, None},
  };
  for (const Case& c : cases)
    EXPECT_EQ(hitTest(c.point, size, c.maximised, c.band), c.area)
        << c.point.x() << "," << c.point.y() << " band " << c.band << (c.maximised ? " maximised" : "");
}

TEST(FramelessGeometry, AreasResizeTheirEdges) {
  struct Case {
    int area;
    Qt::Edges edges;
  };
  const Case cases[] = {
      {None, {}},
      {Client, {}},
      {Caption, {}},
      {Top, Qt::TopEdge},
      {TopRight, Qt::TopEdge | Qt::RightEdge},
      {Right, Qt::RightEdge},
      {BottomRight, Qt::BottomEdge | Qt::RightEdge},
      {Bottom, Qt::BottomEdge},
      {BottomLeft, Qt::BottomEdge | Qt::LeftEdge},
      {Left, Qt::LeftEdge},
      {TopLeft, Qt::TopEdge | Qt::LeftEdge},
      {2, {}},
      {99, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(areaEdges(c.area), c.edges) << c.area;
}

TEST(FramelessGeometry, MarginsCancelTheFrameAndTheMaximisedOverhang) {
  struct Case {
    QRect client, framed;
    bool maximised;
    QRect window, workArea;
    QMargins margins;
    QPoint offset;
  };
  const Case cases[] = {
      // No frame (as on X11): nothing to cancel.
      {{0, 0, 500, 400}, {0, 0, 500, 400}, false, {}, {}, {0, 0, 0, 0}, {0, 0}},
      // An 8-pixel frame with a 31-pixel caption.
      {{0, 0, 500, 400}, {-8, -31, 516, 439}, false, {}, {}, {-8, -31, -8, -8}, {0, 0}},
      // Maximised past the work area by the frame: the overhang is cancelled too.
      {{0, 0, 1616, 976}, {-8, -31, 1632, 1015}, true, {-8, -8, 1616, 976}, {0, 0, 1600, 960},
       {0, -23, 0, 0}, {-8, -8}},
      // Maximised with no monitor found: measured against the window itself.
      {{0, 0, 500, 400}, {0, 0, 500, 400}, true, {10, 20, 500, 400}, {}, {0, 0, 0, 0}, {0, 0}},
  };
  for (const Case& c : cases) {
    const CustomMargins m = customMargins(c.client, c.framed, c.maximised, c.window, c.workArea);
    EXPECT_EQ(m.margins, c.margins);
    EXPECT_EQ(m.maximisedOffset, c.offset);
  }
}

TEST(FramelessGeometry, FirstPositionCentresTheMinimumSize) {
  struct Case {
    QSize screen, minimum;
    QPoint position;
  };
  const Case cases[] = {
      {{1600, 1000}, {500, 400}, {550, 300}},
      {{1601, 1001}, {500, 400}, {550, 300}},
      {{400, 300}, {500, 400}, {-50, -50}},
      {{499, 399}, {500, 400}, {0, 0}},  // truncated toward zero
  };
  for (const Case& c : cases) EXPECT_EQ(firstPosition(c.screen, c.minimum), c.position);
}

TEST(FramelessGeometry, EdgeDragsResizeWithinTheLimits) {
  struct Case {
    Qt::Edges edges;
    QPoint delta;
    QRect result;
  };
  const QRect start(100, 100, 600, 450);
  const QSize minimum(500, 400), maximum(800, 600);
  const Case cases[] = {
      {Qt::RightEdge, {50, 30}, {100, 100, 650, 450}},
      {Qt::BottomEdge, {50, 30}, {100, 100, 600, 480}},
      {Qt::RightEdge | Qt::BottomEdge, {50, 30}, {100, 100, 650, 480}},
      {Qt::LeftEdge, {-50, 0}, {50, 100, 650, 450}},
      {Qt::TopEdge | Qt::LeftEdge, {20, 20}, {120, 120, 580, 430}},
      {Qt::TopEdge | Qt::RightEdge, {-20, -20}, {100, 80, 580, 470}},
      // The limits hold; the opposite edge stays put.
      {Qt::RightEdge, {-500, 0}, {100, 100, 500, 450}},
      {Qt::RightEdge, {500, 0}, {100, 100, 800, 450}},
      {Qt::LeftEdge, {500, 0}, {200, 100, 500, 450}},
      {Qt::TopEdge, {0, -500}, {100, -50, 600, 600}},
      {Qt::BottomEdge, {0, -500}, {100, 100, 600, 400}},
      {{}, {70, 70}, start},
  };
  for (const Case& c : cases)
    EXPECT_EQ(resizedGeometry(start, c.edges, c.delta, minimum, maximum), c.result)
        << int(c.edges) << " " << c.delta.x() << "," << c.delta.y();
}

}  // namespace
