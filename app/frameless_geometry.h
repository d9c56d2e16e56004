#pragma once
// The geometry of the frameless main window, free of any window: the hit test that tells client area
// from the resize edges, the margins that cancel a system frame, the first position, and the resized
// rectangle of a drag on an edge.

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <Qt>

namespace frameless {

// Hit-test areas, as the native window filter reports them (codes 2 to 4 are not produced).
enum Area {
  None = 0,
  Client = 1,
  Caption = 3,
  Top = 5,
  TopRight = 6,
  Right = 7,
  BottomRight = 8,
  Bottom = 9,
  BottomLeft = 10,
  Left = 11,
  TopLeft = 12,
};

// point in window coordinates; band: the resize border's width (0: the whole window is client area).
int hitTest(const QPoint& point, const QSize& size, bool maximised, int band = 0);

// The edges an area resizes (none for client, caption and none).
Qt::Edges areaEdges(int area);

struct CustomMargins {
  QMargins margins;        // zero or negative: they cancel the frame
  QPoint maximisedOffset;  // window top-left minus work area top-left; 0 unless maximised
};
// client: the client rectangle; framed: the same grown by the frame the window's style would have;
// window and workArea are read only when maximised (an empty work area means none was found).
CustomMargins customMargins(const QRect& client, const QRect& framed, bool maximised, const QRect& window,
                            const QRect& workArea);

// The first position: centred by the minimum size, not the window's own (divisions truncate to zero).
QPoint firstPosition(const QSize& screen, const QSize& minimum);

// The window's rectangle after a drag of delta on the given edges, kept within the size limits; the
// opposite edges stay where they were.
QRect resizedGeometry(const QRect& start, Qt::Edges edges, const QPoint& delta, const QSize& minimum,
                      const QSize& maximum);

}  // namespace frameless
