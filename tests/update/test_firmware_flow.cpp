// The firmware update flow: one update at a time in the process, its outcome reported once, and its
// thread, handler and flow object gone once it has reported.

#include "device/firmware_image.h"
#include "tests/device/sim_fixture.h"
#include "tests/update/update_test_env.h"
#include "update/update_firmware.h"

#include <QMutex>
#include <QPointer>
#include <QThread>

namespace {

class FirmwareFlow : public SimFixture {
 protected:
  static void SetUpTestSuite() { ensureCoreApp(); }
  void SetUp() override {
    SimFixture::SetUp();
    startSim(R"({"devices":[{"name":"Keyboard","modelId":"258A1001","version":"11","serial":"K1","mask":"03",
      "vendorId":"258a","productId":"1001","interface":1,"collections":["05"]}]})");
  }

  // Starts one flow as the window does and waits until it has reported and its thread is gone.
  QStringList runFlow(const QString& image) {
    QStringList sent;
    QMutex lock;
    EXPECT_TRUE(CupdateFirmware::tryBegin());
    EXPECT_FALSE(CupdateFirmware::tryBegin()) << "a second update waits for the first";
    QPointer<QThread> thread = new QThread;
    QPointer<CupdateFirmware> flow = new CupdateFirmware(thread, image, [&](const QString& text) {
      QMutexLocker guard(&lock);
      sent.append(text);
    });
    thread->start(QThread::InheritPriority);
    EXPECT_TRUE(serveUntil([&] { return !thread && !flow; })) << "thread and flow are freed after the report";
    EXPECT_FALSE(CupdateFirmware::running());
    QMutexLocker guard(&lock);
    return sent;
  }
};

TEST_F(FirmwareFlow, EachUpdateReportsOnceAndFreesItself) {
  const QByteArray payload = "45" + QByteArray(3000, 'p');
  const QString image = path("update.bin");
  QFile f(image);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(FirmwareImage::build("258A1001", payload, FirmwareImage::byteSum(payload)));
  f.close();
  EXPECT_EQ(runFlow(image), QStringList{"updated"});
  EXPECT_EQ(deviceState("K1").value("version").toString(), "45");
  EXPECT_EQ(runFlow(path("missing.bin")), QStringList{"updatefailed"});
  EXPECT_EQ(calls("FinishUpdateRom"), 1);
}

}  // namespace
