/*
 * Creates the QApplication only when none exists, with a static argc and argv that outlive it,
 * then loads the resources and applies the program's embedded style sheet.
 */
#include "tests/support/program_look.h"

#include <QApplication>
#include <QFile>

#include "resources/resources_init.h"

bool startApplicationWithProgramLook(const char* testName) {
  static int argc = 1;
  static char* argv[] = {const_cast<char*>(testName), nullptr};
  if (!QCoreApplication::instance()) new QApplication(argc, argv);
  initResources();
  QFile qss(QStringLiteral(":/qss/qssmain"));
  if (!qss.open(QIODevice::ReadOnly)) return false;
  qApp->setStyleSheet(QString::fromUtf8(qss.readAll()));
  return true;
}
