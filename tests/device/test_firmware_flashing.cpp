// Firmware flashing against the device simulator: the call sequence and its pauses, the blocks with
// their lengths and offsets, and images that are refused before any device is touched.

#include "device/device_data_handler.h"
#include "device/firmware_image.h"
#include "tests/device/sim_fixture.h"

#include <QtEndian>

namespace {

// The single simulated device: serial K1 is the one whose state the tests read back, and model id
// 258A1001 is the one the good images are built for.
const QByteArray kDevices = R"({"devices":[
  {"name":"Keyboard","modelId":"258A1001","version":"11","serial":"K1","mask":"03","vendorId":"258a",
   "productId":"1001","interface":1,"collections":["05"]}]})";

// Fills the payload with repeating digit characters, byte i being '0' + (7·i mod 10), so indices
// 0, 1, 2 give '0', '7', '4'.
QByteArray payloadOf(int size) {
  QByteArray p(size, '\0');
  for (int i = 0; i < size; ++i) p[i] = char('0' + (i * 7) % 10);
  return p;
}

class FirmwareFlashing : public SimFixture {
 protected:
  // Every test starts with the keyboard present, and the looping tests remove state.json and
  // restart the simulator for each case.
  void SetUp() override {
    SimFixture::SetUp();
    startSim(kDevices);
  }
  // Every call writes to the same update.bin, replacing the previous image, and returns its path
  // for flash().
  QString writeImage(const QByteArray& bytes) {
    const QString file = path("update.bin");
    QFile f(file);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return file;
  }
  // A new handler with no parent is made for each flash, and the test sees only updateFirmware's
  // result.
  bool flash(const QString& file) {
    device_data_handler handler(nullptr);
    return handler.updateFirmware(file);
  }
  // The firmware-related calls in order, as "entry key=value…" without the path.
  QStringList firmwareCalls() {
    QStringList out;
    QFile f(path("calls.log"));
    if (!f.open(QIODevice::ReadOnly)) return out;
    for (QString line : QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts)) {
      // Drops the path= and filter= tokens so that the expected lines don't depend on the
      // temporary directory.
      line.replace(QRegularExpression(" (path|filter)=\\S+"), "");
      // "Rom " with its space matches EraseRom, WriteRom, CheckRom and FinishUpdateRom entries,
      // which are all followed by " key=…" or " =>".
      if (line.startsWith("dcDevices") || line.startsWith("Reset") || line.startsWith("DeviceExist") ||
          line.contains("Rom "))
        out.append(line.section(" => ", 0, 0) + " => " + line.section(" => ", 1));
    }
    return out;
  }
};

// Blocks hold at most 2000 bytes: a 4000-byte payload gives two full blocks and then a zero-length
// write at offset 4000, while 2001 gives 2000 + 1. The pauses show one 20 per write, framed by
// 10000, 1000 before and 1000, 100, 3000 after.
TEST_F(FirmwareFlashing, BlocksGoToTheBootLoaderInOrderWithTheirPauses) {
  struct Case {
    int payload;
    QStringList writes;
    std::vector<int> pauses;
  } cases[] = {
      {4000, {"WriteRom length=2000 offset=0 => 1", "WriteRom length=2000 offset=2000 => 1",
              "WriteRom length=0 offset=4000 => 1"},
       {10000, 1000, 20, 20, 20, 1000, 100, 3000}},
      {2001, {"WriteRom length=2000 offset=0 => 1", "WriteRom length=1 offset=2000 => 1"},
       {10000, 1000, 20, 20, 1000, 100, 3000}},
  };
  for (const Case& c : cases) {
    QFile::remove(path("state.json"));
    startSim(kDevices);
    // The recorded pauses and the call log are cleared so that each case compares only its own
    // flash.
    clock.pauses.clear();
    QFile::remove(path("calls.log"));
    // The payload starts with "42", the version the device is expected to report afterwards, and
    // c.payload counts those two bytes too.
    const QByteArray payload = "42" + payloadOf(c.payload - 2);
    const QString file = writeImage(FirmwareImage::build("258A1001", payload, FirmwareImage::byteSum(payload)));

    ASSERT_TRUE(flash(file)) << c.payload;
    EXPECT_FALSE(QFile::exists(file)) << "a flashed image is removed";
    // The flash enumerates, resets in mode 1, waits for the Vid_258a&Pid_ff12 device, enumerates
    // again and erases before any block is written.
    QStringList expected = {"dcDevices count=1 => 1", "Reset mode=1 argument=0 => 1",
                            "DeviceExist device=Vid_258a&Pid_ff12 => 1", "dcDevices count=1 => 1", "EraseRom => 1"};
    expected += c.writes;
    expected += {QString("CheckRom length=%1 check=%2 => 1").arg(c.payload).arg(FirmwareImage::byteSum(payload)),
                 "FinishUpdateRom => 1"};
    EXPECT_EQ(firmwareCalls().join('\n').toStdString(), expected.join('\n').toStdString());
    EXPECT_EQ(clock.taken(), c.pauses);
    const QJsonObject state = deviceState("K1");
    EXPECT_EQ(state.value("firmwareUpdates").toInt(), 1);
    EXPECT_EQ(state.value("version").toString(), "42") << "the device reports the new firmware's version";
  }
}

