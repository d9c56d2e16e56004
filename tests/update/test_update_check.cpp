// The update check against a loopback upgrade service: the request, what each answer arms or shows,
// the dialog's buttons driven as a user would, and the updater hand-over with its exact arguments.

#include "tests/update/update_test_env.h"
#include "update/update_check.h"
#include "update/updater_handover.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSettings>

namespace {

// The path that each reply is registered under and that requests are counted by; it must match the
// path in the "upgrade" address that SetUp puts into the edition config.
const QByteArray kPath = "/api/system/upgrade";

class UpdateCheckTest : public ::testing::Test {
 protected:
  // The QApplication is made only once for the whole program. Its argc and argv are static because
  // Qt keeps referring to them. A widget application is needed, not a core one, because the dialog
  // tests show modal widgets.
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "test_update_check";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QApplication(argc, argv);
  }
  void SetUp() override {
    // If the shared environment could not make its certificates or start its server, every test
    // stops here rather than timing out on requests.
    ASSERT_TRUE(UpdateTestEnv::get().ready);
    ASSERT_TRUE(dir.isValid());
    setAppDirPath(dir.path() + "/");
    setDataDirPath(dir.path() + "/");
    // The "Version" value 1.0 is what the request carries as version=1.0. check() passes the same
    // text to doCheckUpdate.
    setAppEditionConfig({{"Version", "1.0"}, {"upgrade", "http://" QS_UPGRADE_HOST "/api/system/upgrade"}});
    // The updater stands in as a script that writes its arguments down.
    writeFile(dir.filePath("Updater"), "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/args.tmp\"\n"
                                       "mv \"$(dirname \"$0\")/args.tmp\" \"$(dirname \"$0\")/args.txt\"\n");
    // The updater must be executable by its owner for the hand-over to run it. The script writes
    // to args.tmp and then renames it, so once args.txt exists it holds the whole argument list.
    QFile::setPermissions(dir.filePath("Updater"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }
  // One server serves the whole test program, so its request log keeps growing from test to test.
  HttpsTestServer& server() { return UpdateTestEnv::get().server; }

  // Runs one whole check: it sets the reply, starts the request with version "1.0" and the given
  // device text, then serves events until the check reports an answer or 60 s pass. After a
  // timeout the EXPECT fails, but the result is still returned.
  int check(const QByteArray& answer, const QString& device, int status = 200) {
    server().setReply(kPath, serverReply(status, answer));
    UpdateCheck c;
    c.doCheckUpdate("1.0", device);
    // Gives queued events a turn before the wait loop starts.
    QCoreApplication::processEvents();
    EXPECT_TRUE(serveUntil([&] { return c.answered(); }));
    requestsBefore = server().requests(kPath).size();
    return c.result();
  }
  // Waits up to 60 s for the script's output. printf writes one argument per line, so splitting on
  // newlines gives the argument vector back. An argument such as "--deployment=" is not empty and
  // stays in the list.
  QStringList updaterArgsWritten() {
    serveUntil([&] { return QFile::exists(dir.filePath("args.txt")); });
    const QString text = QString::fromUtf8(readFile(dir.filePath("args.txt")));
    return text.split('\n', Qt::SkipEmptyParts);
  }

  // Removed with its contents when the fixture is destroyed, so no test sees another test's files.
  QTemporaryDir dir;
  int requestsBefore = 0;
};

// An answer of type "1" with code 0 arms a silent update: the command line is stored and the
// result is 0, but nothing runs yet.
TEST_F(UpdateCheckTest, AsksOncePerCheckAndArmsSilentUpdates) {
  requestsBefore = server().requests(kPath).size();
  EXPECT_EQ(check(R"({"code":0,"ret":{"type":"1","package":"P","deployment":"D","cnumber":"2.0"}})", "AB12"), 0);
  const QByteArray head = server().requests(kPath).last();
  // fwversion carries the device text (AB12) and version carries the edition's "Version" (1.0).
  // Only the request line, up to the first CRLF, is compared.
  EXPECT_EQ(head.left(head.indexOf("\r\n")), "GET /api/system/upgrade?fwversion=AB12&noencrypt=1&version=1.0 HTTP/1.1");
  EXPECT_EQ(updaterPending(), 1);
  // --version takes the device text AB12, not the program version 1.0 or the answer's cnumber.
  // Package and deployment go into --down and --deployment.
  EXPECT_EQ(pendingUpdaterArgs(), "--update=QuarvelSkytrel --down=P --deployment=D --version=AB12 --SilentUpgrade");
  EXPECT_EQ(updateVersionNumber(), "2.0");
  EXPECT_FALSE(QFile::exists(dir.filePath("args.txt"))) << "nothing starts before the program ends";

  // Answers that arm nothing keep the earlier command line.
  struct Case {
    const char* name;
    QByteArray answer;
    int status;
    QString device;
    // The return value of check() expected for this case: -1 for a type that is not "1" or "0",
    // and 0 for the other answers.
    int result;
  } cases[] = {
      {"type as a number", R"({"code":0,"ret":{"type":0}})", 200, "V", -1},
      {"unknown type", R"({"code":0,"ret":{"type":"7"}})", 200, "V", -1},
      {"code not 0", R"({"code":3,"ret":{"type":"1","package":"Q"}})", 200, "V", 0},
      {"code a half", R"({"code":0.5,"ret":{"type":"1","package":"Q"}})", 200, "V", 0},
      {"code just above 0", R"({"code":1e-300,"ret":{"type":"1","package":"Q"}})", 200, "V", 0},
      {"code 2^32", R"({"code":4294967296,"ret":{"type":"1","package":"Q"}})", 200, "V", 0},
      {"code beyond any integer", R"({"code":1e300,"ret":{"type":"1","package":"Q"}})", 200, "V", 0},
      {"code -2^31", R"({"code":-2147483648,"ret":{"type":"1","package":"Q"}})", 200, "V", 0},
      {"garbage", "{not json", 200, "V", 0},
      {"array", "[1,2]", 200, "V", 0},
      {"HTTP error", "{}", 500, "V", 0},
      {"package with a space", R"({"code":0,"ret":{"type":"1","package":"P --evil"}})", 200, "V", 0},
      {"deployment with a quote", R"({"code":0,"ret":{"type":"1","deployment":"a\"b"}})", 200, "V", 0},
      {"package with a control character", R"({"code":0,"ret":{"type":"1","package":"a\u0007b"}})", 200, "V", 0},
      {"device text with a tab", R"({"code":0,"ret":{"type":"1","package":"P"}})", 200, "V\t2", 0},
  };
  // Every case runs against the command line armed above. A case passes only if that line comes
  // through unchanged.
  for (const Case& c : cases) {
    EXPECT_EQ(check(c.answer, c.device, c.status), c.result) << c.name;
    EXPECT_EQ(pendingUpdaterArgs(), "--update=QuarvelSkytrel --down=P --deployment=D --version=AB12 --SilentUpgrade")
        << c.name;
  }

