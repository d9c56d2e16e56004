#pragma once
// Starts the built program as a real child process in a fresh home, temp and runtime folder, with the
// DevTools endpoint on a free port, and keeps its log.

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

class ProgramRunner {
 public:
  // All runs of one runner share one home/temp/runtime folder (as runs of one user do).
  ProgramRunner();
  ~ProgramRunner();

  QString programPath() const;
  // Runs the program from a folder of its own below the work folder (the run files linked into it),
  // for tests that write into the application and data folder. Returns that folder.
  QString useOwnAppFolder();
  QString workDir() const { return dir_.path(); }
  // The program's log: in its private temporary folder.
  QString logPath() const;
  QString logText() const;
  // Whether the last run drew its pages in software (its log says so once the engine has started):
  // a bare view compared with it is told to draw the same way.
  bool drawsInSoftware() const;
  int devToolsPort() const { return port_; }

  // Where the next instances' standard output goes (by default nowhere).
  void setOutputFile(const QString& path) { outputFile_ = path; }
  // Where the next instances' standard error goes (by default the test's own).
  void setErrorFile(const QString& path) { errorFile_ = path; }
  // Starts one instance; extra environment entries as "KEY=value".
  std::unique_ptr<QProcess> start(const QStringList& args = {}, const QStringList& extraEnv = {});
  // Waits for a process to exit; false on time-out.
  static bool waitExit(QProcess& p, int timeoutMs);

 private:
  QTemporaryDir dir_;
  int port_;
  QString appFolder_;
  QString outputFile_;
  QString errorFile_;
};

int freeTcpPort();
