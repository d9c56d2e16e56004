// The texts Qt itself puts in the page functions' file dialogs ("Look in", "File name", "Cancel") in the
// pages' language. Each case is a process of its own (this program again), started in a session of
// that language, which opens the dialog as a page function does and reports what it shows.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <cstdio>

#include "app/page_dialogs.h"
#include "common/app_globals.h"
#include "tests/support/session_child.h"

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
  // Scripted answers would keep the dialog from opening.
  qunsetenv("QS_DIALOG_SCRIPT");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.conf ? c.conf : "no conf.ini") + " in " + c.session);
    const SessionChildRun run = runSelfInSession(c.session, c.conf, kDialogOfFolder);
    ASSERT_TRUE(run.ended) << "the child did not end or its folder could not be made";
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
    EXPECT_EQ(run.output.toStdString(), c.shown);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsSet(kDialogOfFolder)) return reportDialog(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  QCoreApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
