// Device writes through the real program and its page: "WriteDevice" and "WriteRGBDevice" as the
// page sends them, what the simulated devices received, and a window that keeps answering while a
// write waits out its device pauses.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <unistd.h>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include "qs_build_config.h"
#include "tests/support/devtools_client.h"
#include "tests/support/page_test_helpers.h"
#include "tests/support/program_runner.h"
#include "tests/support/sim_state.h"

// Declares PrintTo inside Qt's namespace so googletest finds it by argument-dependent lookup, and
// a failed comparison of two QStrings prints both as quoted text rather than as raw bytes.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

// The page each test waits for before it sends anything. QS_PAGE_HOST comes from the build
// configuration and is joined to the literal parts at compile time.
const QString kStartPage = QStringLiteral("http://" QS_PAGE_HOST "/local/Zerk/login.html");

// One keyboard with serial K1 and one mouse with serial M1. device(), journal(), property() and
// memory() read the simulator state by these serials, and the requests name the devices by these
// modelIds.
const char kDevices[] = R"({"devices":[
  {"name":"Keyboard","modelId":"258A1001","version":"12","serial":"K1","mask":"01",
   "vendorId":"258a","productId":"1001","interface":1,"collections":["05"]},
  {"name":"Mouse","modelId":"25A7FA60","version":"10","serial":"M1","mask":"02",
   "vendorId":"258a","productId":"2060","interface":1,"collections":["05","07"]}]})";

// Every test gets a running program, a DevTools connection and a page with the query helper, all
// set up in SetUp. Tests that need other simulator settings stop that program and start their own.
// TearDown stops whichever process is current at the end.
class DeviceWrites : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The Qt application is made once for the whole suite, not once per test.
    ensureQtApp("test_device_writes");
  }
  void SetUp() override {
    // The device list must be on disk before the program starts, since the simulator is pointed at
    // it through the environment.
    ASSERT_TRUE(writeFile(file("devices.json"), kDevices));
    // An application folder of the test's own, for the page files it reads and writes.
    appDir = file("app");
    // The profiles folder is where cacheKeyboardProfile and the profile test put keyboard.xml,
    // relative to this application folder.
    ASSERT_TRUE(QDir().mkpath(appDir + "/profiles"));
    ASSERT_TRUE(makeApplicationFolder(appDir));
    // Later queries read the simulator state back from state.json in the work directory.
    process = startFromFolder(runner, appDir,
                              {"QS_USBSIM_DEVICES=" + file("devices.json"), "QS_USBSIM_STATE=" + file("state.json")});
    devtools = std::make_unique<DevToolsClient>(runner.devToolsPort());
    page = devtools->waitForPage(kStartPage, 15000);
    // An ASSERT in SetUp skips the test body. The program's log is printed so that a page that
    // never appeared can be diagnosed.
    ASSERT_FALSE(page.id.isEmpty()) << runner.logText().toStdString();
    // The later window.__query calls in every test depend on this helper having been evaluated in
    // the page.
    ASSERT_TRUE(devtools->evaluate(page, pageQueryHelper()).toBool());
  }
  void TearDown() override {
    // process may have been replaced by a test that restarted the program, so this stops the last
    // one started.
    stopProgram(process.get());
  }
  // Compact JSON so a request can be spliced into JavaScript source as an object literal.
  static QString json(const QJsonObject& o) { return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)); }
  // The DevTools evaluation waits 5 s longer than the page-side wait. This lets the page's own
  // timeout arrive as an answer before the evaluation itself gives up.
  QJsonObject query(const QJsonObject& request, int waitMs = 60000) {
    return devtools->evaluate(page, QString("window.__query(%1, %2)").arg(json(request)).arg(waitMs), waitMs + 5000)
        .toObject();
  }
  // Each fixture owns its runner, so these paths fall in that runner's work directory.
  QString file(const QString& name) const { return runner.workDir() + "/" + name; }
  // Sends the requests one after another without waiting for any answer, as a page may; `answers` in
  // the order sent, `order` the indexes of the requests in the order their answers came.
  struct Answers {
    // Completion order, for example "1,0" if the second request was answered first.
    QString order;  // as "0,1,2"
    // Promise.all keeps these in sending order, whatever order they were answered in.
    QList<QJsonObject> answers;
    QStringList texts() const {
      QStringList out;
      // A missing "text" gives an empty string, so the list always has one entry per answer.
      for (const QJsonObject& a : answers) out << a.value("text").toString();
      return out;
    }
  };
  // Maps each request to window.__query without awaiting it. Each promise pushes its index on
  // resolution, so order shows the answer sequence while answers stays in send order.
  Answers sendAtOnce(const QList<QJsonObject>& requests, int waitMs = 60000) {
    QJsonArray list;
    for (const QJsonObject& r : requests) list.append(r);
    const QJsonObject got = devtools->evaluate(page, QString(R"((async () => {
        const order = [];
        const answers = await Promise.all(%1.map((r, i) => window.__query(r, %2).then(a => { order.push(i); return a; })));
        return {order: order.join(','), answers};
      })())").arg(QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact))).arg(waitMs), waitMs + 5000)
                                .toObject();
    Answers out;
    out.order = got.value("order").toString();
    // A non-array "answers" yields an empty list, which the tests' size checks catch.
    for (const QJsonValue& a : got.value("answers").toArray()) out.answers << a.toObject();
    return out;
  }
  // The profile the keyboard's writes take their settings from, read into the page file cache.
  void cacheKeyboardProfile();
  // Reads state.json anew on each call, so it reflects the latest write. A missing file, or a
  // serial it lacks, gives an empty object.
  QJsonObject device(const char* serial) const {
    QFile f(file("state.json"));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(f.readAll()).object().value("devices").toObject().value(serial).toObject();
  }
  // M1's recorded commands as "address:data", with the address reprinted in lowercase hex without
  // leading zeros. For example, the address text "0060" is read as 96 and printed as "60".
  QStringList journal() const {
    QStringList out;
    for (const QJsonValue& v : device("M1").value("commands").toArray()) {
      const QJsonObject o = v.toObject();
      out << QString::number(o.value("address").toString().toUInt(nullptr, 16), 16) + ":" + o.value("data").toString();
    }
    return out;
  }

  QString property(int number) const {
    // Properties are keyed by decimal number: property(44) looks up "44". A property never written
    // gives an empty string.
    return device("K1").value("properties").toObject().value(QString::number(number)).toString();
  }
  // Interpretation of the address and length is left to simulatorMemory, applied to K1's state.
  QString memory(uint address, int length) const { return simulatorMemory(device("K1"), address, length); }

  // The runner owns the work directory that file() builds paths in.
  ProgramRunner runner;
  QString appDir;
  std::unique_ptr<QProcess> process;
  // Replaced along with process whenever a test restarts the program, since the DevTools port is
  // asked of the runner again.
  std::unique_ptr<DevToolsClient> devtools;
  DevToolsTarget page;
};

