#pragma once
// The update offer: a small frameless dialog with a heading, the new version's label, the release notes
// and two buttons, in the session's language; "Upgrade" ("开始升级") starts the updater with the update's
// arguments and ends the program, or says in the dialog that the updater could not be started; "Later"
// ("下次提醒") closes the dialog.

#include <QDialog>
#include <QJsonObject>
#include <QString>

class QLabel;
class QPushButton;
class QStackedWidget;
class QTextEdit;

class updateDlg : public QDialog {
  Q_OBJECT
 public:
  explicit updateDlg(QWidget* parent = nullptr);
  void setUpdateInfo(const QJsonObject& info, const QString& version);

 public slots:
  void on_btn_closeSetuper_clicked();
  void ExecUpdater();

 protected:
  void paintEvent(QPaintEvent* event) override;
  // The dialog is dragged by its background and the empty parts of its page.
  void mousePressEvent(QMouseEvent* event) override;

 private:
  QJsonObject updateInfo;
  QString fwVersion;
  QLabel* versionLabel;
  QLabel* message;
  QTextEdit* notes;
  QStackedWidget* stack;
};
