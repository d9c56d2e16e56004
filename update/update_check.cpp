/*
 * Sends one GET to the upgrade address with the device's firmware version, the client version and
 * noencrypt=1, then reads the JSON answer when the worker reports. readAnswer sorts the body into
 * a kind. The handler stores the description and version number through setUpdateTexts, then
 * either runs the update dialog modally, centred on the chosen window, or arms a silent update
 * with the updater's arguments. answered() and result() let a caller that waits on the check see
 * when and how it ended.
 */
#include "update/update_check.h"

#include "common/app_globals.h"
#include "common/app_trace.h"
#include "update/http_request_worker.h"
#include "update/update_dlg.h"
#include "update/updater_handover.h"

#include <QDebug>
#include <QJsonDocument>
#include <QWidget>

UpdateCheck::UpdateCheck(QObject* parent) : QObject(parent) {}

UpdateCheck::~UpdateCheck() {
  // deleteLater frees the worker from the event loop rather than at once; the dialog is made
  // without a parent, so it is deleted here.
  if (worker) worker->deleteLater();
  delete dialog;
}

void UpdateCheck::setCentreOn(QWidget* window) { centreOn = window; }

QString UpdateCheck::upgradeUrl() { return appEditionConfig().value(QStringLiteral("upgrade")); }

void UpdateCheck::doCheckUpdate(const QString& clientVersion, const QString& deviceVersion) {
  fwVersion = deviceVersion;
  qCDebug(appTrace) << clientVersion << deviceVersion;
  HttpRequestParams params(upgradeUrl(), QStringLiteral("GET"));
  params.addField(QStringLiteral("fwversion"), deviceVersion);
  params.addField(QStringLiteral("noencrypt"), QStringLiteral("1"));
  params.addField(QStringLiteral("version"), clientVersion);
  // Each call makes a new worker whose finished signal comes back to handle_doCheckUpdate;
  // fwVersion is kept for the updater's arguments built from the answer.
  worker = new HttpRequestWorker(this);
  connect(worker, &HttpRequestWorker::on_execution_finished, this, &UpdateCheck::handle_doCheckUpdate);
  worker->startRequest(&params);
}

void UpdateCheck::handle_doCheckUpdate(HttpRequestWorker* w) {
  // Set before any outcome is looked at, so a waiting caller sees a failed request as answered
  // too; a network error ends with 0.
  answered_ = true;
  if (w->errorType != QNetworkReply::NoError) {
    checkResult = 0;
    return;
  }
  const Answer answer = readAnswer(w->response);
  if (answer.kind == Answer::Ended) {
    checkResult = 0;
    return;
  }
  updateInfo = answer.info;
  setUpdateTexts(updateInfo.value(QStringLiteral("description")).toString(),
                 updateInfo.value(QStringLiteral("cnumber")).toString());
  if (answer.kind == Answer::Offer) {
    // A dialog left from an earlier answer is replaced by a new one.
    delete dialog;
    dialog = new updateDlg(nullptr);
    if (centreOn) {
      const QRect frame = centreOn->rect();
      // rect() is in the window's own coordinates, so its centre plus pos() is the centre where
      // the window sits: an 800x600 window at (100,50) gives (500,350), and a 375x304 dialog is
      // moved to (313,198).
      const QPoint centre = frame.center() + centreOn->pos();
      dialog->move(centre.x() - dialog->width() / 2, centre.y() - dialog->height() / 2);
    }
    dialog->setUpdateInfo(updateInfo, fwVersion);
    // exec() blocks here, serving events, until the dialog is accepted or rejected.
    dialog->exec();
    checkResult = 1;
  } else if (answer.kind == Answer::Silent) {
    const QStringList args =
        updaterArguments(updateInfo.value(QStringLiteral("package")).toString(),
                         updateInfo.value(QStringLiteral("deployment")).toString(), fwVersion, true);
    // A refused answer keeps whatever an earlier answer armed.
    if (!args.isEmpty()) armSilentUpdate(args);
    checkResult = 0;
  }
}

UpdateCheck::Answer UpdateCheck::readAnswer(const QByteArray& body) {
  Answer answer;
  QJsonParseError error;
  const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
  if (error.error != QJsonParseError::NoError || !doc.isObject()) return answer;
  const QJsonObject object = doc.object();
  // A missing or non-numeric code counts as 0; a number only when it is exactly 0 (0.5 or 2^32 is
  // not a 0 that was meant, and must not arm an update).
  const QJsonValue code = object.value(QStringLiteral("code"));
  if (code.isDouble() && code.toDouble() != 0) return answer;
  answer.info = object.value(QStringLiteral("ret")).toObject();
  const QJsonValue type = answer.info.value(QStringLiteral("type"));
  // Only the strings "0" and "1" match, because QJsonValue equality also compares the type: a
  // numeric 0 or 1 gives Nothing.
  if (type == QJsonValue(QStringLiteral("0")))
    answer.kind = Answer::Offer;
  else if (type == QJsonValue(QStringLiteral("1")))
    answer.kind = Answer::Silent;
  else
    answer.kind = Answer::Nothing;
  return answer;
}
