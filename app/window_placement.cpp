/*
 * Keeps the main window's normal geometry and maximised flag in a per-user INI file, and checks a
 * kept geometry against the current screens' work areas before it is used again.
 */
#include "app/window_placement.h"

#include <QSettings>

WindowPlacement loadWindowPlacement() {
  QSettings s(QSettings::IniFormat, QSettings::UserScope, "QuarvelSkytrel", "window");
  WindowPlacement p;
  p.normal = s.value("normal").toRect();
  p.maximised = s.value("maximised").toBool();
  // A missing key reads as a null rectangle, which is invalid, so a first start reports no
  // placement.
  p.valid = p.normal.isValid();
  return p;
}

void saveWindowPlacement(const WindowPlacement& placement) {
  QSettings s(QSettings::IniFormat, QSettings::UserScope, "QuarvelSkytrel", "window");
  s.setValue("normal", placement.normal);
  s.setValue("maximised", placement.maximised);
}

QRect placeOnScreens(const QRect& kept, const QList<QRect>& workAreas) {
  if (!kept.isValid()) return {};
  for (const QRect& area : workAreas) {
    // At least a quarter of the window must show, so the title bar can be reached.
    const QRect shown = kept.intersected(area);
    if (shown.width() * 4 < kept.width() || shown.height() * 4 < kept.height()) continue;
    QRect placed = kept;
    // Right and bottom are pulled in first and left and top last, so a window larger than the area
    // keeps its top-left corner inside it.
    if (placed.right() > area.right()) placed.moveRight(area.right());
    if (placed.bottom() > area.bottom()) placed.moveBottom(area.bottom());
    if (placed.left() < area.left()) placed.moveLeft(area.left());
    if (placed.top() < area.top()) placed.moveTop(area.top());
    return placed;
  }
  return {};
}
