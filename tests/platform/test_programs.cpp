// Program starts and local files of the command player: the desktop's programs stand in for the
// Windows ones, started from PATH with no shell; only existing absolute local paths are opened.

#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include "platform/win/programs.h"

namespace {

// Registered below as the handler of the file scheme, it collects each URL handed over instead of
// opening it.
class Opened : public QObject {
  Q_OBJECT
 public slots:
  void open(const QUrl& url) { urls << url; }

 public:
  QList<QUrl> urls;
};

class Programs : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Set before the application exists, so no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "test_programs";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QGuiApplication(argc, argv);
  }
  void SetUp() override {
    path = qgetenv("PATH");
    // PATH holds only the temporary directory, so only programs made by addProgram can be found;
    // TearDown restores the saved value.
    qputenv("PATH", bin.path().toLocal8Bit());
  }
  void TearDown() override { qputenv("PATH", path); }

  // A program on PATH that writes its arguments to a file named after it.
  void addProgram(const QString& name) {
    QFile f(bin.path() + "/" + name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Writes "$@" to name.ran; with no arguments echo writes only a newline, which the first test
    // expects.
    f.write(QString("#!/bin/sh\necho \"$@\" > '%1/%2.ran'\n").arg(bin.path(), name).toUtf8());
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }
  bool ran(const QString& name) {
    // Polls up to 200 × 10 ms = 2 s, since nothing here waits for the started program.
    for (int i = 0; i < 200 && !QFile::exists(bin.path() + "/" + name + ".ran"); ++i) QThread::msleep(10);
    return QFile::exists(bin.path() + "/" + name + ".ran");
  }

  QTemporaryDir bin;
  QByteArray path;
};

TEST_F(Programs, WindowsProgramsStartTheFirstDesktopProgramFound) {
  addProgram("kcalc");
  addProgram("galculator");
  // Both candidates exist, yet only kcalc runs: the first program found is started and the search
  // stops.
  EXPECT_TRUE(startWindowsProgram("calc.exe"));
  EXPECT_TRUE(ran("kcalc"));
  EXPECT_FALSE(QFile::exists(bin.path() + "/galculator.ran"));
  QFile out(bin.path() + "/kcalc.ran");
  ASSERT_TRUE(out.open(QIODevice::ReadOnly));
  EXPECT_EQ(out.readAll(), QByteArray("\n"));  // no arguments

  // Nothing installed for mail; a name the table does not know: logged, nothing started.
  EXPECT_FALSE(startWindowsProgram("mail"));
  // A shell separator makes the whole text an unknown name rather than two commands.
  EXPECT_FALSE(startWindowsProgram("calc.exe; touch x"));
  EXPECT_FALSE(startWindowsProgram("colorcpl.exe"));
  // Every known name maps to at least one desktop program even though none is installed here.
  for (const char* name : {"calc.exe", "notepad.exe", "mail", "stikynot.exe", "explorer.exe", "iexplore.exe", "wmplayer.exe"})
    EXPECT_FALSE(desktopProgramsFor(name).isEmpty()) << name;
}

TEST_F(Programs, OnlyExistingAbsoluteLocalPathsAreOpened) {
  Opened opened;
  QDesktopServices::setUrlHandler("file", &opened, "open");
  QFile file(bin.path() + "/notes.txt");
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  // Only the existing file and the existing directory pass; relative, missing, both forms of share
  // path, URLs and the empty path are refused.
  const struct {
    QString path;
    bool ok;
  } cases[] = {
      {bin.path() + "/notes.txt", true},
      {bin.path(), true},
      {"notes.txt", false},
      {bin.path() + "/missing.txt", false},
      {"//server/share/file.txt", false},
      {"\\\\server\\share\\file.txt", false},
      {"http://example.com/", false},
      {"file:///etc/passwd", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(openLocalPath(c.path), c.ok) << c.path.toStdString();
  QCoreApplication::processEvents();
  ASSERT_EQ(opened.urls.size(), 2);
  EXPECT_EQ(opened.urls[0], QUrl::fromLocalFile(bin.path() + "/notes.txt"));
  EXPECT_TRUE(opened.urls[0].isLocalFile());
  // The handler is a local object, so it is unregistered before it is destroyed.
  QDesktopServices::unsetUrlHandler("file");
}

}  // namespace

#include "test_programs.moc"
