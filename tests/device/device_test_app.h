#pragma once
// The QCoreApplication the device tests need, made once under the test's name, with the built-in
// resources (the protocol definitions) registered; and QString shown as text in test failures.

#include "resources/resources_init.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QString>
#include <ostream>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

inline QCoreApplication& deviceTestApp(const char* name) {
  static QByteArray storedName = name;
  static int argc = 1;
  static char* argv[] = {storedName.data(), nullptr};
  static QCoreApplication instance(argc, argv);
  initResources();
  return instance;
}
