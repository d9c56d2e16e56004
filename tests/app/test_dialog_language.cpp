// The texts Qt itself puts in the page functions' file dialogs ("Look in", "File name", "Cancel") in the
// pages' language. Each case is a process of its own (this program again), started in a session of
// that language, which opens the dialog as a page function does and reports what it shows.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

#include "app/page_dialogs.h"
#include "common/app_globals.h"

namespace {

// Set for a child run: the application folder (its conf.ini) the dialog is opened for.
const char* const kDialogOfFolder = "QS_TEST_DIALOG_OF";

// The labels and buttons of the open dialog, "|"-separated, in the order of the dialog's layout.
int reportDialog(int argc, char** argv) {
  QApplication app(argc, argv);
  const QString folder = QString::fromLocal8Bit(qgetenv(kDialogOfFolder));
  setAppDirPath(folder + "/");
  QString shown = "no dialog";
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog) return;
    QStringList texts;
    for (const char* name : {"lookInLabel", "fileNameLabel", "fileTypeLabel"})
      if (const auto* label = dialog->findChild<QLabel*>(name)) texts << label->text();
    if (const auto* buttons = dialog->findChild<QDialogButtonBox*>("buttonBox"))
      if (const QPushButton* cancel = buttons->button(QDialogButtonBox::Cancel)) texts << cancel->text();
    shown = texts.join('|');
    dialog->reject();
  });
  page_dialogs::getOpenFileName(nullptr, "Open", folder, "*");
  std::fputs(shown.toUtf8().constData(), stdout);
  return 0;
}

TEST(DialogLanguage, QtsOwnTextsFollowThePagesLanguage) {
  const char* const english = "Look in:|File &name:|Files of type:|Cancel";
  const char* const chinese = "查找范围：|文件名称(&N)：|文件类型：|取消";
  struct Case {
    const char* conf;  // null: no conf.ini
    const char* session;
    const char* shown;
  };
  const Case cases[] = {
      {nullptr, "zh_CN.UTF-8", chinese},
      {nullptr, "en_US.UTF-8", english},
      {"[info]\nLanguage=zh\n", "en_US.UTF-8", chinese},
      {"[info]\nLanguage=en\n", "zh_CN.UTF-8", english},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.conf ? c.conf : "no conf.ini") + " in " + c.session);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    if (c.conf) {
      QFile conf(dir.path() + "/conf.ini");
      ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
      conf.write(c.conf);
    }
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG", "QS_DIALOG_SCRIPT"}) env.remove(name);
    env.insert("LANG", c.session);
    env.insert(kDialogOfFolder, dir.path());
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), QStringList());
    ASSERT_TRUE(child.waitForFinished(60000));
    EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardError().toStdString();
    EXPECT_EQ(QString::fromUtf8(child.readAllStandardOutput()).toStdString(), c.shown);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsSet(kDialogOfFolder)) return reportDialog(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  QCoreApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