// A WriteDevice request for the mouse model with driver W1.0. Every value is a string, as the page
// sends them. Delay and manner are fixed at "0", and count defaults to "1".
QJsonObject writeRequest(const char* index, const char* task, const char* type, const char* count = "1") {
  return {{"FuncName", "WriteDevice"}, {"Version", "25A7FA60"}, {"DriverVersion", "W1.0"}, {"Index", index},
          {"Task", task},  {"TaskType", type},      {"TaskCount", count},      {"TaskDelay", "0"},
          {"TaskManner", "0"}};
}

// The cases share one program and device, so their order matters. Each asserts only on the journal
// entries it added. Every failure case must add none, whether it lacks memory, has a hostile
// index, lacks fields, carries a huge macro or has wrong types.
TEST_F(DeviceWrites, MouseFamilySettingsFromThePageReachTheDevice) {
  struct Case {
    const char* name;
    QJsonObject request;
    const char* answer;
    QStringList added;
  } cases[] = {
      {"mouse function", writeRequest("61", "LeftClick", "MouseFunction"), "writeDevices success!", {"60:010100", "63:53"}},
      {"hot key", writeRequest("61", "Ctrl+A", "HotKey"), "writeDevices success!",
       {"100:04800100810400410400", "10a:400100c5", "60:050000", "63:50"}},
      {"macro", writeRequest("62", "按下(A)延迟(20)弹起(A)", "Macro", "2"), "writeDevices success!",
       {"49f:02810400001441040000", "4a9:0570", "64:060102", "67:4c"}},
      {"dpi", writeRequest("50", "1|1600|1600", "DPI"), "writeDevices success!", {"c:202000", "f:15"}},
      {"no place in memory", writeRequest("77", "Ctrl+A", "HotKey"), "writeDevices failed!", {}},
      {"hostile index", writeRequest("61\"]|//Key[@Index=\"62", "LeftClick", "MouseFunction"), "writeDevices failed!", {}},
      {"nothing given", {{"FuncName", "WriteDevice"}}, "writeDevices failed!", {}},
      {"huge macro", writeRequest("62", QString("按下(A)弹起(A)").repeated(20000).toUtf8().constData(), "Macro"),
       "writeDevices failed!", {}},
      {"wrong types", {{"FuncName", "WriteDevice"}, {"Version", 42}, {"Index", QJsonArray{61}}, {"Task", QJsonObject{}}},
       "writeDevices failed!", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The journal length before the request marks where this case's own entries begin.
    const QStringList before = journal();
    const QJsonObject r = query(c.request);
    EXPECT_EQ(r.value("text").toString(), c.answer);
    // mid() past the end yields an empty list, which is what the failing cases expect.
    EXPECT_EQ(journal().mid(before.size()), c.added);
  }
}

// The keyboard's profile, as the settings page keeps it: K2.0 and K3.0 keys take their task from it.
const char kProfile[] = R"xml(<?xml version="1.0" encoding="UTF-8"?>
<Configuration><Conf><Key Index="1" Value="Keyboard"/><Key Index="2" Value="258A1001"/></Conf><Mode Index="0">
  <Key Index="10" Name="Key10" PlayWay="1" PlayType="2" PlayCount="3" PlayDelay="300" PlayLight="FF8000" PlayVoices="1"
       PlayJitters="0"><Task Type="Macro" Value="按下(A)弹起(A)"/></Key>
  <Key Index="11" Name="Key11"><Task Type="HotKey" Value="Ctrl+A"/></Key>
  <Key Index="12" Name="Key12"><Task Type="MouseFunction" Value="ScrollUp"/></Key>
  <Key Index="43" Name="KeyLights" Length="3"><Task Type="KeyLights" Value=""/></Key>
  <Key Index="20" Name="Key20" Lod="2" PlayWay="1" PlayDelay="300"><Task Type="HotKey" Value="A"/></Key>
  <Key Index="21" Name="Key21" Lod="0"><Task Type="MouseFunction" Value="ScrollUp"/></Key>
  <Key Index="22" Name="Key22" Lod="0" PlayCount="2"><Task Type="Macro" Value="延迟(1)"/></Key>
</Mode></Configuration>)xml";