TEST_F(FirmwareFlashing, BadImagesAreRefusedBeforeAnyDeviceCallAndKept) {
  const QByteArray good = FirmwareImage::build("258A1001", payloadOf(100), FirmwareImage::byteSum(payloadOf(100)));
  auto with = [&](int offset, QByteArray bytes) {
    QByteArray image = good;
    // replace() with an equal-length replacement overwrites in place, so the image keeps its size.
    image.replace(offset, bytes.size(), bytes);
    return image;
  };
  auto le64 = [](quint64 v) {
    QByteArray b(8, '\0');
    // The length field is written as 8 little-endian bytes.
    qToLittleEndian<quint64>(v, reinterpret_cast<uchar*>(b.data()));
    return b;
  };
  struct Case {
    const char* name;
    QByteArray image;
  } cases[] = {
      {"empty file", QByteArray()},
      {"short of the check value", good.left(firmware_layout::kMinFileSize - 1)},
      {"larger than an image", good + QByteArray(1, '\0')},
      {"wrong mark", with(0, QByteArray("\x17\x10\0\0", 4))},
      {"second word not 0", with(4, QByteArray("\1\0\0\0", 4))},
      {"no model id", with(firmware_layout::kModelIdOffset, QByteArray(28, '\0'))},
      {"length 0", with(firmware_layout::kLengthOffset, le64(0))},
      {"length past the image", with(firmware_layout::kLengthOffset, le64(66937))},
      {"length beyond 32 bits", with(firmware_layout::kLengthOffset, le64((quint64(1) << 32) + 100))},
  };
  for (const Case& c : cases) {
    const QString file = writeImage(c.image);
    EXPECT_FALSE(flash(file)) << c.name;
    EXPECT_TRUE(QFile::exists(file)) << c.name << ": a refused image is kept";
    // The call counts are never reset between cases, so this sum stays 0 only if no case has
    // reached the device so far.
    EXPECT_EQ(calls("dcDevices") + calls("Reset") + calls("EraseRom") + calls("WriteRom"), 0) << c.name;
  }
  // A path that does not exist is refused as well.
  EXPECT_FALSE(flash(path("missing.bin")));
}

TEST_F(FirmwareFlashing, FailedStepsEndTheFlashWithNothingWritten) {
  const QByteArray payload = payloadOf(3000);
  struct Case {
    const char* name;
    QString model;
    quint32 check;
    const char* fail;
    // The expected call count for each step up to the failure.
    int resets, erases, writes, checks;
  } cases[] = {
      {"model not listed", "258A9999", FirmwareImage::byteSum(payload), "", 0, 0, 0, 0},
      {"boot loader never appears", "258A1001", FirmwareImage::byteSum(payload), "Reset", 1, 0, 0, 0},
      {"check refused", "258A1001", FirmwareImage::byteSum(payload) + 1, "", 1, 1, 2, 1},
  };
  for (const Case& c : cases) {
    QFile::remove(path("state.json"));
    startSim(kDevices);
    // Sets which simulated entry fails for this case.
    hook<void (*)(const char*)>("usbsim_set_fail")(c.fail);
    EXPECT_FALSE(flash(writeImage(FirmwareImage::build(c.model, payload, c.check)))) << c.name;
    EXPECT_EQ(calls("Reset"), c.resets) << c.name;
    EXPECT_EQ(calls("EraseRom"), c.erases) << c.name;
    EXPECT_EQ(calls("WriteRom"), c.writes) << c.name;
    EXPECT_EQ(calls("CheckRom"), c.checks) << c.name;
    EXPECT_EQ(calls("FinishUpdateRom"), 0) << c.name;
    // The update counter stays at 0 because no flash finished.
    EXPECT_EQ(deviceState("K1").value("firmwareUpdates").toInt(), 0) << c.name;
  }
}

}  // namespace
