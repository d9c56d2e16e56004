// Crash dumps from real crashing processes: a program in a folder whose path holds a space crashes in
// its main thread or a worker; it leaves one dump that the reader parses, the reporter beside it runs
// with exactly [its path, the dump's path], and the process ends by the signal.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/breakpad_qt.h"
#include "platform/breakpad/exception_handler.h"
#include "tests/support/page_test_helpers.h"
#include "tools/minidump_reader.h"

extern char** environ;

namespace {

QString testBin(const char* name) { return QCoreApplication::applicationDirPath() + "/" + name; }

// Waits (bounded) for a file that another process writes.
bool waitForFile(const QString& path) {
  for (int i = 0; i < 200 && !QFile::exists(path); ++i) QThread::msleep(50);
  return QFile::exists(path);
}

struct Case {
  const char* mode;
  int signal;
  bool worker;
  bool stackKept;  // false where the stack pointer has run off the stack
};

class CrashDump : public ::testing::TestWithParam<Case> {};

TEST_P(CrashDump, LeavesOneDumpAndStartsTheReporterThenDiesByTheSignal) {
  const Case& c = GetParam();
  QTemporaryDir root;
  const QString folder = root.path() + "/app folder";
  const QString cwd = root.path() + "/elsewhere";
  ASSERT_TRUE(QDir().mkpath(folder) && QDir().mkpath(cwd));
  ASSERT_TRUE(copyExecutable(testBin("crash_child"), folder + "/crash_child"));
  ASSERT_TRUE(copyExecutable(testBin("fake_reporter"), folder + "/CrashReporter"));
  // Decoys in the current folder and on PATH: never the reporter.
  ASSERT_TRUE(copyExecutable(testBin("fake_reporter"), cwd + "/CrashReporter"));

  const QByteArray program = (folder + "/crash_child").toLocal8Bit();
  const QByteArray path = "PATH=" + cwd.toLocal8Bit();
  char* argv[] = {const_cast<char*>(program.constData()), const_cast<char*>(c.mode), nullptr};
  std::vector<char*> env;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "PATH=", 5) != 0) env.push_back(*e);
  env.push_back(const_cast<char*>(path.constData()));
  env.push_back(nullptr);
  const QByteArray oldCwd = QDir::currentPath().toLocal8Bit();
  ASSERT_EQ(chdir(cwd.toLocal8Bit().constData()), 0);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.constData(), nullptr, nullptr, argv, env.data());
  ASSERT_EQ(chdir(oldCwd.constData()), 0);
  ASSERT_EQ(spawned, 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << status;
  EXPECT_EQ(WTERMSIG(status), c.signal);

  // The reporter ran with exactly its own path and the dump's path.
  ASSERT_TRUE(waitForFile(folder + "/CrashReporter.args"));
  const QStringList args = QString::fromLocal8Bit(readFile(folder + "/CrashReporter.args")).split('\n', Qt::SkipEmptyParts);
  const QStringList dumps = QDir(folder).entryList({"*.dmp"}, QDir::Files);
  ASSERT_EQ(dumps.size(), 1) << dumps.join(",").toStdString();
  EXPECT_EQ(args, (QStringList{folder + "/CrashReporter", folder + "/" + dumps[0]}));
  EXPECT_FALSE(QFile::exists(cwd + "/CrashReporter.args"));

  minidump::DumpInfo dump;
  std::string error;
  ASSERT_TRUE(minidump::readMinidump(readFile(folder + "/" + dumps[0]).toStdString(), &dump, &error)) << error;
  ASSERT_TRUE(dump.hasException);
  EXPECT_EQ(dump.exception.code, uint32_t(c.signal));
  ASSERT_EQ(dump.threads.size(), 1u);
  const minidump::ThreadInfo& thread = dump.threads[0];
  EXPECT_EQ(thread.id, dump.exception.threadId);
  if (c.worker)
    EXPECT_NE(thread.id, uint32_t(pid));
  else
    EXPECT_EQ(thread.id, uint32_t(pid));
  ASSERT_TRUE(thread.hasContext);
  EXPECT_NE(thread.rip, 0u);
  if (c.stackKept) {
    ASSERT_FALSE(thread.stack.empty());
    EXPECT_GE(thread.rsp, thread.stackStart);
    EXPECT_LT(thread.rsp, thread.stackStart + thread.stack.size());
  }
  bool programListed = false, libcListed = false;
  for (const minidump::ModuleInfo& m : dump.modules) {
    programListed = programListed || QString::fromStdString(m.name) == folder + "/crash_child";
    libcListed = libcListed || QString::fromStdString(m.name).contains("/libc.so");
    // The instruction that crashed lies in one of the listed modules.
  }
  EXPECT_TRUE(programListed);
  EXPECT_TRUE(libcListed);
  bool ripInModule = false;
  for (const minidump::ModuleInfo& m : dump.modules)
    ripInModule = ripInModule || (thread.rip >= m.base && thread.rip < m.base + m.size);
  EXPECT_TRUE(ripInModule);
}

INSTANTIATE_TEST_SUITE_P(Crashes, CrashDump,
                         ::testing::Values(Case{"main-null", SIGSEGV, false, true},
                                           Case{"main-kill", SIGSEGV, false, true},
                                           Case{"main-abort", SIGABRT, false, true},
                                           Case{"main-overflow", SIGSEGV, false, false},
                                           Case{"worker-null", SIGSEGV, true, true},
                                           Case{"worker-fpe", SIGFPE, true, true}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           std::string name = info.param.mode;
                           for (char& ch : name)
                             if (ch == '-') ch = '_';
                           return name;
                         });

TEST(CrashHook, TheReporterIsFoundInTheApplicationFolderOnly) {
  static int argc = 1;
  static char arg0[] = "test_crash_dump";
  static char* argv[] = {arg0, nullptr};
  if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
  const QString appDir = QCoreApplication::applicationDirPath();
  BreakpadQt& hook = BreakpadQt::instance();
  hook.init(appDir);
  breakpad::ExceptionHandler* first = hook.handler();
  ASSERT_NE(first, nullptr);

  struct Row {
    QString name;
    QString expected;
  };
  const Row rows[] = {
      {"CrashReporter", appDir + "/CrashReporter"},
      {"/opt/tools/Report", "/opt/tools/Report"},
      {"../sub/./Report", QDir::cleanPath(appDir + "/../sub/Report")},
      {"/opt/" + QString(1100, 'x'), "/opt/tools/Report"},  // too long: the earlier path stays
      {"", QDir::cleanPath(appDir)},
  };
  hook.setReporter("/opt/tools/Report");
  for (const Row& row : rows) {
    if (row.name.startsWith("/opt/x")) hook.setReporter("/opt/tools/Report");
    hook.setReporter(row.name);
    EXPECT_EQ(hook.reporterPath(), row.expected) << row.name.left(40).toStdString();
  }
  // A second init keeps the first handler and only replaces the reporter.
  hook.init("/somewhere/else");
  EXPECT_EQ(hook.handler(), first);
  EXPECT_EQ(hook.reporterPath(), appDir + "/CrashReporter");
  EXPECT_TRUE(hook.handler()->handlersInstalled());
  // Someone else's handler over ours is noticed and replaced.
  std::signal(SIGSEGV, SIG_DFL);
  EXPECT_FALSE(hook.handler()->handlersInstalled());
  EXPECT_FALSE(hook.ensureHandlersInstalled());
  EXPECT_TRUE(hook.handler()->handlersInstalled());
}

}  // namespace
