/*
 * Builds the update offer in code at fixed pixel positions: a close button, the heading, the
 * version label and a stacked page that holds the release notes and the Later and Upgrade buttons.
 * The texts are chosen by the session's language code. setUpdateInfo has to be called before the
 * dialog is shown, since it keeps the answer's values and fills the label and the notes from the
 * texts that setUpdateTexts stored. Upgrade builds the updater's arguments from those kept values
 * and hands over to the updater, while the close button and Later both reject the dialog.
 */
#include "update/update_dlg.h"

#include "app/ui_language.h"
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

namespace {

// The dialog's texts in the session's language: English, or Chinese.
struct DialogTexts {
  // Each text is a UTF-8 string literal and is read with QString::fromUtf8.
  const char* title;
  const char* later;
  const char* upgrade;
  const char* notStarted;
};
const DialogTexts kEnglish = {
    "A new version is available", "Later", "Upgrade",
    "The updater could not be started: it is missing from the program folder or cannot be run. "
    "Nothing was changed."};
const DialogTexts kChinese = {"发现新版本", "下次提醒", "开始升级",
                              "无法启动更新程序：程序文件夹中没有它，或它无法运行。没有做任何更改。"};

// Only the code "zh" picks Chinese; any other code, an empty one included, gives English.
const DialogTexts& dialogTexts() { return sessionLanguageCode() == QLatin1String("zh") ? kChinese : kEnglish; }

}  // namespace

updateDlg::updateDlg(QWidget* parent) : QDialog(parent) {
  const DialogTexts& texts = dialogTexts();
  setObjectName(QStringLiteral("updateDlg"));
  // A frameless window has no title bar, which is why the dialog has its own close button and
  // moves by a press in mousePressEvent.
  setWindowFlags(Qt::FramelessWindowHint);
  // With a translucent background, only what paintEvent draws is seen.
  setAttribute(Qt::WA_TranslucentBackground);
  setFixedSize(375, 304);

  auto* close = new QPushButton(this);
  close->setObjectName(QStringLiteral("btn_closeSetuper"));
  close->setGeometry(350, 5, 15, 15);
  close->setFixedSize(15, 15);
  connect(close, &QPushButton::clicked, this, &updateDlg::on_btn_closeSetuper_clicked);

  auto* title = new QLabel(QString::fromUtf8(texts.title), this);
  title->setObjectName(QStringLiteral("lb_title"));
  title->setGeometry(16, 56, 343, 24);
  // The heading doubles as the window title, which the frameless window does not draw itself.
  setWindowTitle(title->text());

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

  // Said only when the upgrade could not start; the dialog stays up with it.
  message = new QLabel(QString::fromUtf8(texts.notStarted), this);
  message->setObjectName(QStringLiteral("lb_message"));
  message->setGeometry(160, 84, 203, 62);
  message->setWordWrap(true);
  message->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  message->hide();

  auto* later = new QPushButton(QString::fromUtf8(texts.later), page);
  later->setObjectName(QStringLiteral("cancelButton"));
  later->move(155, 210);
  connect(later, &QPushButton::clicked, this, &updateDlg::on_btn_closeSetuper_clicked);

  auto* upgrade = new QPushButton(QString::fromUtf8(texts.upgrade), page);
  upgrade->setObjectName(QStringLiteral("uninstallButton"));
  upgrade->move(260, 210);
  connect(upgrade, &QPushButton::clicked, this, &updateDlg::ExecUpdater);

  // Siblings made earlier are drawn below later ones, and the stack's area covers both the version
  // label and the message, so raising them keeps them visible above it.
  versionLabel->raise();
  message->raise();
}

void updateDlg::setUpdateInfo(const QJsonObject& info, const QString& version) {
  updateInfo = info;
  fwVersion = version;
  versionLabel->setText(updateVersionNumber());
  notes->setPlainText(updateDescription());
  // Selecting the whole document and merging only the margin gives every paragraph of the notes a
  // 10-pixel gap below it, while the rest of the text's formatting stays as it is.
  QTextCursor cursor(notes->document());
  cursor.select(QTextCursor::Document);
  QTextBlockFormat format;
  format.setBottomMargin(10);
  cursor.mergeBlockFormat(format);
}

void updateDlg::on_btn_closeSetuper_clicked() { reject(); }

void updateDlg::ExecUpdater() {
  // silent is false here, so the list has no --SilentUpgrade entry.
  const QStringList args =
      updaterArguments(updateInfo.value(QStringLiteral("package")).toString(),
                       updateInfo.value(QStringLiteral("deployment")).toString(), fwVersion, false);
  // A value that would change the updater's arguments starts nothing and keeps the program running.
  if (args.isEmpty()) return;
  // Without an updater the program would end with nothing to replace it: it stays, and says why.
  if (!startUpdater(args)) {
    message->show();
    return;
  }
  // The program is ended through the shell's hook before the dialog is accepted; with no hook set,
  // closeProgram does nothing and only the dialog closes.
  closeProgram();
  accept();
}

void updateDlg::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QPixmap background(QStringLiteral(":/image/bg_update"));
  // A missing resource gives a null pixmap, and a solid dark colour is painted instead, so the
  // translucent window is never left blank.
  if (background.isNull())
    painter.fillRect(rect(), QColor(0x22, 0x25, 0x29));
  else
    painter.drawPixmap(rect(), background);
}

void updateDlg::mousePressEvent(QMouseEvent* event) {
  // startSystemMove hands the drag to the window system; windowHandle() is null until the native
  // window exists, and then the press only goes on to QDialog.
  if (event->button() == Qt::LeftButton && windowHandle()) windowHandle()->startSystemMove();
  QDialog::mousePressEvent(event);
}
