// The main window's meta-object: the signals and slots others connect to by their signature texts
// are there, in their declared order, with their argument types.

#include <gtest/gtest.h>

#include <QMetaMethod>
#include <QStringList>

#include "app/window.h"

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

}  // namespace
