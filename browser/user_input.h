#pragma once
// The user's own input to the program's windows (a mouse button or key pressed, as the window system
// delivered it; never an event a program or page made): what lets a page hand an address to the
// desktop's browser. Each input lets one such request through, for a few seconds after it.

#include <QElapsedTimer>
#include <QObject>

class UserInputWatch : public QObject {
 public:
  // How long after the input a page's request still counts as made on it.
  static constexpr int kLifespanMs = 5000;

  static UserInputWatch& instance();
  // Starts watching the application's events; once is enough, later calls do nothing.
  void install();
  // True when the user gave input within kLifespanMs that no earlier request used; uses it.
  bool take();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QElapsedTimer clock_;
  qint64 lastInput_ = 0;
  bool unused_ = false;
  bool installed_ = false;
};
