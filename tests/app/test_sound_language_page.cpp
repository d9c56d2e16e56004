// Language, keyboard layout, sound and music functions through the real program and its page, and
// the crash hook of the real program: started from a folder whose path holds a space and killed by
// SIGSEGV once its page is shown, it leaves one dump and starts the reporter beside it.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <csignal>
#include <functional>

#include "qs_build_config.h"
#include "tests/support/devtools_client.h"
#include "tests/support/page_test_helpers.h"
#include "tests/support/program_runner.h"
#include "tools/minidump_reader.h"

namespace {

const QString kStartPage = QStringLiteral("http://" QS_PAGE_HOST "/local/Zerk/login.html");

const char* const kQueryHelper = R"(
  window.__query = (request, waitMs) => new Promise(resolve => {
    const timer = setTimeout(() => resolve({answer: 'none'}), waitMs);
    window.cefQuery({request: typeof request === 'string' ? request : JSON.stringify(request),
      onSuccess: text => { clearTimeout(timer); resolve({answer: 'success', text}); },
      onFailure: (code, text) => { clearTimeout(timer); resolve({answer: 'failure', code, text}); }});
  });
  true
)";

class SoundLanguagePage : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ensureQtApp("test_sound_language_page");
  }
  void TearDown() override {
    stopProgram(process.get());
  }
  void start(const QStringList& env) {
    process = runner.start({}, env);
    devtools = std::make_unique<DevToolsClient>(runner.devToolsPort());
    page = devtools->waitForPage(kStartPage, 15000);
    ASSERT_FALSE(page.id.isEmpty()) << runner.logText().toStdString();
    ASSERT_TRUE(devtools->evaluate(page, kQueryHelper).toBool());
  }
  QJsonObject query(const QString& requestText, int waitMs = 3000) {
    return devtools->evaluate(page, QString("window.__query(%1, %2)").arg(requestText).arg(waitMs), waitMs + 5000)
        .toObject();
  }

  ProgramRunner runner;
  std::unique_ptr<QProcess> process;
  std::unique_ptr<DevToolsClient> devtools;
  DevToolsTarget page;
};

struct Case {
  const char* request;  // a script value: an object literal, or a string sent as it is
  const char* answer;
  const char* text;
};

void expectAnswers(const std::vector<Case>& cases, const std::function<QJsonObject(const QString&)>& query) {
  for (const Case& c : cases) {
    const QJsonObject r = query(c.request);
    EXPECT_EQ(r.value("answer").toString(), c.answer) << c.request;
    if (c.text) {
      EXPECT_EQ(r.value("text").toString(), c.text) << c.request;
    }
  }
}

