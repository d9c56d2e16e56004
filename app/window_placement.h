#pragma once
// Where the user left the main window (its normal geometry and whether it filled the screen), kept in
// the user's config folder so the next start opens it there.

#include <QList>
#include <QRect>

struct WindowPlacement {
  QRect normal;           // the window's geometry when not filling the screen
  bool maximised = false;
  bool valid = false;
};

WindowPlacement loadWindowPlacement();
void saveWindowPlacement(const WindowPlacement& placement);

// The kept geometry where it still shows on one of the screens' work areas (a screen may have gone
// since), moved fully inside that area; an invalid rectangle where it shows on none.
QRect placeOnScreens(const QRect& kept, const QList<QRect>& workAreas);
