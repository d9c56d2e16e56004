#pragma once
// Runs this test program again, as a child process in a session of a given language: the system locale
// is read once per process, so each session needs a process of its own.

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

struct SessionChildRun {
  bool ended = false;
  int exitCode = -1;
  QString output;  // standard output, as UTF-8
  QString errors;
};

// session: a locale name such as "zh_CN.UTF-8", given to the child as its LANG (the other locale
// variables removed). The child gets an application folder of its own, with conf as its conf.ini (none
// when null), in folderVariable.
inline SessionChildRun runSelfInSession(const QString& session, const char* conf, const QString& folderVariable) {
  SessionChildRun run;
  QTemporaryDir folder;
  if (!folder.isValid()) return run;
  QFile confFile(folder.path() + "/conf.ini");
  if (conf && !(confFile.open(QIODevice::WriteOnly) && confFile.write(conf) == qint64(qstrlen(conf)))) return run;
  confFile.close();
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) env.remove(name);
  env.insert("LANG", session);
  env.insert(folderVariable, folder.path());
  child.setProcessEnvironment(env);
  child.start(QCoreApplication::applicationFilePath(), QStringList());
  run.ended = child.waitForFinished(60000);
  run.exitCode = child.exitCode();
  run.output = QString::fromUtf8(child.readAllStandardOutput());
  run.errors = QString::fromUtf8(child.readAllStandardError());
  return run;
}