TEST_F(SoundLanguagePage, TheFunctionsAnswerAndACrashLeavesOneDumpAndStartsTheReporter) {
  // The program alone in a folder whose path holds a space, with the test's reporter beside it and no
  // sound files.
  const QString folder = runner.workDir() + "/app folder";
  ASSERT_TRUE(QDir().mkpath(folder));
  const QString runtime = QString::fromLocal8Bit(qgetenv("QS_RUNTIME_DIR"));
  ASSERT_TRUE(copyExecutable(runtime + "/QuarvelSkytrel", folder + "/QuarvelSkytrel"));
  ASSERT_TRUE(QFile::copy(runtime + "/skn.dat", folder + "/skn.dat"));
  ASSERT_TRUE(copyExecutable(QCoreApplication::applicationDirPath() + "/fake_reporter", folder + "/CrashReporter"));
  qputenv("QS_RUNTIME_DIR", folder.toLocal8Bit());
  start({"LANGUAGE=ja", "QS_ZPLAY_OUTPUT=silent"});
  qputenv("QS_RUNTIME_DIR", runtime.toLocal8Bit());

  const auto send = [this](const QString& request) { return query(request); };
  expectAnswers(
                {
                    {"{FuncName: 'GetDefaultLanguage'}", "success", "jp"},
                    {"{FuncName: 'GetDefaultLanguage', Language: 7, extra: [1, {}]}", "success", "jp"},
                    {"{FuncName: 'SetIME'}", "success", "SetIME success!"},
                    {"{FuncName: 'SetIME', layout: null}", "success", "SetIME success!"},
                    // No music file beside the program: failure, not success.
                    {"{FuncName: 'RGBMusicPlay'}", "failure", "RGBMusicPlay failed"},
                    // Sounds never answer; hostile arguments change nothing.
                    {"{FuncName: 'OnlineMusic'}", "none", nullptr},
                    {"{FuncName: 'AlertMusic', path: '/etc/passwd'}", "none", nullptr},
                    {"{FuncName: 'MediaPlay', path: '../../../etc/passwd', volume: 'loud'}", "none", nullptr},
                    {"{FuncName: 'MediaPlay', path: 5}", "none", nullptr},
                    {"{FuncName: 'MediaPlay', path: {a: [1]}}", "none", nullptr},
                    {"{FuncName: 'MediaPlay'}", "none", nullptr},
                    {"{FuncName: 'MediaPlay', path: 'QuarvelSkytrel'}", "none", nullptr},
                    {"{FuncName: 'MediaStop', path: null}", "none", nullptr},
                    {"'{\"FuncName\": \"MediaPlay\", \"path\": \"\\u0000\"}'", "none", nullptr},
                    // Still there and answering.
                    {"{FuncName: 'GetDefaultLanguage'}", "success", "jp"},
                },
                send);

  // Japanese is not one of the pages' languages: they stay in English.
  EXPECT_EQ(devtools->evaluate(page, "document.querySelector('.intro h1').textContent").toString(),
            "Your keyboard and mouse, your way");

  // The page is shown; whatever the engine set up since, the crash reaches our handler.
  ASSERT_EQ(::kill(pid_t(process->processId()), SIGSEGV), 0);
  ASSERT_TRUE(process->waitForFinished(60000));
  EXPECT_EQ(process->exitStatus(), QProcess::CrashExit);
  EXPECT_EQ(process->exitCode(), SIGSEGV);

  for (int i = 0; i < 200 && !QFile::exists(folder + "/CrashReporter.args"); ++i) QThread::msleep(50);
  const QStringList dumps = QDir(folder).entryList({"*.dmp"}, QDir::Files);
  ASSERT_EQ(dumps.size(), 1) << dumps.join(",").toStdString();
  const QStringList args =
      QString::fromLocal8Bit(readFile(folder + "/CrashReporter.args")).split('\n', Qt::SkipEmptyParts);
  EXPECT_EQ(args, (QStringList{folder + "/CrashReporter", folder + "/" + dumps[0]}));

  minidump::DumpInfo dump;
  std::string error;
  ASSERT_TRUE(minidump::readMinidump(readFile(folder + "/" + dumps[0]).toStdString(), &dump, &error)) << error;
  ASSERT_TRUE(dump.hasException);
  EXPECT_EQ(dump.exception.code, uint32_t(SIGSEGV));
  ASSERT_EQ(dump.threads.size(), 1u);
  EXPECT_EQ(dump.threads[0].id, dump.exception.threadId);
  EXPECT_TRUE(dump.threads[0].hasContext);
  EXPECT_NE(dump.threads[0].rip, 0u);
  EXPECT_FALSE(dump.threads[0].stack.empty());
  bool programListed = false;
  for (const minidump::ModuleInfo& m : dump.modules)
    programListed = programListed || QString::fromStdString(m.name) == folder + "/QuarvelSkytrel";
  EXPECT_TRUE(programListed);
}

TEST_F(SoundLanguagePage, TheMusicFeedStartsWithTheShippedPiece) {
  start({"LANGUAGE=zh_TW", "QS_ZPLAY_OUTPUT=silent"});
  // The start page speaks Chinese.
  QString heading;
  for (int i = 0; i < 60 && heading != QString::fromUtf8("随心设置你的键盘和鼠标"); ++i) {
    devtools->evaluate(page, "new Promise(r => setTimeout(r, 50))");
    heading = devtools->evaluate(page, "document.querySelector('.intro h1').textContent").toString();
  }
  EXPECT_EQ(heading, QString::fromUtf8("随心设置你的键盘和鼠标"));
  EXPECT_EQ(devtools->evaluate(page, "document.documentElement.lang").toString(), "zh-CN");

  const auto send = [this](const QString& request) { return query(request); };
  expectAnswers(
                {
                    {"{FuncName: 'GetDefaultLanguage'}", "success", "zh"},
                    {"{FuncName: 'RGBMusicPlay'}", "success", "RGBMusicPlay success"},
                    // Again: the piece starts over.
                    {"{FuncName: 'RGBMusicPlay', path: '../x.mp3'}", "success", "RGBMusicPlay success"},
                    {"{FuncName: 'OnlineMusic'}", "none", nullptr},
                    {"{FuncName: 'MediaStop'}", "none", nullptr},
                },
                send);
  EXPECT_EQ(process->state(), QProcess::Running);
}

