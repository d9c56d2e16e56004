// The main window's meta-object: the signals and slots others connect to by their signature texts
// are there, in their declared order, with their argument types; and the write signal reaches the
// device handler of a real window (on a real engine, over the device simulator).

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaMethod>
#include <QStringList>
#include <QTemporaryDir>

#include "app/window.h"
#include "device/devices_handler.h"
#include "tests/browser/browser_test_env.h"

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

QString kind(QMetaMethod::MethodType type) {
  return type == QMetaMethod::Signal ? QStringLiteral("signal") : QStringLiteral("slot");
}

TEST(WindowSignals, TheWriteSignalAndItsAnswerSlotStandInTheirDeclaredPlaces) {
  // Signals, then slots, in declaration order; the window's own further slots may stand between.
  const QStringList declared = {
      "signal funstared()",
      "signal StopVCMDOutput(bool)",
      "signal SigWriteDevice(QString,QString,QString,QString,QString,QString,QString,QString)",
      "slot dofunc",
      "slot LoginWindow()",
      "slot quitApp()",
      "slot finishLoading(bool)",
      "slot reload_currentPage()",
      "slot onJsMessage",
      "slot onSystemtrayActive(QSystemTrayIcon::ActivationReason)",
      "slot onCurrentPropChanged(int,int)",
      "slot onshowWidget()",
      "slot oncloseApp()",
      "slot showMouseConf()",
      "slot showDebug()",
      "slot onTaskFinished(pvhid_client*)",
      "slot deviceHotKeyActive()",
      "slot GetVirtualDeviceStatus()",
      "slot connectVHid()",
      "slot disconnectVHid()",
      "slot slot_downBinFinish()",
      "slot SlocallbackReasult(bool)",
      "slot GetDeviceList()",
  };
  const QMetaObject& meta = Window::staticMetaObject;
  QStringList found;
  for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
    const QMetaMethod m = meta.method(i);
    if (m.methodType() != QMetaMethod::Signal && m.methodType() != QMetaMethod::Slot) continue;
    const QString name = kind(m.methodType()) + ' ' + QString::fromLatin1(m.name());
    const QString full = kind(m.methodType()) + ' ' + QString::fromLatin1(m.methodSignature());
    // The two that carry the browser's counted callback are matched by name.
    if (declared.contains(full))
      found << full;
    else if (declared.contains(name))
      found << name;
  }
  EXPECT_EQ(found, declared);

  const QMetaMethod status = meta.method(meta.indexOfSlot("GetVirtualDeviceStatus()"));
  EXPECT_EQ(status.returnType(), int(QMetaType::Bool));
}

// Nothing in the program emits the write signal: a write sent through it still reaches the device, on
// the device handler's thread, as the connection to the handler's slot is made.
TEST(WindowSignals, AWriteSentThroughTheWindowsSignalReachesTheDevice) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QFile devices(dir.filePath("devices.json"));
  ASSERT_TRUE(devices.open(QIODevice::WriteOnly));
  devices.write(R"({"devices":[{"name":"Mouse","modelId":"25A7FA60","version":"10","serial":"M1","mask":"02",
      "vendorId":"258a","productId":"2060","interface":1,"collections":["07"]}]})");
  devices.close();
  qputenv("QS_USBSIM_DEVICES", dir.filePath("devices.json").toUtf8());
  qputenv("QS_USBSIM_STATE", dir.filePath("state.json").toUtf8());
  devices_handler::setLibraryFolder(QString::fromLocal8Bit(qgetenv("QS_RUNTIME_DIR")));

  Window window;
  emit window.SigWriteDevice("25A7FA60", "W1.0", "50", "1|400|400", "DPI", "1", "0", "0");
  // The stage's value, then its checksum.
  QStringList written;
  const bool arrived = browser_test::waitFor([&] {
    QFile state(dir.filePath("state.json"));
    if (!state.open(QIODevice::ReadOnly)) return false;
    written.clear();
    const QJsonObject mouse = QJsonDocument::fromJson(state.readAll()).object().value("devices").toObject().value("M1").toObject();
    for (const QJsonValue& c : mouse.value("commands").toArray())
      if (c.toObject().value("command").toInt() == 7)
        written << c.toObject().value("address").toString() + ":" + c.toObject().value("data").toString();
    return written.size() >= 2;
  }, 60000);
  EXPECT_TRUE(arrived);
  EXPECT_EQ(written.value(0), "0x0000000c:080800");
  devices_handler::setLibraryFolder(QString());
}

}  // namespace
