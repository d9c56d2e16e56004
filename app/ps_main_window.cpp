/*
 * Implements the frameless main-window base: it keeps the native handle, the maximised offset from
 * the work area, a hand-made edge resize, and the WindowShadows object in step with the window.
 * Move, resize, show, hide and state events each tell the shadows which kinds of change happened,
 * and updateShadows drops these while the shadows are suspended. Mouse presses that reach the
 * window are hit-tested to start a system move or an edge drag. takePlaceFromServer corrects Qt's
 * idea of the position against the X server's.
 */
#include "app/ps_main_window.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QWindow>
#include <xcb/xcb.h>

#include "app/frameless_geometry.h"
#include "app/window_shadows.h"
#include "common/app_globals.h"

const QColor PsMainWindow::kActiveShadow(0, 0, 0, 255);
const QColor PsMainWindow::kInactiveShadow(0, 0, 0, 255);

namespace {
constexpr Qt::WindowFlags kFramelessFlags =
    Qt::Window | Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint;
}

PsMainWindow::PsMainWindow(QWidget* parent)
    : QWidget(parent, kFramelessFlags), shadows_(std::make_unique<WindowShadows>(this)) {}

PsMainWindow::~PsMainWindow() {
  // The shadows are suspended first so that no event arriving during teardown reaches them through
  // updateShadows.
  shadows_->setSuspended(true);
  shadows_->destroy();
}

void PsMainWindow::setupFrameless() {
  nativeHandle = winId();
  // Already frameless since construction; changing the flags now would make a new native window.
  if (nativeHandle && windowFlags() != kFramelessFlags) {
    setWindowFlags(kFramelessFlags);
    nativeHandle = winId();
  }
}

void PsMainWindow::applyMinimumSize() { setMinimumSize(kMinimumWidth, kMinimumHeight); }

// No frame to cancel on X11 (the window is frameless there); what is kept is the maximised window's
// offset from its work area, which the hit test adds.
void PsMainWindow::refreshCustomMargins() {
  if (!nativeHandle) return;
  const bool maximised = windowState() & Qt::WindowMaximized;
  QScreen* screen = windowHandle() ? windowHandle()->screen() : QGuiApplication::primaryScreen();
  const QRect work = screen ? screen->availableGeometry() : QRect();
  maximisedOffset_ =
      frameless::customMargins(geometry(), frameGeometry(), maximised, frameGeometry(), work).maximisedOffset;
}

void PsMainWindow::showInitial() {
  shadows_->init(kActiveShadow);
  shadows_->setSuspended(false);
  refreshCustomMargins();
  updateShadows(WindowShadows::Hidden);
  // Hidden at an automatic start only where a tray icon can bring the window back.
  const bool startHidden = launchedByAutostart() && QSystemTrayIcon::isSystemTrayAvailable();
  if (startHidden) {
    setWindowState(windowState() | Qt::WindowMinimized);
    hide();
  } else {
    placeFirst();
    show();
  }
  shown = true;
  // The shadows get their first full update only after show(), and never on a hidden start.
  if (!startHidden) updateShadows(WindowShadows::Moved | WindowShadows::Resized | WindowShadows::Shown);
}

void PsMainWindow::placeFirst() {
  const QSize screen = QGuiApplication::primaryScreen()->size();
  // The first place is worked out from the minimum size, not from the current size.
  move(frameless::firstPosition(screen, QSize(kMinimumWidth, kMinimumHeight)));
}

void PsMainWindow::takePlaceFromServer() {
  if (!nativeHandle || !isVisible() || QGuiApplication::platformName() != QLatin1String("xcb")) return;
  int screenNumber = 0;
  // A separate connection is opened just for this query. It is disconnected at the end even when
  // it reports an error, as xcb requires.
  xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
  if (!xcb_connection_has_error(connection)) {
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // Steps to the default screen's entry, stopping early if the setup lists fewer screens.
    for (int i = 0; i < screenNumber && screens.rem; ++i) xcb_screen_next(&screens);
    // Translating the window's (0,0) into root coordinates gives its top-left corner as the server
    // sees it.
    xcb_translate_coordinates_reply_t* place =
        screens.rem ? xcb_translate_coordinates_reply(connection,
                                                      xcb_translate_coordinates(connection, xcb_window_t(nativeHandle),
                                                                                screens.data->root, 0, 0),
                                                      nullptr)
                    : nullptr;
    if (place) {
      // The server counts device pixels; a scaled screen keeps its top-left corner in both.
      const QScreen* screen = windowHandle() ? windowHandle()->screen() : nullptr;
      const QPoint origin = screen ? screen->geometry().topLeft() : QPoint();
      const qreal scale = windowHandle() ? windowHandle()->devicePixelRatio() : 1.0;
      const QPointF native(place->dst_x - origin.x(), place->dst_y - origin.y());
      // For example, with a screen at (1920,0), a ratio of 2 and a server x of 2120: 2120 - 1920 =
      // 200, 200 / 2 = 100, and 100 + 1920 gives 2020.
      const QPoint onServer = (native / scale).toPoint() + origin;
      // Only a differing place is set, so a matching one causes no extra move.
      if (onServer != geometry().topLeft()) setGeometry(QRect(onServer, size()));
    }
    free(place);
  }
  xcb_disconnect(connection);
}

