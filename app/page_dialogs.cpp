/*
 * Puts the page functions' file dialogs and URL opener behind environment-variable scripting for
 * tests, and remembers the files the user opened. Each dialog first tries scriptedAnswer; only
 * without a script does it switch Qt's texts to the session language and show the real
 * QFileDialog. Open dialogs add each answer's canonical path to a process-wide set that
 * chosenByUser checks.
 */
#include "app/page_dialogs.h"

#include <QDesktopServices>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QSet>

#include "app/ui_language.h"

namespace page_dialogs {
namespace {

// The scripted answer for one dialog; false when no script is set.
bool scriptedAnswer(const QString& caption, const QString& folder, const QString& filter, QString* answer) {
  // Read on every call, so a running test may set or change it.
  const QString script = QString::fromLocal8Bit(qgetenv("QS_DIALOG_SCRIPT"));
  if (script.isEmpty()) return false;
  QFile file(script);
  QStringList lines;
  // A script that cannot be read acts as empty: the answer is "" (cancelled), and the script still
  // counts as set.
  if (file.open(QIODevice::ReadOnly)) lines = QString::fromUtf8(file.readAll()).split('\n');
  file.close();
  *answer = lines.isEmpty() ? QString() : lines.takeFirst();
  // The remaining lines are written back, so each answer is used up: lines "a" and "b" return "a"
  // and leave "b".
  if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(lines.join('\n').toUtf8());
  QFile log(script + ".log");
  if (log.open(QIODevice::Append)) log.write((caption + "|" + folder + "|" + filter + "\n").toUtf8());
  return true;
}

}  // namespace

QString getSaveFileName(QWidget* parent, const QString& caption, const QString& folder, const QString& filter) {
  QString answer;
  if (scriptedAnswer(caption, folder, filter, &answer)) return answer;
  followSessionLanguageInQtTexts();
  return QFileDialog::getSaveFileName(parent, caption, folder, filter);
}

namespace {

// Canonical paths the user picked in open dialogs; only ever touched on the window's thread.
QSet<QString>& chosenFiles() {
  static QSet<QString> files;
  return files;
}

QString remembered(const QString& path) {
  // A cancelled dialog or a path that does not exist has no canonical form and is not recorded;
  // the path is returned as given.
  const QString canonical = QFileInfo(path).canonicalFilePath();
  if (!canonical.isEmpty()) chosenFiles().insert(canonical);
  return path;
}

}  // namespace

QString getOpenFileName(QWidget* parent, const QString& caption, const QString& folder, const QString& filter) {
  QString answer;
  if (scriptedAnswer(caption, folder, filter, &answer)) return remembered(answer);
  followSessionLanguageInQtTexts();
  return remembered(QFileDialog::getOpenFileName(parent, caption, folder, filter));
}

bool chosenByUser(const QString& path) {
  const QString canonical = QFileInfo(path).canonicalFilePath();
  // Matching is by canonical path, so another spelling of, or link to, the same existing file also
  // counts.
  return !canonical.isEmpty() && chosenFiles().contains(canonical);
}

bool openUrl(const QUrl& url) {
  const QString log = QString::fromLocal8Bit(qgetenv("QS_OPEN_URL_LOG"));
  if (log.isEmpty()) return QDesktopServices::openUrl(url);
  QFile file(log);
  if (!file.open(QIODevice::Append)) return false;
  // One fully encoded address per line.
  file.write(url.toString(QUrl::FullyEncoded).toUtf8() + "\n");
  return true;
}

}  // namespace page_dialogs