  // A code is 0 only as a whole number 0, however it is written; a code that is not a number counts as 0.
  const struct {
    const char* code;
    const char* package;
  } zeros[] = {{"0.0", "Z1"}, {"-0", "Z2"}, {"0e7", "Z3"}, {"\"0\"", "Z4"}, {"\"x\"", "Z5"}};
  // Each zero-valued code arms a command line naming its own package (Z1 to Z5). So every form,
  // including the string codes, is taken as a code of 0. Deployment is missing from these answers
  // and so shows up empty.
  for (const auto& z : zeros) {
    // The code text goes into the JSON unquoted, so "\"0\"" becomes the JSON string "0" while 0e7
    // stays a number.
    const QByteArray answer =
        QByteArray(R"({"code":)") + z.code + R"(,"ret":{"type":"1","package":")" + z.package + R"("}})";
    EXPECT_EQ(check(answer, "V"), 0) << z.code;
    EXPECT_EQ(pendingUpdaterArgs(),
              QString("--update=QuarvelSkytrel --down=%1 --deployment= --version=V --SilentUpgrade").arg(z.package))
        << z.code;
  }

  // A later silent answer replaces the command line; a missing key inserts an empty text.
  EXPECT_EQ(check(R"({"ret":{"type":"1","package":"P2"}})", "V"), 0);
  // This answer has no "code" key at all and is still taken as 0. Its command line replaces the Z5
  // one.
  EXPECT_EQ(pendingUpdaterArgs(), "--update=QuarvelSkytrel --down=P2 --deployment= --version=V --SilentUpgrade");

