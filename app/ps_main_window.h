#pragma once
// The frameless top-level widget base of the main window: the page draws its own title bar, and this
// class keeps what a system frame would give (minimise, maximise, restore, resizing through the shadow
// windows around it, activation).
//
// The frameless flags are set before the native window is first made, so its handle never changes
// after start-up (the browser host keeps it).

#include <QColor>
#include <QPoint>
#include <QRect>
#include <QWidget>
#include <memory>

class WindowShadows;

class PsMainWindow : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kMinimumWidth = 500;
  static constexpr int kMinimumHeight = 400;
  // Shadow colours of the active and the inactive window.
  static const QColor kActiveShadow;
  static const QColor kInactiveShadow;

  explicit PsMainWindow(QWidget* parent = nullptr);
  ~PsMainWindow() override;

  void setupFrameless();
  void applyMinimumSize();
  void refreshCustomMargins();
  void showInitial();
  // The desktop has mapped the window: where Qt's last notice left it elsewhere than the server has it
  // (a window manager that placed its frame after Qt read the position), the window is placed where
  // it is, which the manager confirms with a notice Qt takes in.
  void takePlaceFromServer();
  WId nativeWindow() const { return nativeHandle; }
  bool wasShown() const { return shown; }
  // Hit-test area (frameless::Area) of a point in window coordinates: the whole window is client area.
  int hitTest(const QPoint& point) const;
  QPoint maximisedOffset() const { return maximisedOffset_; }

  // A drag on an edge: handed to the window manager when it answers, resized by hand otherwise.
  void startEdgeDrag(Qt::Edges edges, const QPoint& globalPos);
  void continueEdgeDrag(const QPoint& globalPos);
  void endEdgeDrag();

  // Test seam.
  WindowShadows* shadows() const { return shadows_.get(); }

 protected:
  // Where the window first appears; set before it is shown, so the desktop maps it there at once.
  virtual void placeFirst();
  bool event(QEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void changeEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void updateShadows(int kinds);

  bool shown = false;
  WId nativeHandle = 0;
  QPoint maximisedOffset_;
  std::unique_ptr<WindowShadows> shadows_;
  // The hand-made resize of a drag the window manager did not take.
  Qt::Edges dragEdges_;
  QPoint dragStart_;
  QRect dragGeometry_;
  bool dragging_ = false;
};