int PsMainWindow::hitTest(const QPoint& point) const {
  return frameless::hitTest(point, size(), windowState() & Qt::WindowMaximized, 0);
}

void PsMainWindow::updateShadows(int kinds) {
  if (!shadows_->suspended()) shadows_->update(kinds);
}

void PsMainWindow::startEdgeDrag(Qt::Edges edges, const QPoint& globalPos) {
  dragging_ = false;
  // There is no drag on a maximised or minimised window, or without edges. dragging_ was cleared
  // first, so a refused start leaves no stale drag.
  if (!edges || (windowState() & (Qt::WindowMaximized | Qt::WindowMinimized))) return;
  // When the window manager takes the resize, no hand-made drag state is kept.
  if (windowHandle() && windowHandle()->startSystemResize(edges)) return;
  dragEdges_ = edges;
  dragStart_ = globalPos;
  dragGeometry_ = geometry();
  dragging_ = true;
}

void PsMainWindow::continueEdgeDrag(const QPoint& globalPos) {
  if (!dragging_) return;
  // Each move recomputes from the press-time geometry and the total pointer travel, so the result
  // does not depend on earlier moves.
  setGeometry(frameless::resizedGeometry(dragGeometry_, dragEdges_, globalPos - dragStart_, minimumSize(),
                                         maximumSize()));
}

void PsMainWindow::endEdgeDrag() { dragging_ = false; }

bool PsMainWindow::event(QEvent* e) {
  // The native window may be made again (a screen change): keep its current handle.
  if (e->type() == QEvent::WinIdChange && nativeHandle) nativeHandle = internalWinId();
  return QWidget::event(e);
}

void PsMainWindow::moveEvent(QMoveEvent* e) {
  updateShadows(WindowShadows::Moved);
  QWidget::moveEvent(e);
}

void PsMainWindow::resizeEvent(QResizeEvent* e) {
  updateShadows(WindowShadows::Resized);
  QWidget::resizeEvent(e);
}

void PsMainWindow::showEvent(QShowEvent* e) {
  const bool normal = !(windowState() & (Qt::WindowMaximized | Qt::WindowMinimized));
  // A maximised or minimised window shows no shadows.
  updateShadows(normal ? WindowShadows::Resized | WindowShadows::Shown : WindowShadows::Hidden);
  QWidget::showEvent(e);
}

void PsMainWindow::hideEvent(QHideEvent* e) {
  updateShadows(WindowShadows::Hidden);
  QWidget::hideEvent(e);
}

void PsMainWindow::changeEvent(QEvent* e) {
  if (e->type() == QEvent::WindowStateChange) {
    refreshCustomMargins();
    if (windowState() & (Qt::WindowMaximized | Qt::WindowMinimized))
      updateShadows(WindowShadows::Hidden);
    else if (isVisible())
      updateShadows(WindowShadows::Resized | WindowShadows::Shown);
  } else if (e->type() == QEvent::ActivationChange && !shadows_->suspended()) {
    // Losing activation only changes the colour; the repaint below applies it.
    if (isActiveWindow()) {
      shadows_->setColor(kActiveShadow);
      updateShadows(WindowShadows::Activate);
    } else {
      shadows_->setColor(kInactiveShadow);
    }
    update();
  }
  QWidget::changeEvent(e);
}

// The page fills the window, so these see only what reaches the window itself.
void PsMainWindow::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) {
    // Only the vertical part of the maximised offset is added, as last computed by
    // refreshCustomMargins.
    const int area = hitTest(e->pos() + QPoint(0, maximisedOffset_.y()));
    if (area == frameless::Caption) {
      if (windowHandle()) windowHandle()->startSystemMove();
    } else if (area != frameless::Client && area != frameless::None) {
      startEdgeDrag(frameless::areaEdges(area), e->globalPos());
    }
  }
  QWidget::mousePressEvent(e);
}

void PsMainWindow::mouseMoveEvent(QMouseEvent* e) {
  // This does nothing unless a hand-made drag is in progress.
  continueEdgeDrag(e->globalPos());
  QWidget::mouseMoveEvent(e);
}

void PsMainWindow::mouseReleaseEvent(QMouseEvent* e) {
  endEdgeDrag();
  QWidget::mouseReleaseEvent(e);
}
