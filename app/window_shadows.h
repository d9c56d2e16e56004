#pragma once
// The four shadow windows around the frameless main window: one above, one to the right, one below,
// one to the left. They follow the main window's moves, sizes, activation and visibility, and they are
// its resize handles: a drag on one resizes the main window on the edge it stands for (through the
// window manager when one answers, by hand otherwise).
//
// Translucent windows need a compositing manager: without one they would show as black bars, so they
// stay hidden there and the window works without shadows.

#include <QColor>
#include <QImage>
#include <QPointer>
#include <QRect>
#include <QWidget>
#include <array>
#include <memory>

#include "app/shadow_painter.h"

class PsMainWindow;
class WindowShadows;

class ShadowWindow : public QWidget {
  Q_OBJECT
 public:
  ShadowWindow(WindowShadows* owner, int index);
  void setImage(const QImage& image);
  int index() const { return index_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  WindowShadows* owner_;
  int index_;
  QImage image_;
};

class WindowShadows {
 public:
  enum Kind { Moved = 1, Resized = 2, Shown = 4, Hidden = 8, Activate = 16 };

  explicit WindowShadows(PsMainWindow* window);
  ~WindowShadows();

  // Makes the windows; false (and no shadows) when the sprite gives none.
  bool init(const QColor& color);
  void setColor(const QColor& color);
  void update(int kinds);
  void destroy();

  void setSuspended(bool on) { suspended_ = on; }
  bool suspended() const { return suspended_; }

  // The edge area (frameless::Area) a shadow stands for at a screen point.
  int hitTest(int index, const QPoint& global) const;
  PsMainWindow* mainWindow() const { return window_; }

  // Test seam: state as the user would see it.
  bool exists() const { return windows_[0] != nullptr; }
  bool isHidden() const { return hidden_; }
  QRect frame() const { return QRect(x_, y_, w_, h_); }
  int size() const { return painter_.size(); }
  ShadowWindow* window(int index) const { return windows_[index]; }

  // Whether a compositing manager runs on the display (translucency works).
  static bool compositingManagerRunning();

 private:
  void placeBehindMain();

  PsMainWindow* window_;
  ShadowPainter painter_;
  std::array<ShadowWindow*, 4> windows_{};
  bool hidden_ = true;
  bool suspended_ = true;
  int x_ = 0, y_ = 0, w_ = 0, h_ = 0;
};
