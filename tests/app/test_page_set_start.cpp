// The program started with its page set missing or damaged: it shows a page of its own saying what
// is wrong and what to do, without the page bridge, and never the pages an earlier run left behind.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include "qs_build_config.h"
#include "tests/support/devtools_client.h"
#include "tests/support/program_runner.h"

namespace {

const QString kStartPage = QStringLiteral("http://" QS_PAGE_HOST "/local/Zerk/login.html");

QCoreApplication* qtApp() {
  static int argc = 1;
  static char name[] = "test_page_set_start";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* app = new QCoreApplication(argc, argv);
  return app;
}

TEST(PageSetStart, AMissingOrDamagedSetShowsTheProgramsOwnErrorPageWithoutTheBridge) {
  qtApp();
  ProgramRunner runner;
  // An application folder of its own, whose skn.dat each case sets.
  const QString runtime = QString::fromLocal8Bit(qgetenv("QS_RUNTIME_DIR"));
  const QString folder = runner.workDir() + "/app";
  ASSERT_TRUE(QDir().mkpath(folder));
  ASSERT_TRUE(QFile::copy(runtime + "/QuarvelSkytrel", folder + "/QuarvelSkytrel"));
  QFile good(runtime + "/skn.dat");
  ASSERT_TRUE(good.open(QIODevice::ReadOnly));
  const QByteArray set = good.readAll();
  QByteArray damaged = set;
  damaged[damaged.size() / 2] = char(damaged[damaged.size() / 2] ^ 0x40);

  struct Case {
    const char* what;
    QByteArray set;  // empty: no file
    bool ownPages;
  } cases[] = {
      {"a good set (leaves its pages behind)", set, true},
      {"a damaged set", damaged, false},
      {"no set", QByteArray(), false},
  };
  qputenv("QS_RUNTIME_DIR", folder.toLocal8Bit());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QFile::remove(folder + "/skn.dat");
    if (!c.set.isEmpty()) {
      QFile f(folder + "/skn.dat");
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write(c.set);
    }
    std::unique_ptr<QProcess> program = runner.start();
    DevToolsClient devtools(runner.devToolsPort());
    const DevToolsTarget page = devtools.waitForPage(kStartPage, 15000);
    ASSERT_FALSE(page.id.isEmpty()) << runner.logText().toStdString();
    const QString text = devtools.evaluate(page, "document.readyState === 'complete' ? document.body.innerText : ''", 10000).toString();
    if (c.ownPages) {
      EXPECT_EQ(devtools.evaluate(page, "typeof window.cefQuery").toString(), "function");
      EXPECT_FALSE(text.contains("could not be opened"));
    } else {
      EXPECT_TRUE(text.contains("The program's pages could not be opened")) << text.toStdString();
      EXPECT_TRUE(text.contains("skn.dat"));
      EXPECT_EQ(devtools.evaluate(page, "typeof window.cefQuery").toString(), "undefined");
      EXPECT_EQ(devtools.evaluate(page, "String(self.origin)").toString(), "null");
    }
    program->kill();
    program->waitForFinished(5000);
  }
  qputenv("QS_RUNTIME_DIR", runtime.toLocal8Bit());
}

}  // namespace
