#include "app/ps_main_window.h"

#include <QGuiApplication>
#include <QScreen>

#include "common/app_globals.h"

PsMainWindow::PsMainWindow(QWidget* parent) : QWidget(parent) {}

void PsMainWindow::setupFrameless() {
  nativeHandle = winId();
  if (nativeHandle)
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowMaximizeButtonHint);
}

void PsMainWindow::applyMinimumSize() { setMinimumSize(kMinimumWidth, kMinimumHeight); }

void PsMainWindow::showInitial() {
  if (launchedByAutostart()) {
    setWindowState(windowState() | Qt::WindowMinimized);
    hide();
  } else {
    // Placed by the minimum size on the primary screen; the caller centres it on the desktop next.
    const QSize screen = QGuiApplication::primaryScreen()->size();
    move((screen.width() - kMinimumWidth) / 2, (screen.height() - kMinimumHeight) / 2);
    show();
  }
  shown = true;
}