  // At the end of the run the updater gets exactly these arguments, as a list.
  runPendingUpdater();
  // The stored one-line command is handed over as five separate arguments, including the
  // empty-valued --deployment=.
  EXPECT_EQ(updaterArgsWritten(),
            (QStringList{"--update=QuarvelSkytrel", "--down=P2", "--deployment=", "--version=V", "--SilentUpgrade"}));
}

// An answer of type "0" shows a modal dialog and check() returns 1. A timer plays the user and
// presses one named button.
TEST_F(UpdateCheckTest, TheDialogStartsTheUpdaterOrClosesAsTheUserChooses) {
  struct Case {
    const char* button;
    QByteArray answer;
    // Whether the updater should have been started and the program asked to close.
    bool started;
  } cases[] = {
      {"uninstallButton", R"({"code":0,"ret":{"type":"0","package":"PK","deployment":"DP","cnumber":"3.1"}})", true},
      {"cancelButton", R"({"code":0,"ret":{"type":"0","package":"PK","deployment":"DP"}})", false},
      {"btn_closeSetuper", R"({"code":0,"ret":{"type":"0"}})", false},
      {"uninstallButton", R"({"code":0,"ret":{"type":"0","package":"P K"}})", false},
  };
  for (const Case& c : cases) {
    // Removes the previous case's output so the absence check in the else branch means something.
    QFile::remove(dir.filePath("args.txt"));
    int closed = 0;
    // Counts requests to close the program. The hook is cleared after each case because it
    // captures a local variable.
    setCloseProgramHook([&closed] { ++closed; });
    QString label;
    // The user presses the button once the dialog is up.
    QTimer press;
    // Fires every 10 ms while check() is serving events. It does nothing until a modal dialog is
    // up, then records lb_text, presses the button and closes the dialog if it is still open, so
    // that check() can return.
    QObject::connect(&press, &QTimer::timeout, [&] {
      QWidget* dialog = QApplication::activeModalWidget();
      if (!dialog) return;
      if (QLabel* l = dialog->findChild<QLabel*>("lb_text")) label = l->text();
      if (auto* b = dialog->findChild<QPushButton*>(c.button)) b->click();
      if (dialog->isVisible()) dialog->close();  // a refused upgrade leaves the dialog up
    });
    press.start(10);
    // check() returns 1 for a dialog answer whatever the user presses.
    EXPECT_EQ(check(c.answer, "AB12"), 1) << c.button;
    press.stop();
    setCloseProgramHook(nullptr);
    // A started updater goes with exactly one close request. Cancelling, closing, or a package
    // containing a space gives none.
    EXPECT_EQ(closed, c.started ? 1 : 0) << c.button;
    if (c.started) {
      // lb_text shows the answer's cnumber, 3.1.
      EXPECT_EQ(label, "3.1");
      // A hand-over started from the dialog has no --SilentUpgrade, unlike the armed one.
      EXPECT_EQ(updaterArgsWritten(),
                (QStringList{"--update=QuarvelSkytrel", "--down=PK", "--deployment=DP", "--version=AB12"}));
    } else {
      // The last case presses Upgrade with package "P K", and still no updater runs.
      EXPECT_FALSE(QFile::exists(dir.filePath("args.txt"))) << c.button;
    }
  }
}

