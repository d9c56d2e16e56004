#pragma once
// The frameless top-level widget base of the main window: the page draws its own title bar.

#include <QWidget>

class PsMainWindow : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kMinimumWidth = 500;
  static constexpr int kMinimumHeight = 400;

  explicit PsMainWindow(QWidget* parent = nullptr);

  void setupFrameless();
  void applyMinimumSize();
  void showInitial();
  WId nativeWindow() const { return nativeHandle; }
  bool wasShown() const { return shown; }

 private:
  bool shown = false;
  WId nativeHandle = 0;
};
