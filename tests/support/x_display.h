#pragma once
// A display of a test's own: a private Xvfb server, with or without a window manager (openbox), so a
// test can see how the program's window behaves under each without touching the display other tests
// share. Window state is read with the standard X tools (xwininfo, xprop), as any client sees it.

#include <QProcess>
#include <QRect>
#include <QString>
#include <memory>

class XDisplay {
 public:
  // Starts Xvfb with one screen of the given size; with a window manager, openbox too. Check ok().
  XDisplay(bool withWindowManager, int width = 1280, int height = 800);
  ~XDisplay();

  bool ok() const { return !name_.isEmpty(); }
  // ":N", for the DISPLAY of a program started on this display.
  QString name() const { return name_; }

  // The id of the top-level window whose name is exactly title (0 when there is none).
  unsigned long findWindow(const QString& title) const;
  // "IsViewable", "IsUnMapped" or "IsUnviewable"; the window's map state.
  QString mapState(unsigned long window) const;
  // The ICCCM state a window manager gave the window ("Normal", "Iconic"), empty without one.
  QString wmState(unsigned long window) const;
  // The top-level window that has the keyboard focus (0 while none has), as a click on it or the window
  // manager's activation leaves it.
  unsigned long focusedWindow() const;
  // The window's rectangle on the screen.
  QRect geometry(unsigned long window) const;

 private:
  QString run(const QString& program, const QStringList& args) const;

  std::unique_ptr<QProcess> server_;
  std::unique_ptr<QProcess> windowManager_;
  QString name_;
};
