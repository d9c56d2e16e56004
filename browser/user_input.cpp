/*
 * Records when the user last pressed a mouse button, key or touch, through an event filter on the
 * whole application, and lets take spend each such input once. For example, with input at 1000 ms,
 * a take at 4000 ms succeeds and a second take fails. A take at 7000 ms would fail anyway.
 */
#include "browser/user_input.h"

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>

UserInputWatch& UserInputWatch::instance() {
  static UserInputWatch watch;
  return watch;
}

void UserInputWatch::install() {
  if (installed_ || !QCoreApplication::instance()) return;
  installed_ = true;
  clock_.start();
  QCoreApplication::instance()->installEventFilter(this);
}

bool UserInputWatch::take() {
  if (!unused_ || !clock_.isValid() || clock_.elapsed() - lastInput_ > kLifespanMs) return false;
  unused_ = false;
  return true;
}

bool UserInputWatch::eventFilter(QObject* watched, QEvent* event) {
  // Only what the window system delivered counts: an event a program posts is not spontaneous.
  if (event->spontaneous()) {
    const QEvent::Type type = event->type();
    const bool escape = type == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape;
    if ((type == QEvent::MouseButtonPress || type == QEvent::KeyPress || type == QEvent::TouchBegin) && !escape) {
      lastInput_ = clock_.elapsed();
      unused_ = true;
    }
  }
  // Returning the base result leaves every event delivered as before.
  return QObject::eventFilter(watched, event);
}
