/*
 * Checks the engine log writer through its LOG macro. A message reaches the file given to
 * SetLogFile with its severity, source file name and line. A message under the minimum level is
 * neither written nor has its streamed operands evaluated. Each test logs to a fresh temporary
 * directory and sets an empty path before reading the file.
 */
#include "platform/cef/cef_logging.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace {

QString readAll(const QString& path) {
  QFile f(path);
  f.open(QIODevice::ReadOnly);
  return QString::fromUtf8(f.readAll());
}

TEST(EngineLog, WritesSourceNameLineAndTextToTheLogFile) {
  QTemporaryDir dir;
  const QString path = dir.filePath("app.log");
  cef_logging::SetLogFile(path.toStdString());
  LOG(INFO) << "Application Info: " << QStringLiteral("new local socket connected");
  const int line = __LINE__ - 1;
  cef_logging::SetLogFile("");
  const QString text = readAll(path);
  EXPECT_TRUE(text.contains(QString(":INFO:test_cef_logging.cpp(%1)] Application Info: new local socket connected\n").arg(line)))
      << text.toStdString();
}

TEST(EngineLog, MessagesBelowTheMinimumLevelAreNotFormatted) {
  QTemporaryDir dir;
  const QString path = dir.filePath("app.log");
  cef_logging::SetLogFile(path.toStdString());
  cef_logging::SetMinLogLevel(cef_logging::LOGSEVERITY_WARNING);
  int formatted = 0;
  // Counts each evaluation of the streamed operand; only the LOG made after the level returns to
  // INFO evaluates it.
  auto count = [&] { return ++formatted; };
  LOG(INFO) << count();
  cef_logging::SetMinLogLevel(cef_logging::LOGSEVERITY_INFO);
  LOG(INFO) << count();
  cef_logging::SetLogFile("");
  EXPECT_EQ(formatted, 1);
  EXPECT_EQ(readAll(path).count('\n'), 1);
}

}  // namespace
