// Device writes through the real program and its page: "WriteDevice" and "WriteRGBDevice" as the
// page sends them, what the simulated devices received, and a window that keeps answering while a
// write waits out its device pauses.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "qs_build_config.h"
#include "tests/support/devtools_client.h"
#include "tests/support/program_runner.h"

namespace {

const QString kStartPage = QStringLiteral("http://" QS_PAGE_HOST "/local/Zerk/login.html");

const char* const kQueryHelper = R"(
  window.__query = (request, waitMs) => new Promise(resolve => {
    const timer = setTimeout(() => resolve({answer: 'none'}), waitMs);
    window.cefQuery({request: JSON.stringify(request),
      onSuccess: text => { clearTimeout(timer); resolve({answer: 'success', text}); },
      onFailure: (code, text) => { clearTimeout(timer); resolve({answer: 'failure', code, text}); }});
  });
  true
)";

const char kDevices[] = R"({"devices":[
  {"name":"Keyboard","modelId":"258A1001","version":"12","serial":"K1","mask":"01",
   "vendorId":"258a","productId":"1001","interface":1,"collections":["05"]},
  {"name":"Mouse","modelId":"25A7FA60","version":"10","serial":"M1","mask":"02",
   "vendorId":"258a","productId":"2060","interface":1,"collections":["05","07"]}]})";

class DeviceWrites : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "test_device_writes";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
  }
  void SetUp() override {
    QFile devices(file("devices.json"));
    ASSERT_TRUE(devices.open(QIODevice::WriteOnly));
    devices.write(kDevices);
    devices.close();
    process = runner.start({}, {"QS_USBSIM_DEVICES=" + file("devices.json"), "QS_USBSIM_STATE=" + file("state.json")});
    devtools = std::make_unique<DevToolsClient>(runner.devToolsPort());
    page = devtools->waitForPage(kStartPage, 15000);
    ASSERT_FALSE(page.id.isEmpty()) << runner.logText().toStdString();
    ASSERT_TRUE(devtools->evaluate(page, kQueryHelper).toBool());
  }
  void TearDown() override {
    if (process) {
      process->kill();
      process->waitForFinished(5000);
    }
  }
  static QString json(const QJsonObject& o) { return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)); }
  QJsonObject query(const QJsonObject& request, int waitMs = 5000) {
    return devtools->evaluate(page, QString("window.__query(%1, %2)").arg(json(request)).arg(waitMs), waitMs + 5000)
        .toObject();
  }
  QString file(const QString& name) const { return runner.workDir() + "/" + name; }
  QJsonObject device(const char* serial) const {
    QFile f(file("state.json"));
    f.open(QIODevice::ReadOnly);
    return QJsonDocument::fromJson(f.readAll()).object().value("devices").toObject().value(serial).toObject();
  }
  QStringList journal() const {
    QStringList out;
    for (const QJsonValue& v : device("M1").value("commands").toArray()) {
      const QJsonObject o = v.toObject();
      out << QString::number(o.value("address").toString().toUInt(nullptr, 16), 16) + ":" + o.value("data").toString();
    }
    return out;
  }

  ProgramRunner runner;
  std::unique_ptr<QProcess> process;
  std::unique_ptr<DevToolsClient> devtools;
  DevToolsTarget page;
};

QJsonObject writeRequest(const char* index, const char* task, const char* type, const char* count = "1") {
  return {{"FuncName", "WriteDevice"}, {"Version", "25A7FA60"}, {"DriverVersion", "W1.0"}, {"Index", index},
          {"Task", task},  {"TaskType", type},      {"TaskCount", count},      {"TaskDelay", "0"},
          {"TaskManner", "0"}};
}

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
    const QStringList before = journal();
    const QJsonObject r = query(c.request);
    EXPECT_EQ(r.value("text").toString(), c.answer);
    EXPECT_EQ(journal().mid(before.size()), c.added);
  }
}

TEST_F(DeviceWrites, KeyColoursFromThePageReachTheKeyboard) {
  const QString data = QString::fromUtf8(QJsonDocument(QJsonArray{"ESC#FF0000", "A#00FF00"}).toJson(QJsonDocument::Compact));
  const QJsonObject ok = query({{"FuncName", "WriteRGBDevice"}, {"Version", "258A1001"}, {"DriverVersion", "K1.0"}, {"Data", data}});
  EXPECT_EQ(ok.value("answer").toString(), "success");
  EXPECT_EQ(ok.value("text").toString(), R"(ESC#FF0000","A#00FF00)");
  const QByteArray block = QByteArray::fromHex(device("K1").value("lighting").toString().toLatin1());
  ASSERT_EQ(block.size(), 1024);
  EXPECT_EQ(block.mid(8, 3).toHex(), "ff0000");
  EXPECT_EQ(block.mid(8 + 3 * 64, 3).toHex(), "00ff00");

  // A protocol without a definition, or a device that is not there, is told as a failure.
  for (const QJsonObject& request :
       {QJsonObject{{"FuncName", "WriteRGBDevice"}, {"Version", "258A1001"}, {"DriverVersion", "K4.0"}, {"Data", data}},
        QJsonObject{{"FuncName", "WriteRGBDevice"}, {"Version", "258A9999"}, {"DriverVersion", "K1.0"}, {"Data", data}},
        QJsonObject{{"FuncName", "WriteRGBDevice"}}}) {
    const QJsonObject r = query(request);
    EXPECT_EQ(r.value("answer").toString(), "failure") << json(request).toStdString();
    EXPECT_EQ(r.value("text").toString(), "WriteRGBDevice failed!");
  }
  QJsonArray many;
  for (int i = 0; i < 20000; ++i) many.append(QString("K%1#FFFFFF").arg(i));
  many.append("Q#0000FF");
  const QJsonObject huge = query({{"FuncName", "WriteRGBDevice"}, {"Version", "258A1001"}, {"DriverVersion", "K1.0"},
                                  {"Data", QString::fromUtf8(QJsonDocument(many).toJson(QJsonDocument::Compact))}});
  EXPECT_EQ(huge.value("answer").toString(), "success");
  EXPECT_EQ(QByteArray::fromHex(device("K1").value("lighting").toString().toLatin1()).mid(8 + 3 * 43, 3).toHex(), "0000ff");
  const QJsonObject empty = query({{"FuncName", "WriteRGBDevice"}, {"Version", "258A1001"}, {"DriverVersion", "K1.0"}, {"Data", "[]"}});
  EXPECT_EQ(empty.value("answer").toString(), "success");
  EXPECT_EQ(empty.value("text").toString(), "");
}

// A hot key write waits twice 300 ms between its device commands; the window answers other queries
// meanwhile, and the write's own answer comes when its last command is done.
TEST_F(DeviceWrites, TheWindowAnswersWhileAWriteWaitsOutItsPauses) {
  const QJsonArray order = devtools->evaluate(page, QString(R"(
      (async () => {
        const order = [];
        const write = window.__query(%1, 10000).then(r => order.push('write:' + r.text));
        const other = window.__query({FuncName: 'GetWindowsKeyboreadConfig'}, 10000).then(r => order.push('other:' + r.answer));
        await Promise.all([write, other]);
        return order;
      })())").arg(json(writeRequest("61", "Ctrl+A", "HotKey"))), 20000).toArray();
  EXPECT_EQ(order, (QJsonArray{"other:success", "write:writeDevices success!"}));
  EXPECT_EQ(journal().size(), 4);
}

}  // namespace
