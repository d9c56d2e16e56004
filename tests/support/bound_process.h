#pragma once
// A child process that the kernel ends when the test that started it ends, however the test ends (a failed
// assertion, a crash, ctest's timeout): servers and programs a test starts never outlive it.

#include <QProcess>

class BoundProcess : public QProcess {
 public:
  using QProcess::QProcess;

 protected:
  void setupChildProcess() override;
};

// For children started with fork(): call in the child before exec.
void bindToParent();