// The music window, the device settings page at exactly the feed's address, gets the spectrum of a
// 1 kHz tone (as the program's music) and shows it; the device's own settings page shows no bars.
TEST_F(SoundLanguagePage, TheMusicFeedReachesOnlyTheDeviceSettingsPage) {
  const QString folder = runner.workDir() + "/music app";
  ASSERT_TRUE(QDir().mkpath(folder));
  const QString runtime = QString::fromLocal8Bit(qgetenv("QS_RUNTIME_DIR"));
  ASSERT_TRUE(copyExecutable(runtime + "/QuarvelSkytrel", folder + "/QuarvelSkytrel"));
  ASSERT_TRUE(QFile::copy(runtime + "/skn.dat", folder + "/skn.dat"));
  QProcess maker;
  // Long enough to be seen playing however slowly a loaded machine opens the music window.
  maker.start(QString::fromLocal8Bit(qgetenv("QS_MAKE_SOUND")), {"tone", folder + "/ttd.mp3", "1000", "20", "32000"});
  ASSERT_TRUE(maker.waitForFinished(30000) && maker.exitCode() == 0);
  qputenv("QS_RUNTIME_DIR", folder.toLocal8Bit());
  start({"LANGUAGE=en_GB", "QS_ZPLAY_OUTPUT=silent"});
  qputenv("QS_RUNTIME_DIR", runtime.toLocal8Bit());
  // The device's settings, as the devices page opens them: the lighting panel's music button plays
  // the music and opens the music window, the one page the spectrum goes to.
  const QString musicPage = QStringLiteral("http://" QS_PAGE_HOST "/local/device/Zerk-730RGB/setting.html");
  ASSERT_TRUE(devtools->evaluate(page, QString("location.href = '%1?key=258A1001', true").arg(musicPage)).toBool());
  const DevToolsTarget settings = devtools->waitForPage(musicPage + "?key=258A1001", 15000);
  ASSERT_FALSE(settings.id.isEmpty());
  for (int i = 0; i < 100 && !devtools->evaluate(settings, "document.body.classList.contains('ready')").toBool(); ++i)
    devtools->evaluate(settings, "new Promise(r => setTimeout(r, 50))");
  ASSERT_TRUE(devtools->evaluate(settings, "document.getElementById('tab-lighting').click(), "
                                           "document.getElementById('music-play').click(), true")
                  .toBool());
  const DevToolsTarget view = devtools->waitForPage(musicPage, 15000);
  ASSERT_FALSE(view.id.isEmpty());

  // Harmonic 16 (1 kHz) is the 16th bar, and it stands above all the others.
  const char kToneBar[] = R"((() => {
      const levels = Array.from(document.querySelectorAll('.music-bar'), b => Number(b.dataset.level || 0));
      return levels.length === 32 && levels[15] > 60 && levels.every((v, i) => i === 15 || v < levels[15]);
    })())";
  EXPECT_TRUE(pageUntil(*devtools, view, kToneBar));
  // The device's page shows no bars of its own: its lights show the music.
  EXPECT_EQ(devtools->evaluate(settings, "document.querySelector('.music-bar').dataset.level || 'none'").toString(),
            "none");
  // It follows the player through the music window, which passes the levels on for the device's lights.
  EXPECT_TRUE(pageUntil(*devtools, settings, "document.getElementById('music-state').textContent === 'The music has ended.'",
                        90000));

  // With its music ended the music window goes by itself, and that window only.
  const auto musicViewGone = [&] {
    QElapsedTimer waited;
    waited.start();
    bool open = true;
    while (open && !waited.hasExpired(60000)) {
      open = false;
      for (const DevToolsTarget& t : devtools->targets()) open = open || t.url == musicPage;
      if (open) devtools->evaluate(settings, "new Promise(r => setTimeout(r, 50))");
    }
    return !open;
  };
  EXPECT_TRUE(musicViewGone());
  EXPECT_EQ(devtools->evaluate(settings, "document.title").toString(), "Dorvalk - Device settings");

  // Opened again, the music window's own close button closes that window only.
  ASSERT_TRUE(devtools->evaluate(settings, QString("window.cefQuery({request: JSON.stringify({FuncName: 'OpenView', "
                                                   "Url: '%1', width: 520, height: 320}), onSuccess() {}, onFailure() {}}), true")
                                               .arg(musicPage)).toBool());
  const DevToolsTarget again = devtools->waitForPage(musicPage, 15000);
  ASSERT_FALSE(again.id.isEmpty());
  ASSERT_TRUE(pageUntil(*devtools, again, "document.readyState === 'complete' && !!document.getElementById('btn-close')"));
  ASSERT_TRUE(devtools->evaluate(again, "setTimeout(() => document.getElementById('btn-close').click(), 0), true").toBool());
  EXPECT_TRUE(musicViewGone());
  EXPECT_EQ(devtools->evaluate(settings, "document.title").toString(), "Dorvalk - Device settings");
}

}  // namespace