// Hex text for that many zero bytes: zeros(10) is twenty '0' characters.
QString zeros(int bytes) { return QString(bytes * 2, '0'); }

// Writes the profile, then has the page read it through ReadFileToStr. The profile test shows that
// a keyboard write fails until this read has happened.
void DeviceWrites::cacheKeyboardProfile() {
  ASSERT_TRUE(writeFile(appDir + "/profiles/keyboard.xml", kProfile));
  ASSERT_EQ(query({{"FuncName", "ReadFileToStr"}, {"FilePath", "profiles/keyboard.xml"}, {"Xpath", "/Configuration/Conf"}})
                .value("answer").toString(),
            "success");
}

// DpiIndex names the DPI slot to read back, as a string.
QJsonObject dpiRead(const char* device, const char* slot) {
  return {{"FuncName", "ReadDevicesDpiVal"}, {"Version", device}, {"DpiIndex", slot}};
}

// The exact text a DPI read answers with. dpi(400, 400) gives {"DpiXVal":"400","DpiYVal":"400"}.
QString dpi(int x, int y) { return QString(R"({"DpiXVal":"%1","DpiYVal":"%2"})").arg(x).arg(y); }

// A page may read a device back right after writing it, without waiting for the write's answer: the
// read answers after the write, with what the write put there.
TEST_F(DeviceWrites, AReadSentRightAfterAWriteSeesWhatItWrote) {
  // The keyboard case writes property 44 from the cached profile, so the cache must be filled
  // first.
  cacheKeyboardProfile();
  const QJsonObject keyboardSound{{"FuncName", "WriteDevice"}, {"Version", "258A1001"}, {"DriverVersion", "K1.0"},
                                  {"Index", "44"}, {"Task", "LeftClick"}, {"TaskType", "MouseFunction"}};
  const QJsonObject keyboardConfig{{"FuncName", "GetWindowsMouseConfig"}, {"Version", "258A1001"}};
  struct Case {
    const char* name;
    QJsonObject write;
    QJsonObject read;
    QString before;  // what the read finds before the write
    QString after;
  } cases[] = {
      {"mouse DPI stage 0", writeRequest("50", "1|400|400", "DPI"), dpiRead("25A7FA60", "0"), dpi(0, 0), dpi(400, 400)},
      // The keyboard's property 44 is what the configuration calls its sound.
      {"keyboard property", keyboardSound, keyboardConfig, "soundVal:0,0", "soundVal:1,1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Checks the starting value, so that finding after in the answer proves the write changed it.
    EXPECT_TRUE(query(c.read).value("text").toString().contains(c.before));
    const Answers got = sendAtOnce({c.write, c.read});
    // "0,1" shows the read was answered only after the write, though both were sent together.
    EXPECT_EQ(got.order, "0,1");
    ASSERT_EQ(got.answers.size(), 2);
    EXPECT_EQ(got.answers[0].value("text").toString(), "writeDevices success!");
    // contains() rather than equality, because the keyboard's configuration answer carries more
    // than the sound value.
    EXPECT_TRUE(got.answers[1].value("text").toString().contains(c.after)) << got.answers[1].value("text").toString().toStdString();
  }
}

// Whatever a page sends one device, writes and reads, is answered in the order it was sent.
TEST_F(DeviceWrites, OneDevicesAnswersComeInTheOrderSent) {
  const QJsonObject config{{"FuncName", "GetWindowsMouseConfig"}, {"Version", "25A7FA60"}};
  // Seven requests to the one mouse, sent together. Reads at 1, 4 and 6 show the latest DPI stage
  // 0 at each point in the sequence.
  const Answers got = sendAtOnce({writeRequest("50", "1|400|400", "DPI"), dpiRead("25A7FA60", "0"), config,
                                  writeRequest("50", "1|1600|1600", "DPI"), dpiRead("25A7FA60", "0"),
                                  writeRequest("61", "Ctrl+A", "HotKey"), dpiRead("25A7FA60", "0")});
  // Any reordering of one device's queue would show here as an out-of-sequence index.
  EXPECT_EQ(got.order, "0,1,2,3,4,5,6");
  const QStringList texts = got.texts();
  ASSERT_EQ(texts.size(), 7);
  EXPECT_EQ(texts[0], "writeDevices success!");
  EXPECT_EQ(texts[1], dpi(400, 400));
  EXPECT_TRUE(texts[2].startsWith("reporVal:")) << texts[2].toStdString();
  EXPECT_EQ(texts[3], "writeDevices success!");
  EXPECT_EQ(texts[4], dpi(1600, 1600));
  EXPECT_EQ(texts[5], "writeDevices success!");
  // The hot key write at 5 leaves DPI stage 0 alone, so the last read still sees 1600.
  EXPECT_EQ(texts[6], dpi(1600, 1600));
}

TEST_F(DeviceWrites, EveryProtocolFamilyWritesTheKeyboardFromItsProfile) {
  ASSERT_TRUE(writeFile(appDir + "/profiles/keyboard.xml", kProfile));
  // Without its profile in the page file cache the keyboard gets nothing.
  const QJsonObject before = query({{"FuncName", "WriteDevice"}, {"Version", "258A1001"}, {"DriverVersion", "K1.0"},
                                    {"Index", "44"}, {"Task", "LeftClick"}, {"TaskType", "MouseFunction"}});
  // Sent before the profile is cached, so this must fail even though the file is already on disk.
  EXPECT_EQ(before.value("text").toString(), "writeDevices failed!");
  ASSERT_EQ(query({{"FuncName", "ReadFileToStr"}, {"FilePath", "profiles/keyboard.xml"}, {"Xpath", "/Configuration/Conf"}})
                .value("answer").toString(),
            "success");

  // One row per write: driver version, index, task fields, the expected success, and the
  // property's expected hex afterwards. The rows run in order against one keyboard, so the macro
  // slots below fill as they go.
  struct Case {
    const char* driver;
    const char* index;
    QString task;
    const char* type;
    const char* count;
    const char* delay;
    const char* manner;
    bool ok;
    int property;
    QString bytes;
  } cases[] = {
      {"K1.0", "44", "LeftClick", "MouseFunction", "1", "0", "0", true, 44, "01010000"},
      {"K1.0", "46", "Ctrl+A", "HotKey", "1", "0", "0", true, 46, "02010400"},
      {"K1.0", "47", "按下(A)弹起(A)", "Macro", "1", "0", "0", true, 47, "04000009"},
      {"K1.0", "21", "12", "LightMode", "1", "0", "0", true, 21, "0c"},
      {"M2.0", "61", "LeftClick", "MouseFunction", "2", "258", "1", true, 61, "0101000001020201"},
      {"M2.0", "62", "Ctrl+A", "HotKey", "1", "0", "0", true, 62, "0201040000010000"},
      {"M2.0", "63", "按下(A)弹起(A)", "Macro", "1", "0", "0", true, 63, "0400000600010000"},
      {"M2.0", "50", "2|1600|800|FF0000", "DPI", "1", "0", "0", true, 50, "0220001000ff0000"},
      {"M1.0", "64", "RightClick", "MouseFunction", "1", "0", "0", true, 64, "01020000"},
      {"M1.0", "66", "Shift+B", "HotKey", "1", "0", "0", true, 66, "02020500"},
      {"M1.0", "67", "延迟(300)", "Macro", "2", "0", "0", true, 67, "04000106"},
      {"M1.0", "51", "1|800|400", "DPI", "1", "0", "0", true, 51, "0110001000ffffff"},
      {"M4.0", "65", "按下(LSHIFT)弹起(LSHIFT)", "Macro", "1", "0", "0", true, 65, "0400000600010000"},
      {"M4.0", "68", "Forward", "MouseFunction", "3", "0", "2", true, 68, "0110000002030000"},
      {"M4.0", "69", "ESC", "HotKey", "1", "0", "0", true, 69, "0200290000010000"},
      {"M4.0", "42", "FF8000", "LightRGB", "1", "0", "0", true, 42, "ff8000"},
      {"K2.0", "10", "", "", "1", "0", "0", true, 10, "0112032c0100ff8000010004000900"},
      {"K2.0", "11", "", "", "1", "0", "0", true, 11, "01" + zeros(10) + "02010400"},
      {"K2.0", "12", "", "", "1", "0", "0", true, 12, "01" + zeros(10) + "01110000"},
      {"K2.0", "43", "1,2,3", "", "1", "0", "0", true, 43, "010203"},
      {"K3.0", "20", "", "", "1", "0", "0", true, 20, "0101012c010101" "02000400" + zeros(34)},
      {"K3.0", "21", "", "", "1", "0", "0", true, 21, "01000100" "00" "00ff" "01110000" + zeros(34)},
      {"K3.0", "22", "", "", "1", "0", "0", true, 22, "01000200" "00" "00ff" "04010600" + zeros(34)},
      {"K3.0", "43", "4,5,6", "", "1", "0", "0", true, 43, "040506"},
      {"K3.0", "5", "A", "HotKey", "1", "0", "0", false, 5, ""},
      {"K4.0", "30", "A", "HotKey", "1", "0", "0", false, 30, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.driver) + " " + c.index + " " + c.type);
    const QJsonObject r = query({{"FuncName", "WriteDevice"}, {"Version", "258A1001"}, {"DriverVersion", c.driver},
                                 {"Index", c.index}, {"Task", c.task}, {"TaskType", c.type}, {"TaskCount", c.count},
                                 {"TaskDelay", c.delay}, {"TaskManner", c.manner}});
    // K3.0 index 5 and every K4.0 write are the refused cases.
    EXPECT_EQ(r.value("text").toString(), c.ok ? "writeDevices success!" : "writeDevices failed!");
    // For refused rows, bytes is empty: the property must stay unwritten.
    EXPECT_EQ(property(c.property), c.bytes);
  }
  // The macros went to the first free slot of each definition's area.
  EXPECT_EQ(memory(0x1250, 10), "84040004040007010000");
  EXPECT_EQ(memory(0xA00, 7), "84040004040000");
  EXPECT_EQ(memory(0xC00, 7), "84e10004e10000");
  // zeros(191) pads the expected property to its full length of 200 bytes.
  EXPECT_EQ(property(181), "840400040400070300" + zeros(191));
  EXPECT_EQ(property(182), "060100070200" + zeros(194));
}

