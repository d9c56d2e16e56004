// The window's mouse poll through the real program: a page write that arrives while the mice are
// being polled goes to its device after the poll in progress, not after the whole round.

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include "qs_build_config.h"
#include "tests/support/devtools_client.h"
#include "tests/support/page_test_helpers.h"
#include "tests/support/program_runner.h"

namespace {

const QString kStartPage = QStringLiteral("http://" QS_PAGE_HOST "/local/Zerk/login.html");

// A keyboard and four mouse-family devices, each mouse one listed record: the timer polls all four.
const char kDevices[] = R"({"devices":[
  {"name":"Keyboard","modelId":"258A1001","version":"12","serial":"K1","mask":"01",
   "vendorId":"258a","productId":"1001","interface":1,"collections":["05"]},
  {"name":"Mouse 1","modelId":"25A7FA60","version":"10","serial":"M1","mask":"02",
   "vendorId":"258a","productId":"2060","interface":1,"collections":["07"]},
  {"name":"Mouse 2","modelId":"25A7FA61","version":"10","serial":"M2","mask":"02",
   "vendorId":"258a","productId":"2061","interface":1,"collections":["07"]},
  {"name":"Mouse 3","modelId":"25A7FA62","version":"10","serial":"M3","mask":"02",
   "vendorId":"258a","productId":"2062","interface":1,"collections":["07"]},
  {"name":"Mouse 4","modelId":"25A7FA63","version":"10","serial":"M4","mask":"02",
   "vendorId":"258a","productId":"2063","interface":1,"collections":["07"]}]})";

// The library's calls in order, as "entry command" for command writes and "entry" otherwise.
QStringList deviceCalls(const QString& logPath) {
  QStringList calls;
  QFile log(logPath);
  if (!log.open(QIODevice::ReadOnly)) return calls;
  while (!log.atEnd()) {
    const QString line = QString::fromUtf8(log.readLine());
    const QString entry = line.section(QLatin1Char(' '), 0, 0);
    if (entry == QLatin1String("dcW1WriteAddress")) {
      const int at = line.indexOf(QLatin1String(" command="));
      calls << entry + QLatin1Char(' ') + line.mid(at + 9).section(QLatin1Char(' '), 0, 0);
    } else if (entry == QLatin1String("dcNotifyRGBDevice")) {
      calls << entry;
    }
  }
  return calls;
}

TEST(DevicePoll, APageWriteDuringThePollWaitsForOneDeviceNotTheRound) {
  ensureQtApp("test_device_poll");
  ProgramRunner runner;
  const QString dir = runner.workDir();
  ASSERT_TRUE(writeFile(dir + "/devices.json", kDevices));
  const QString gate = dir + "/hold", log = dir + "/usbsim.log";
  ASSERT_TRUE(writeFile(gate, ""));
  auto process = runner.start({}, {"QS_USBSIM_DEVICES=" + dir + "/devices.json", "QS_USBSIM_STATE=" + dir + "/state.json",
                                   "QS_USBSIM_LOG=" + log, "QS_USBSIM_HOLD=" + gate});
  DevToolsClient devtools(runner.devToolsPort());
  const DevToolsTarget page = devtools.waitForPage(kStartPage, 60000);
  ASSERT_FALSE(page.id.isEmpty()) << runner.logText().toStdString();
  ASSERT_TRUE(devtools.evaluate(page, pageQueryHelper()).toBool());

  // The timer's round starts within ten seconds; its first poll stops at the gate.
  const QDeadlineTimer bound(90000);
  while (!QFile::exists(gate + ".waiting") && !bound.hasExpired()) QThread::msleep(20);
  ASSERT_TRUE(QFile::exists(gate + ".waiting")) << "no poll reached the device";

  // The page writes the keyboard's colours while that poll is held; a later answered query shows the
  // window has handed the write on.
  const QString data = QString::fromUtf8(QJsonDocument(QJsonArray{"ESC#FF0000"}).toJson(QJsonDocument::Compact));
  const QJsonObject rgb{{"FuncName", "WriteRGBDevice"}, {"Version", "258A1001"}, {"DriverVersion", "K1.0"}, {"Data", data}};
  ASSERT_EQ(devtools
                .evaluate(page, QString("(async () => { window.__rgb = window.__query(%1, 60000); "
                                        "return (await window.__query({FuncName: 'GetWindowsKeyboreadConfig'}, 30000)).answer; })()")
                                    .arg(QString::fromUtf8(QJsonDocument(rgb).toJson(QJsonDocument::Compact))),
                          40000)
                .toString(),
            "success");
  ASSERT_TRUE(QFile::remove(gate));
  EXPECT_EQ(devtools.evaluate(page, "window.__rgb.then(r => r.answer)", 70000).toString(), "success");

  // What the devices received, in order: the held poll, the colours, then the rest of the round.
  const QDeadlineTimer roundBound(60000);
  while (deviceCalls(log).count("dcW1WriteAddress 4") < 4 && !roundBound.hasExpired()) QThread::msleep(20);
  const QStringList calls = deviceCalls(log);
  ASSERT_GE(calls.size(), 5) << calls.join(" | ").toStdString();
  EXPECT_EQ(calls.mid(0, 5).join(" | ").toStdString(),
            "dcW1WriteAddress 4 | dcNotifyRGBDevice | dcW1WriteAddress 4 | dcW1WriteAddress 4 | dcW1WriteAddress 4");
  const QByteArray block = QByteArray::fromHex([&] {
    QFile f(dir + "/state.json");
    f.open(QIODevice::ReadOnly);
    return QJsonDocument::fromJson(f.readAll()).object().value("devices").toObject().value("K1").toObject().value("lighting").toString().toLatin1();
  }());
  ASSERT_EQ(block.size(), 1024);
  EXPECT_EQ(block.mid(8, 3).toHex(), "ff0000");
  stopProgram(process.get());
}

}  // namespace
