/*
 * ShadowWindow shows one pre-painted strip image and passes left-button drags to the main window's
 * edge-drag methods, taking the edge from WindowShadows::hitTest. WindowShadows makes the four
 * strips once init succeeds. Each update recomputes the frame around the main window, repaints the
 * strip images only when the frame's size changed, and keeps the last frame in x_, y_, w_, h_ for
 * hit tests. Strips appear only on an update carrying Shown while a compositing manager runs;
 * Hidden hides them, and Activate alone restacks them beneath the main window.
 */
#include "app/window_shadows.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <xcb/xcb.h>

#include "app/frameless_geometry.h"
#include "app/ps_main_window.h"

ShadowWindow::ShadowWindow(WindowShadows* owner, int index)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus |
                           Qt::NoDropShadowWindowHint),
      owner_(owner),
      index_(index) {
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAttribute(Qt::WA_NoSystemBackground);
  setObjectName(QStringLiteral("MirrovanShadow%1").arg(index));
  // Cursors are indexed by strip, vertical for 0 and 2 and horizontal for 1 and 3, so the index
  // must lie in 0..3.
  const Qt::CursorShape cursors[4] = {Qt::SizeVerCursor, Qt::SizeHorCursor, Qt::SizeVerCursor, Qt::SizeHorCursor};
  setCursor(cursors[index]);
}

void ShadowWindow::setImage(const QImage& image) {
  image_ = image;
  QWidget::update();
}

void ShadowWindow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Source mode copies the image's alpha as it is instead of blending it, so translucent pixels
  // stay translucent.
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.drawImage(0, 0, image_);
}

void ShadowWindow::mousePressEvent(QMouseEvent* event) {
  PsMainWindow* main = owner_->mainWindow();
  // While suspended, with no main window, or for any other button, the press goes to the default
  // handling and no drag starts.
  if (owner_->suspended() || !main || event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  main->raise();
  main->activateWindow();
  main->startEdgeDrag(frameless::areaEdges(owner_->hitTest(index_, event->globalPos())), event->globalPos());
}

void ShadowWindow::mouseMoveEvent(QMouseEvent* event) {
  if (PsMainWindow* main = owner_->mainWindow()) main->continueEdgeDrag(event->globalPos());
}

void ShadowWindow::mouseReleaseEvent(QMouseEvent* event) {
  if (PsMainWindow* main = owner_->mainWindow()) main->endEdgeDrag();
}

// Closing a shadow closes the main window (which only hides it).
void ShadowWindow::closeEvent(QCloseEvent* event) {
  // The shadow itself never closes.
  event->ignore();
  if (!owner_->suspended() && owner_->mainWindow()) owner_->mainWindow()->close();
}

WindowShadows::WindowShadows(PsMainWindow* window) : window_(window) {}

WindowShadows::~WindowShadows() { destroy(); }

bool WindowShadows::init(const QColor& color) {
  // A second init returns true and keeps the old colour; only setColor changes it.
  if (exists()) return true;
  const QSize available = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->availableSize() : QSize();
  if (!painter_.init(QImage(QStringLiteral(":/image/sprite")), color, available)) return false;
  for (int i = 0; i < 4; ++i) windows_[i] = new ShadowWindow(this, i);
  return true;
}

void WindowShadows::setColor(const QColor& color) {
  if (!exists() || color == painter_.color()) return;
  painter_.setColor(color);
  // The frame is drawn again from scratch on the next update.
  x_ = y_ = w_ = h_ = 0;
  // Moved | Resized carries no Shown, so strips that are hidden stay hidden.
  update(Moved | Resized);
}

void WindowShadows::destroy() {
  for (ShadowWindow*& w : windows_) {
    delete w;
    w = nullptr;
  }
  // exists() is false from here on, and a later init starts with the strips hidden.
  hidden_ = true;
}

void WindowShadows::placeBehindMain() {
  for (ShadowWindow* w : windows_) w->raise();
  window_->raise();
}

void WindowShadows::update(int kinds) {
  if (!window_ || !exists()) return;
  // Only a bare Activate restacks here; Activate combined with other kinds takes the paths below.
  if (kinds == Activate) {
    if (!hidden_) placeBehindMain();
    return;
  }
  if (kinds & Hidden) {
    if (!hidden_) {
      for (ShadowWindow* w : windows_) w->hide();
      hidden_ = true;
    }
    return;
  }
  if (!window_->wasShown()) return;

  const int S = painter_.size();
  const QRect main = window_->frameGeometry();
  const QSize minimum = ShadowPainter::minimumFrame();
  // With S = 10 and the main window at 100,100 and 800x600, the frame is 90,90 and 820x620,
  // widened to minimumFrame where that is larger.
  const QRect frame(main.x() - S, main.y() - S, std::max(main.width() + 2 * S, minimum.width()),
                    std::max(main.height() + 2 * S, minimum.height()));
  const bool resized = frame.width() != w_ || frame.height() != h_;
  if (resized) painter_.paint(frame.width(), frame.height());
  for (int i = 0; i < 4; ++i) {
    if (resized) windows_[i]->setImage(painter_.shownImage(i));
    windows_[i]->setGeometry(painter_.stripRect(i, frame));
  }
  x_ = frame.x();
  y_ = frame.y();
  w_ = frame.width();
  h_ = frame.height();

  if (hidden_ && (kinds & Shown) && compositingManagerRunning()) {
    for (ShadowWindow* w : windows_) w->show();
    placeBehindMain();
    hidden_ = false;
  }
}

int WindowShadows::hitTest(int index, const QPoint& global) const {
  const int S = painter_.size();
  switch (index) {
    case ShadowPainter::TopStrip: return frameless::Top;
    case ShadowPainter::BottomStrip: return frameless::Bottom;
    case ShadowPainter::RightStrip:
      // With y_ = 90, h_ = 620 and S = 10, a point above y 100 is the top corner, one above y 700
      // is the side, and any other is the bottom corner.
      if (global.y() < y_ + S) return frameless::TopRight;
      return global.y() < y_ + h_ - S ? frameless::Right : frameless::BottomRight;
    default:
      if (global.y() < y_ + S) return frameless::TopLeft;
      return global.y() < y_ + h_ - S ? frameless::Left : frameless::BottomLeft;
  }
}

// A compositing manager owns the selection _NET_WM_CM_S<screen> of its screen.
bool WindowShadows::compositingManagerRunning() {
  // On any other platform no manager is reported, so the shadows never show there.
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return false;
  int screen = 0;
  // Each call opens its own connection to the default display; the screen number it reports names
  // the selection.
  xcb_connection_t* connection = xcb_connect(nullptr, &screen);
  bool running = false;
  if (!xcb_connection_has_error(connection)) {
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(screen);
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, name.size(), name.constData()), nullptr);
    if (atom && atom->atom != XCB_ATOM_NONE) {
      xcb_get_selection_owner_reply_t* owner =
          xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom->atom), nullptr);
      running = owner && owner->owner != XCB_WINDOW_NONE;
      // xcb replies are released with free, which also accepts a null reply.
      free(owner);
    }
    free(atom);
  }
  xcb_disconnect(connection);
  return running;
}