TEST_F(DeviceWrites, KeyColoursFromThePageReachTheKeyboard) {
  // The page sends Data as a JSON array serialised to text, not as an array value.
  const QString data = QString::fromUtf8(QJsonDocument(QJsonArray{"ESC#FF0000", "A#00FF00"}).toJson(QJsonDocument::Compact));
  const QJsonObject ok = query({{"FuncName", "WriteRGBDevice"}, {"Version", "258A1001"}, {"DriverVersion", "K1.0"}, {"Data", data}});
  EXPECT_EQ(ok.value("answer").toString(), "success");
  // The answer echoes Data with its brackets and outer quotes removed, as this expected text shows
  // for ["ESC#FF0000","A#00FF00"].
  EXPECT_EQ(ok.value("text").toString(), R"(ESC#FF0000","A#00FF00)");
  const QByteArray block = QByteArray::fromHex(device("K1").value("lighting").toString().toLatin1());
  // The lighting block is 1024 bytes, whatever keys were given.
  ASSERT_EQ(block.size(), 1024);
  EXPECT_EQ(block.mid(8, 3).toHex(), "ff0000");
  // The entry for A lands 3 * 64 bytes past the entry for ESC.
  EXPECT_EQ(block.mid(8 + 3 * 64, 3).toHex(), "00ff00");

  // A protocol without a definition, or a device that is not there, is told as a failure.
  for (const QJsonObject& request :
       {QJsonObject{{"FuncName", "WriteRGBDevice"}, {"Version", "258A1001"}, {"DriverVersion", "K4.0"}, {"Data", data}},
        QJsonObject{{"FuncName", "WriteRGBDevice"}, {"Version", "258A9999"}, {"DriverVersion", "K1.0"}, {"Data", data}},
        QJsonObject{{"FuncName", "WriteRGBDevice"}}}) {
    // Covers a driver version without a definition, an unknown model and a request with no fields.
    // All three must answer the same failure text.
    const QJsonObject r = query(request);
    EXPECT_EQ(r.value("answer").toString(), "failure") << json(request).toStdString();
    EXPECT_EQ(r.value("text").toString(), "WriteRGBDevice failed!");
  }
  QJsonArray many;
  // 20000 entries before a last one, to show that a very long list is still accepted in full.
  for (int i = 0; i < 20000; ++i) many.append(QString("K%1#FFFFFF").arg(i));
  many.append("Q#0000FF");
  const QJsonObject huge = query({{"FuncName", "WriteRGBDevice"}, {"Version", "258A1001"}, {"DriverVersion", "K1.0"},
                                  {"Data", QString::fromUtf8(QJsonDocument(many).toJson(QJsonDocument::Compact))}});
  EXPECT_EQ(huge.value("answer").toString(), "success");
  // The final entry still reaches its place in the block, so the long list was not cut short
  // before it.
  EXPECT_EQ(QByteArray::fromHex(device("K1").value("lighting").toString().toLatin1()).mid(8 + 3 * 43, 3).toHex(), "0000ff");
  const QJsonObject empty = query({{"FuncName", "WriteRGBDevice"}, {"Version", "258A1001"}, {"DriverVersion", "K1.0"}, {"Data", "[]"}});
  EXPECT_EQ(empty.value("answer").toString(), "success");
  // An empty array succeeds with empty text.
  EXPECT_EQ(empty.value("text").toString(), "");
}

