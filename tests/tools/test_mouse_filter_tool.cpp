// qs_mouse_filter as a real child process: the scripted mice stand in for /dev/input, the fake HID
// tree for the virtual device; a mapped side button plays its keys, the tool ends cleanly on SIGTERM.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "driver/vhid_descriptor.h"
#include "tests/hid/fake_sysfs.h"

namespace {

TEST(MouseFilterTool, PlaysTheKeyMapAndEndsOnTerm) {
  // QCoreApplication needs argc and argv to stay alive as long as it does, so they live in the
  // test's own frame.
  int argc = 1;
  char name[] = "test";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  FakeSysfs sys;
  // The virtual device's HID node carries the tool's own report descriptor. What the tool writes
  // to it is read back from hidraw2 below.
  sys.addHidDevice(sys.uhidDir(), 0x06, 0x001F, 0xBA1C,
                   std::vector<uint8_t>(vhidReportDescriptor, vhidReportDescriptor + kVhidReportDescriptorSize), 2);
  QTemporaryDir dir;
  const QString script = dir.path() + "/mice";
  // A FIFO rather than a plain file: the scripted mouse lines reach the tool only when the test
  // writes them below.
  ASSERT_EQ(::mkfifo(script.toLocal8Bit().constData(), 0600), 0);
  QFile map(dir.path() + "/map.xml");
  ASSERT_TRUE(map.open(QIODevice::WriteOnly));
  map.write("<map><key scancode=\"64\" flag=\"10\" type=\"Keyboard\" playtype=\"1\" playcount=\"1\"><v value=\"Ctrl+C\"/></key></map>");
  map.close();

  QProcess tool;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QS_INTERCEPTION_SCRIPT", script);
  tool.setProcessEnvironment(env);
  tool.start(QString::fromLocal8Bit(qgetenv("QS_TOOLS_DIR")) + "/qs_mouse_filter", {map.fileName()});
  ASSERT_TRUE(tool.waitForStarted(60000));
  QByteArray out;
  // Polls stdout in 100 ms steps, about 10 s at most. Output gathers in out, so text seen by an
  // earlier wait still counts.
  auto waitFor = [&](const QByteArray& text) {
    for (int i = 0; i < 100 && !out.contains(text); ++i) {
      tool.waitForReadyRead(100);
      out += tool.readAllStandardOutput();
    }
    return out.contains(text);
  };
  ASSERT_TRUE(waitFor("filter started\n")) << out.constData();
  EXPECT_TRUE(out.contains("virtual device connected\n")) << out.constData();
  {
    // The FIFO closes at the end of this block, ending the script's input after both button lines.
    QFile fifo(script);
    ASSERT_TRUE(fifo.open(QIODevice::WriteOnly));
    fifo.write("button 11 64\nbutton 11 128\n");
  }
  ASSERT_TRUE(waitFor("task 1 press\nstop\n")) << out.constData();
  std::vector<uint8_t> reports;
  // Waits about 2 s at most for three 65-byte reports. The checks below read only the first one.
  for (int i = 0; i < 100 && reports.size() < 3 * 65; ++i) {
    tool.waitForReadyRead(20);
    reports = sys.readDevNode("hidraw2");
  }
  ASSERT_GE(reports.size(), 3u * 65);
  EXPECT_EQ(reports[3], 0x01);  // Ctrl
  EXPECT_EQ(reports[5], 0x06);  // C under it
  ::kill(tool.processId(), SIGTERM);
  ASSERT_TRUE(tool.waitForFinished(60000));
  EXPECT_EQ(tool.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(tool.exitCode(), 0);
}

}  // namespace
