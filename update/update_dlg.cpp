#include "update/update_dlg.h"

#include "update/updater_handover.h"

#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextEdit>
#include <QWindow>

updateDlg::updateDlg(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("updateDlg"));
  setWindowFlags(Qt::FramelessWindowHint);
  setAttribute(Qt::WA_TranslucentBackground);
  setFixedSize(375, 304);

  auto* close = new QPushButton(this);
  close->setObjectName(QStringLiteral("btn_closeSetuper"));
  close->setGeometry(350, 5, 15, 15);
  close->setFixedSize(15, 15);
  connect(close, &QPushButton::clicked, this, &updateDlg::on_btn_closeSetuper_clicked);

  versionLabel = new QLabel(this);
  versionLabel->setObjectName(QStringLiteral("lb_text"));
  versionLabel->setGeometry(10, 110, 140, 20);
  versionLabel->setAlignment(Qt::AlignCenter);

  stack = new QStackedWidget(this);
  stack->setGeometry(10, 50, 355, 284);
  stack->setFixedSize(355, 284);
  stack->setContentsMargins(0, 0, 0, 0);

  auto* page = new QFrame(stack);
  page->setObjectName(QStringLiteral("pageFirst"));
  page->setFixedSize(580, 310);
  page->setContentsMargins(0, 0, 0, 0);
  stack->addWidget(page);

  notes = new QTextEdit(page);
  notes->setObjectName(QStringLiteral("textEdit"));
  notes->setGeometry(2, 100, 345, 100);
  notes->setFixedSize(345, 100);
  notes->setReadOnly(true);

  auto* later = new QPushButton(QStringLiteral("下次提醒"), page);
  later->setObjectName(QStringLiteral("cancelButton"));
  later->move(155, 210);
  connect(later, &QPushButton::clicked, this, &updateDlg::on_btn_closeSetuper_clicked);

  auto* upgrade = new QPushButton(QStringLiteral("开始升级"), page);
  upgrade->setObjectName(QStringLiteral("uninstallButton"));
  upgrade->move(260, 210);
  connect(upgrade, &QPushButton::clicked, this, &updateDlg::ExecUpdater);

  versionLabel->raise();
}

void updateDlg::setUpdateInfo(const QJsonObject& info, const QString& version) {
  updateInfo = info;
  fwVersion = version;
  versionLabel->setText(updateVersionNumber());
  notes->setPlainText(updateDescription());
  QTextCursor cursor(notes->document());
  cursor.select(QTextCursor::Document);
  QTextBlockFormat format;
  format.setBottomMargin(10);
  cursor.mergeBlockFormat(format);
}

void updateDlg::on_btn_closeSetuper_clicked() { reject(); }

void updateDlg::ExecUpdater() {
  const QStringList args =
      updaterArguments(updateInfo.value(QStringLiteral("package")).toString(),
                       updateInfo.value(QStringLiteral("deployment")).toString(), fwVersion, false);
  // A value that would change the updater's arguments starts nothing and keeps the program running.
  if (args.isEmpty()) return;
  startUpdater(args);
  closeProgram();
  accept();
}

void updateDlg::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QPixmap background(QStringLiteral(":/image/bg_update"));
  if (background.isNull())
    painter.fillRect(rect(), QColor(0x22, 0x25, 0x29));
  else
    painter.drawPixmap(rect(), background);
}

void updateDlg::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && windowHandle()) windowHandle()->startSystemMove();
  QDialog::mousePressEvent(event);
}