// While a device write is held in progress the window answers other queries; the write's own answer
// comes once the device is done.
TEST_F(DeviceWrites, TheWindowAnswersWhileADeviceWriteIsInProgress) {
  // The gate file must exist before the program starts, so the simulator holds the first device
  // write.
  const QString gate = file("hold");
  QFile hold(gate);
  ASSERT_TRUE(hold.open(QIODevice::WriteOnly));
  hold.close();
  stopProgram(process.get());
  // Started with runner.start rather than from appDir, since this test reads no profile.
  process = runner.start({}, {"QS_USBSIM_DEVICES=" + file("devices.json"), "QS_USBSIM_STATE=" + file("state.json"),
                              "QS_USBSIM_HOLD=" + gate});
  devtools = std::make_unique<DevToolsClient>(runner.devToolsPort());
  // The restart needs a new DevTools connection and a new page, and the helper must be evaluated
  // again.
  page = devtools->waitForPage(kStartPage, 15000);
  ASSERT_FALSE(page.id.isEmpty());
  ASSERT_TRUE(devtools->evaluate(page, pageQueryHelper()).toBool());

  // Starts the mouse write without awaiting it, then awaits another query with a 5 s page wait.
  // The result records whether the write had been answered by then.
  const QJsonObject during = devtools->evaluate(page, QString(R"(
      (async () => {
        window.__written = false;
        window.__write = window.__query(%1, 60000).then(r => { window.__written = true; return r; });
        const other = await window.__query({FuncName: 'GetWindowsKeyboreadConfig'}, 5000);
        return {other: other.answer, written: window.__written};
      })())").arg(json(writeRequest("61", "Ctrl+A", "HotKey"))), 15000).toObject();
  EXPECT_EQ(during.value("other").toString(), "success");
  // The write is still held, so it must be unanswered even though the later query was.
  EXPECT_FALSE(during.value("written").toBool());
  // Nothing reached the mouse's journal while the gate stood.
  EXPECT_TRUE(journal().isEmpty());

  // Removing the gate releases the held write.
  ASSERT_TRUE(QFile::remove(gate));
  const QJsonObject written = devtools->evaluate(page, "window.__write", 65000).toObject();
  EXPECT_EQ(written.value("text").toString(), "writeDevices success!");
  // Four entries, the same count the hot key case adds in the first test.
  EXPECT_EQ(journal().size(), 4);
}

// A mouse held in a pause of the page's hot key write holds no other device: the keyboard is read, and
// its colours written meanwhile reach it and are answered. The mouse's answers, its write's and then
// those of the read sent right behind it, come once it has the whole hot key.
TEST_F(DeviceWrites, TheKeyboardIsWrittenWhileAMouseWaitsOutAPause) {
  // The device clock waits on this file during the mouse's pauses, and marks the wait by creating
  // gate + ".waiting".
  const QString gate = file("pause");
  ASSERT_TRUE(writeFile(gate, ""));
  stopProgram(process.get());
  process = startFromFolder(runner, appDir,
                            {"QS_USBSIM_DEVICES=" + file("devices.json"), "QS_USBSIM_STATE=" + file("state.json"),
                             "QS_DEVICE_CLOCK=held:" + gate});
  devtools = std::make_unique<DevToolsClient>(runner.devToolsPort());
  page = devtools->waitForPage(kStartPage, 15000);
  ASSERT_FALSE(page.id.isEmpty()) << runner.logText().toStdString();
  ASSERT_TRUE(devtools->evaluate(page, pageQueryHelper()).toBool());
  // The mouse's memory writes (the timer's keep-alive commands left out).
  const auto settings = [&] {
    QStringList out;
    for (const QJsonValue& v : device("M1").value("commands").toArray())
      if (v.toObject().value("command").toInt() == 7)
        out << QString::number(v.toObject().value("address").toString().toUInt(nullptr, 16), 16) + ":" +
                   v.toObject().value("data").toString();
    return out;
  };

  // The mouse's DPI read sent right behind its write waits for it.
  ASSERT_TRUE(devtools->evaluate(page, QString(R"((() => {
      window.__answered = [];
      window.__write = window.__query(%1, 60000).then(r => { window.__answered.push('write'); return r; });
      window.__read = window.__query(%2, 60000).then(r => { window.__answered.push('read'); return r; });
      return true; })())").arg(json(writeRequest("61", "Ctrl+A", "HotKey")), json(dpiRead("25A7FA60", "0")))).toBool());
  // Polls every 20 ms for up to 60 s until the mouse has entered a pause.
  const QDeadlineTimer bound(60000);
  while (!QFile::exists(gate + ".waiting") && !bound.hasExpired()) QThread::msleep(20);
  ASSERT_TRUE(QFile::exists(gate + ".waiting")) << "the mouse never began a pause";
  // The keyboard is read meanwhile.
  EXPECT_EQ(query(dpiRead("258A1001", "1"), 30000).value("answer").toString(), "success");

  const QString data = QString::fromUtf8(QJsonDocument(QJsonArray{"ESC#FF0000"}).toJson(QJsonDocument::Compact));
  const QJsonObject rgb =
      query({{"FuncName", "WriteRGBDevice"}, {"Version", "258A1001"}, {"DriverVersion", "K1.0"}, {"Data", data}}, 30000);
  EXPECT_EQ(rgb.value("answer").toString(), "success");
  // The colours reached the keyboard's state, not just an answer.
  EXPECT_EQ(QByteArray::fromHex(device("K1").value("lighting").toString().toLatin1()).mid(8, 3).toHex(), "ff0000");
  // The paused hot key has written nothing to the mouse yet.
  EXPECT_TRUE(settings().isEmpty());
  // Neither mouse query may be answered before the pause ends.
  EXPECT_EQ(devtools->evaluate(page, "window.__answered.join()").toString(), "") << "answered before the mouse had it";

  ASSERT_TRUE(QFile::remove(gate));
  const QJsonObject written = devtools->evaluate(page, "window.__write", 65000).toObject();
  EXPECT_EQ(written.value("text").toString(), "writeDevices success!");
  // The read comes after the write and sees stage 0 still at 0, because a hot key does not touch
  // DPI.
  EXPECT_EQ(devtools->evaluate(page, "window.__read", 65000).toObject().value("text").toString(), dpi(0, 0));
  EXPECT_EQ(devtools->evaluate(page, "window.__answered.join()").toString(), "write,read");
  // The same four writes, in the same order, that the hot key case records in the first test.
  EXPECT_EQ(settings(), (QStringList{"100:04800100810400410400", "10a:400100c5", "60:050000", "63:50"}));
}

// A write the mouse refuses ends its request there: the page is told it failed, and what that write
// would have been followed by (the setting's checksum) is not sent. The requests behind it are still
// served, in their order.
TEST_F(DeviceWrites, AWriteTheDeviceRefusesEndsItsRequestAndTheQueueGoesOn) {
  stopProgram(process.get());
  const QString log = file("calls.log");
  process = startFromFolder(runner, appDir,
                            {"QS_USBSIM_DEVICES=" + file("devices.json"), "QS_USBSIM_STATE=" + file("state.json"),
                             "QS_USBSIM_LOG=" + log, "QS_USBSIM_FAIL=dcW1WriteAddress"});
  devtools = std::make_unique<DevToolsClient>(runner.devToolsPort());
  page = devtools->waitForPage(kStartPage, 15000);
  ASSERT_FALSE(page.id.isEmpty()) << runner.logText().toStdString();
  ASSERT_TRUE(devtools->evaluate(page, pageQueryHelper()).toBool());

  const Answers got = sendAtOnce({writeRequest("61", "LeftClick", "MouseFunction"), dpiRead("25A7FA60", "0"),
                                  writeRequest("50", "1|400|400", "DPI"), dpiRead("25A7FA60", "0")});
  // Failures do not stall the queue. Each request is still answered, in the order sent.
  EXPECT_EQ(got.order, "0,1,2,3");
  // Both reads see the untouched DPI, because neither write took effect.
  EXPECT_EQ(got.texts(), (QStringList{"writeDevices failed!", dpi(0, 0), "writeDevices failed!", dpi(0, 0)}));
  // value(0) returns an empty object when there are no answers, so this fails cleanly instead of
  // crashing.
  ASSERT_EQ(got.answers.value(0).value("answer").toString(), "failure");

  // The memory writes the mouse was sent (the keep-alive's command 4 left out): each setting once,
  // never its checksum.
  QStringList tried;
  // Keeps only command 7 lines, and reduces each to its address and the text after " => ".
  for (const QString& line : QString::fromUtf8(readFile(log)).split('\n', Qt::SkipEmptyParts))
    if (line.startsWith("dcW1WriteAddress ") && line.contains(" command=7 "))
      tried << line.section(" address=", 1).section(' ', 0, 0) + " => " + line.section(" => ", 1);
  // One attempt per setting and nothing after it. The first failure ended each request before any
  // further write.
  EXPECT_EQ(tried, (QStringList{"96 => 0", "12 => 0"}));
  // Refused writes leave nothing in the mouse's recorded state.
  EXPECT_TRUE(journal().isEmpty());
}

}  // namespace
