/*
 * Window-free geometry for the frameless window. hitTest sorts a point into a frameless::Area, and
 * areaEdges turns that area into the edges a drag moves. customMargins gives the margins that
 * cancel a system frame and, when maximised, the parts of the window outside the work area.
 * resizedGeometry applies a drag delta within the size limits.
 */
#include "app/frameless_geometry.h"

#include <algorithm>

namespace frameless {

int hitTest(const QPoint& p, const QSize& size, bool maximised, int b) {
  const int w = size.width();
  const int h = size.height();
  const bool inside = p.x() >= 0 && p.y() >= 0 && p.x() < w && p.y() < h;
  // A maximised window has no resize border: every point inside it is client area.
  if (maximised) return inside ? Client : None;
  // Corners are tested inside the top and bottom bands. A point just outside the window can still
  // get an edge area: with b=4, y=-5 in mid-width gives Top.
  if (p.y() < b) {
    if (p.x() < b) return TopLeft;
    // x > w-b-1 means x >= w-b: with w=800 and b=4, columns 796 to 799 form the right band.
    if (p.x() > w - b - 1) return TopRight;
    return Top;
  }
  if (p.y() > h - b - 1) {
    if (p.x() < b) return BottomLeft;
    if (p.x() > w - b - 1) return BottomRight;
    return Bottom;
  }
  if (p.x() < b) return Left;
  if (p.x() > w - b - 1) return Right;
  return inside ? Client : None;
}

Qt::Edges areaEdges(int area) {
  switch (area) {
    case Top: return Qt::TopEdge;
    case TopRight: return Qt::TopEdge | Qt::RightEdge;
    case Right: return Qt::RightEdge;
    case BottomRight: return Qt::BottomEdge | Qt::RightEdge;
    case Bottom: return Qt::BottomEdge;
    case BottomLeft: return Qt::BottomEdge | Qt::LeftEdge;
    case Left: return Qt::LeftEdge;
    case TopLeft: return Qt::TopEdge | Qt::LeftEdge;
    // Client, Caption, None and unknown codes resize nothing.
    default: return {};
  }
}

CustomMargins customMargins(const QRect& c, const QRect& r, bool maximised, const QRect& window,
                            const QRect& workArea) {
  // Rectangles as left, top, right (exclusive), bottom (exclusive).
  auto right = [](const QRect& q) { return q.x() + q.width(); };
  auto bottom = [](const QRect& q) { return q.y() + q.height(); };
  CustomMargins out;
  // Margins are client minus framed: a frame reaching 8 px left of the client gives left = -8.
  int left = r.x() - c.x();
  int top = r.y() - c.y();
  int rightMargin = right(c) - right(r);
  int bottomMargin = bottom(c) - bottom(r);
  if (maximised) {
    // When maximised, the window parts beyond the work area are added back. With the window at
    // x=-8 and the work area at 0, left gains 8 and ends at 0, and the offset is -8.
    const QRect m = workArea.isEmpty() ? window : workArea;
    out.maximisedOffset = QPoint(window.x() - m.x(), window.y() - m.y());
    left += m.x() - window.x();
    top += m.y() - window.y();
    rightMargin += right(window) - right(m);
    bottomMargin += bottom(window) - bottom(m);
  }
  out.margins = QMargins(left, top, rightMargin, bottomMargin);
  return out;
}

QPoint firstPosition(const QSize& screen, const QSize& minimum) {
  // Integer halves; with screen width 1920 and minimum 1000, x is 460, and it is negative when the
  // minimum exceeds the screen.
  return QPoint((screen.width() - minimum.width()) / 2, (screen.height() - minimum.height()) / 2);
}

QRect resizedGeometry(const QRect& start, Qt::Edges edges, const QPoint& delta, const QSize& minimum,
                      const QSize& maximum) {
  int left = start.x();
  int top = start.y();
  int right = start.x() + start.width();
  int bottom = start.y() + start.height();
  // A negative minimum becomes 0, and a maximum below the minimum is raised to it.
  const int minW = std::max(0, minimum.width()), maxW = std::max(minW, maximum.width());
  const int minH = std::max(0, minimum.height()), maxH = std::max(minH, maximum.height());
  // The moved edge is clamped so the width stays within the limits: with right=1000 and minW=400,
  // left cannot pass 600.
  if (edges & Qt::LeftEdge) left = std::clamp(left + delta.x(), right - maxW, right - minW);
  if (edges & Qt::RightEdge) right = std::clamp(right + delta.x(), left + minW, left + maxW);
  if (edges & Qt::TopEdge) top = std::clamp(top + delta.y(), bottom - maxH, bottom - minH);
  if (edges & Qt::BottomEdge) bottom = std::clamp(bottom + delta.y(), top + minH, top + maxH);
  return QRect(left, top, right - left, bottom - top);
}

}  // namespace frameless