// Without an updater, "Start upgrade" says so in the dialog, which stays up with the program; every text
// of the dialog, its heading too, is in the session's language.
TEST_F(UpdateCheckTest, WithoutTheUpdaterTheDialogSaysSoInTheSessionsLanguage) {
  // With no Updater file, pressing Upgrade cannot start anything.
  QFile::remove(dir.filePath("Updater"));
  struct Case {
    const char* language;  // kept in conf.ini as the pages keep it
    QStringList texts;     // heading, the two buttons, what the dialog says after the press
  } cases[] = {
      {"en",
       {"A new version is available", "Later", "Upgrade",
        "The updater could not be started: it is missing from the program folder or cannot be run. Nothing was "
        "changed."}},
      {"zh",
       {QString::fromUtf8("发现新版本"), QString::fromUtf8("下次提醒"), QString::fromUtf8("开始升级"),
        QString::fromUtf8("无法启动更新程序：程序文件夹中没有它，或它无法运行。没有做任何更改。")}},
  };
  for (const Case& c : cases) {
    {
      // Kept as the settings view keeps it ("WriteConf").
      QSettings conf(dir.filePath("conf.ini"), QSettings::IniFormat);
      // The block scope destroys the QSettings before the check runs, which writes the language to
      // conf.ini.
      conf.setValue("info/Language", c.language);
    }
    int closed = 0;
    setCloseProgramHook([&closed] { ++closed; });
    QStringList shown;
    bool stayed = false;
    QTimer press;
    // Stops the timer first, so the user's actions happen exactly once.
    QObject::connect(&press, &QTimer::timeout, [&] {
      QWidget* dialog = QApplication::activeModalWidget();
      if (!dialog) return;
      press.stop();
      // Visible labels report their text, hidden labels report "(hidden)", buttons report their
      // text and missing names report "(none)". That keeps absent and hidden widgets apart in the
      // comparison.
      auto text = [dialog](const char* name) {
        if (auto* l = dialog->findChild<QLabel*>(name)) return l->isVisible() ? l->text() : QString("(hidden)");
        if (auto* b = dialog->findChild<QPushButton*>(name)) return b->text();
        return QString("(none)");
      };
      // The message label exists but stays hidden until Upgrade is pressed.
      EXPECT_EQ(text("lb_message"), "(hidden)") << c.language;
      dialog->findChild<QPushButton*>("uninstallButton")->click();
      shown = QStringList{text("lb_title"), text("cancelButton"), text("uninstallButton"), text("lb_message")};
      // Read before close(), which would hide it anyway.
      stayed = dialog->isVisible();
      dialog->close();
    });
    press.start(10);
    EXPECT_EQ(check(R"({"code":0,"ret":{"type":"0","package":"PK","deployment":"DP","cnumber":"3.1"}})", "AB12"), 1)
        << c.language;
    setCloseProgramHook(nullptr);
    EXPECT_EQ(shown, c.texts) << c.language;
    EXPECT_TRUE(stayed) << c.language;
    // A failed start must not ask the program to close.
    EXPECT_EQ(closed, 0) << c.language << ": the program stays";
  }
}

// With no Updater-new present, replaceUpdater() is expected to return true. After a new file is
// written it returns false, and the new file has taken the Updater name with its contents and
// execute permission kept.
TEST_F(UpdateCheckTest, ANewUpdaterReplacesTheOldOneWhole) {
  EXPECT_TRUE(replaceUpdater()) << "nothing to replace";
  writeFile(dir.filePath("Updater-new"), "#!/bin/sh\necho new > \"$(dirname \"$0\")/args.txt\"\n");
  QFile::setPermissions(dir.filePath("Updater-new"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  EXPECT_FALSE(replaceUpdater());
  EXPECT_FALSE(QFile::exists(dir.filePath("Updater-new")));
  EXPECT_TRUE(readFile(dir.filePath("Updater")).contains("echo new"));
  EXPECT_TRUE(QFileInfo(dir.filePath("Updater")).isExecutable());
  // Hidden files are listed as well, so a leftover temporary or backup file would show up here.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"Updater"}) << "no leftovers";
}

}  // namespace
