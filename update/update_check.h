#pragma once
// One ask of the upgrade service for one device: the answer either offers the new client in the
// update dialog or arms a silent update that starts the updater after the program has ended.

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>

class HttpRequestWorker;
class QWidget;
class updateDlg;

class UpdateCheck : public QObject {
  Q_OBJECT
 public:
  explicit UpdateCheck(QObject* parent = nullptr);
  ~UpdateCheck() override;

  // The dialog is centred on this window (none: where the system puts it).
  void setCentreOn(QWidget* window);
  void doCheckUpdate(const QString& clientVersion, const QString& deviceVersion);
  // -1 while no answer was taken in, 0 when the check ended without the dialog, 1 after the dialog.
  int result() const { return checkResult; }
  // Whether the service's answer (or the request's failure) was taken in.
  bool answered() const { return answered_; }
  // What an answer body asks for: Ended (not an object, or a code other than 0), an Offer for the
  // dialog, a Silent update, or Nothing (another type).
  struct Answer {
    enum Kind { Ended, Offer, Silent, Nothing } kind = Ended;
    QJsonObject info;
  };
  static Answer readAnswer(const QByteArray& body);
  // The request's address (the upgrade setting), for tests.
  static QString upgradeUrl();

 public slots:
  void handle_doCheckUpdate(HttpRequestWorker* worker);

 private:
  QString fwVersion;
  HttpRequestWorker* worker = nullptr;
  updateDlg* dialog = nullptr;
  QJsonObject updateInfo;
  int checkResult = -1;
  bool answered_ = false;
  QPointer<QWidget> centreOn;
};
