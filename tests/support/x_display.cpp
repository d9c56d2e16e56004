#include "tests/support/x_display.h"

#include "tests/support/bound_process.h"

#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QThread>

namespace {

void stop(QProcess* p) {
  if (!p || p->state() == QProcess::NotRunning) return;
  p->terminate();
  if (!p->waitForFinished(3000)) {
    p->kill();
    p->waitForFinished(3000);
  }
}

}  // namespace

XDisplay::XDisplay(bool withWindowManager, int width, int height) {
  server_ = std::make_unique<BoundProcess>();
  server_->setProcessChannelMode(QProcess::SeparateChannels);
  server_->setStandardErrorFile(QProcess::nullDevice());
  // The server picks a free display number itself and writes it to the descriptor given. Without
  // -noreset it resets when its last client leaves and drops a client connecting at that moment: a
  // program the test starts as the previous one ends.
  server_->start("Xvfb", {"-displayfd", "1", "-nolisten", "tcp", "-noreset", "-screen", "0",
                          QString("%1x%2x24").arg(width).arg(height)});
  if (!server_->waitForStarted(60000)) return;
  QByteArray number;
  while (!number.contains('\n') && server_->waitForReadyRead(60000)) number += server_->readAllStandardOutput();
  number = number.trimmed();
  if (number.isEmpty()) return;
  const QString display = ":" + QString::fromLatin1(number);

  if (withWindowManager) {
    windowManager_ = std::make_unique<BoundProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", display);
    windowManager_->setProcessEnvironment(env);
    windowManager_->setStandardOutputFile(QProcess::nullDevice());
    windowManager_->setStandardErrorFile(QProcess::nullDevice());
    windowManager_->start("openbox", {"--sm-disable"});
    if (!windowManager_->waitForStarted(60000)) return;
    // The manager is in charge once it has announced itself on the root window.
    name_ = display;
    for (int i = 0; i < 1200 && !run("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}).contains("window id"); ++i)
      QThread::msleep(50);
    if (!run("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}).contains("window id")) name_.clear();
    return;
  }
  name_ = display;
}

XDisplay::~XDisplay() {
  stop(windowManager_.get());
  stop(server_.get());
}

QString XDisplay::run(const QString& program, const QStringList& args) const {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("DISPLAY", name_);
  p.setProcessEnvironment(env);
  p.start(program, args);
  if (!p.waitForFinished(5000)) {
    p.kill();
    p.waitForFinished(1000);
    return QString();
  }
  return QString::fromLocal8Bit(p.readAllStandardOutput());
}

unsigned long XDisplay::findWindow(const QString& title) const {
  // Lines of the tree read: 0x1234 "title": ("class" "Class")  500x400+0+0  +0+0
  const QString tree = run("xwininfo", {"-root", "-tree"});
  const QRegularExpression line("^\\s*(0x[0-9a-f]+) \"" + QRegularExpression::escape(title) + "\":",
                                QRegularExpression::MultilineOption);
  const QRegularExpressionMatch m = line.match(tree);
  return m.hasMatch() ? m.captured(1).toULong(nullptr, 16) : 0;
}

QString XDisplay::mapState(unsigned long window) const {
  const QString info = run("xwininfo", {"-id", QString::number(window)});
  const QRegularExpressionMatch m = QRegularExpression("Map State: (\\w+)").match(info);
  return m.captured(1);
}

QString XDisplay::wmState(unsigned long window) const {
  const QString info = run("xprop", {"-id", QString::number(window), "WM_STATE"});
  const QRegularExpressionMatch m = QRegularExpression("window state: (\\w+)").match(info);
  return m.captured(1);
}

unsigned long XDisplay::focusedWindow() const {
  // Walks up from the focus to the window that carries the client's class: the top-level one.
  return run("xdotool", {"getwindowfocus"}).trimmed().toULong();
}

QRect XDisplay::geometry(unsigned long window) const {
  const QString info = run("xwininfo", {"-id", QString::number(window)});
  auto value = [&](const char* label) {
    return QRegularExpression(QString(label) + ":\\s+(-?\\d+)").match(info).captured(1).toInt();
  };
  return QRect(value("Absolute upper-left X"), value("Absolute upper-left Y"), value("Width"), value("Height"));
}
