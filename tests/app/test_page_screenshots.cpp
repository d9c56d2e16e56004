// Every page of the program in both languages, on a screen of 1280 x 800 of its own: at the window's
// first size nothing is cut off (names, texts, placeholders), and at full screen nothing is cut either;
// each view at full screen is saved as a picture (QS_SCREENSHOT_DIR) for a reviewer to look at.

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QSet>

#include "qs_build_config.h"
#include "tests/support/devtools_client.h"
#include "tests/support/page_test_helpers.h"
#include "tests/support/program_runner.h"
#include "tests/support/x_display.h"

namespace {

const QString kPages = QStringLiteral("http://" QS_PAGE_HOST "/local/");

QByteArray devices() {
  return R"({"devices":[
    {"name":"QS Gaming Keyboard","modelId":"258A1001","version":"11","serial":"K1","mask":"03","vendorId":"258a",
     "productId":"1001","interface":1,"collections":["05"],"properties":{}},
    {"name":"QS Gaming Mouse","modelId":"25A7FA60","version":"11","serial":"M1","mask":"03","vendorId":"258a",
     "productId":"2060","interface":1,"collections":["05","07"],
     "properties":{"40":"01","48":"01","51":"0020002000000000"}}]})";
}

// What is cut off in the view: shown elements whose own text overflows a box that clips or scrolls it
// sideways, placeholders wider than their field, the page or a box of it scrolling sideways, shown
// elements reaching past the window's right edge, and short words broken across lines ("设置" a
// character a line).
const char kCutOff[] = R"((() => {
  const shown = el => el.getClientRects().length > 0 && getComputedStyle(el).visibility !== 'hidden';
  const ownText = el => Array.from(el.childNodes).some(n => n.nodeType === 3 && n.textContent.trim());
  const name = el => el.tagName.toLowerCase() + (el.id ? '#' + el.id : '') +
      (typeof el.className === 'string' && el.className.trim() ? '.' + el.className.trim().split(/\s+/).join('.') : '');
  const measure = document.createElement('canvas').getContext('2d');
  const cut = [];
  document.querySelectorAll('body *').forEach(el => {
    if (!shown(el)) return;
    const cs = getComputedStyle(el);
    if (ownText(el) && cs.overflowX !== 'visible' && el.scrollWidth > el.clientWidth + 1)
      cut.push(name(el) + ': ' + el.textContent.trim().slice(0, 40));
    if (el.placeholder && el.clientWidth > 0) {
      measure.font = cs.font;
      const room = el.clientWidth - parseFloat(cs.paddingLeft) - parseFloat(cs.paddingRight);
      if (measure.measureText(el.placeholder).width > room + 1) cut.push(name(el) + ' placeholder: ' + el.placeholder);
    }
    if ((cs.overflowX === 'auto' || cs.overflowX === 'scroll') && el.scrollWidth > el.clientWidth + 1)
      cut.push(name(el) + ' scrolls sideways: ' + el.scrollWidth + ' in ' + el.clientWidth);
    if (el.getBoundingClientRect().right > window.innerWidth + 1)
      cut.push(name(el) + ' past the right edge: ' + Math.round(el.getBoundingClientRect().right));
    for (const n of el.childNodes) {
      const word = n.nodeType === 3 ? n.textContent.trim() : '';
      if (!word || word.length > 8 || /\s/.test(word)) continue;
      const range = document.createRange();
      range.selectNodeContents(n);
      const lines = new Set(Array.from(range.getClientRects()).filter(r => r.width > 0).map(r => Math.round(r.top)));
      if (lines.size > 1) cut.push(name(el) + ' broken across lines: ' + word);
    }
  });
  const page = document.scrollingElement;
  if (page.scrollWidth > window.innerWidth + 1) cut.push('the page scrolls sideways: ' + page.scrollWidth);
  return cut;
})())";

struct Language {
  const char* locale;
  const char* pageLang;
  const char* folder;
};

class PageScreenshots : public ::testing::TestWithParam<Language> {
 protected:
  static void SetUpTestSuite() { ensureQtApp("test_page_screenshots"); }
  void TearDown() override { stopProgram(process.get()); }

  void start() {
    ASSERT_TRUE(display.ok());
    ASSERT_TRUE(writeFile(runner.workDir() + "/devices.json", devices()));
    const QString app = runner.workDir() + "/app";
    ASSERT_TRUE(makeApplicationFolder(app));
    process = startFromFolder(runner, app, {"DISPLAY=" + display.name(), "LANGUAGE=" + QString(GetParam().locale),
                                            "QS_USBSIM_DEVICES=" + runner.workDir() + "/devices.json",
                                            "QS_USBSIM_STATE=" + runner.workDir() + "/state.json"});
    devtools = std::make_unique<DevToolsClient>(runner.devToolsPort());
    page = devtools->waitForPage(kPages + "Zerk/login.html", kPageWaitFloorMs);
    ASSERT_FALSE(page.id.isEmpty()) << runner.logText().toStdString();
    ASSERT_TRUE(until(QString("document.documentElement.lang === '%1'").arg(GetParam().pageLang)));
  }

  QJsonValue js(const QString& expression) { return devtools->evaluate(page, expression); }
  bool until(const QString& expression) { return pageUntil(*devtools, page, expression); }

  void open(const QString& path, const QString& ready) {
    // The old document is marked, so one at the same address cannot answer for the new one.
    js(QString("window.__old = true, setTimeout(() => { location.href = '%1'; }, 0), true").arg(kPages + path));
    page = devtools->waitForPage(kPages + path, kPageWaitFloorMs);
    ASSERT_FALSE(page.id.isEmpty()) << path.toStdString();
    ASSERT_TRUE(until(QString("!window.__old && (%1) && document.documentElement.lang === '%2'").arg(ready, GetParam().pageLang)))
        << path.toStdString();
  }

  // Checks the view for cut-off text and, at full screen, saves its picture under the name.
  void look(const QString& name) {
    // Layout settles on the next frames (fonts, lists filled from answers).
    devtools->evaluate(page, "new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)))");
    const QStringList cut = js(kCutOff).toVariant().toStringList();
    EXPECT_TRUE(cut.isEmpty()) << GetParam().locale << ", " << (fullScreen ? "full screen" : "first size") << ", "
                               << name.toStdString() << ":\n  " << cut.join("\n  ").toStdString();
    if (!fullScreen) return;
    DevToolsSession session(page);
    ASSERT_TRUE(session.ok());
    const QByteArray png =
        QByteArray::fromBase64(session.call("Page.captureScreenshot", {{"format", "png"}}).value("data").toString().toLatin1());
    QImage picture;
    ASSERT_TRUE(picture.loadFromData(png, "PNG")) << name.toStdString();
    EXPECT_EQ(picture.size(), QSize(1280, 800)) << name.toStdString();
    // A view that drew something: more than a handful of colours.
    QSet<QRgb> colours;
    for (int y = 0; y < picture.height() && colours.size() < 64; y += 7)
      for (int x = 0; x < picture.width() && colours.size() < 64; x += 7) colours.insert(picture.pixel(x, y));
    EXPECT_GE(colours.size(), 16) << name.toStdString() << " looks empty";
    const QString folder = qEnvironmentVariable("QS_SCREENSHOT_DIR") + "/" + GetParam().folder;
    QDir().mkpath(folder);
    QFile file(folder + "/" + name + ".png");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(png);
  }

  void lookAtDeviceSettings(const QString& key, const QString& device) {
    open("device/Zerk-730RGB/setting.html?key=" + key, "document.body.classList.contains('ready')");
    const QStringList tabs =
        js("Array.from(document.querySelectorAll('#tabs .tab')).filter(t => !t.hidden).map(t => t.id)")
            .toVariant()
            .toStringList();
    ASSERT_FALSE(tabs.isEmpty()) << device.toStdString();
    for (const QString& tab : tabs) {
      js(QString("document.getElementById('%1').click()").arg(tab));
      look(device + "-" + tab.mid(4));
    }
  }

  void lookAtEveryView() {
    open("Zerk/login.html", "!!document.querySelector('main h1')");
    look("start");
    open("device/devices.html", "document.querySelectorAll('#device-list li').length === 2");
    js("document.querySelector('#device-list li').click()");
    ASSERT_TRUE(until("!document.getElementById('device-detail').hidden"));
    look("devices-keyboard");
    js(R"(document.querySelector('#device-list li[data-key="25A7FA60"]').click();
          document.getElementById('device-details').open = true)");
    ASSERT_TRUE(until("!document.getElementById('device-dpi').hidden"));
    look("devices-mouse");
    lookAtDeviceSettings("258A1001", "keyboard");
    lookAtDeviceSettings("25A7FA60", "mouse");
    open("device/Zerk-730RGB/setting.html", "document.body.classList.contains('music-only')");
    look("music");
  }

  XDisplay display{false, 1280, 800};
  ProgramRunner runner;
  std::unique_ptr<QProcess> process;
  std::unique_ptr<DevToolsClient> devtools;
  DevToolsTarget page;
  bool fullScreen = false;
};

TEST_P(PageScreenshots, EveryViewFitsAtTheFirstSizeAndAtFullScreen) {
  start();
  if (HasFatalFailure()) return;
  lookAtEveryView();
  if (HasFatalFailure()) return;
  // Full screen, as the title bar's button asks for it.
  js("window.cefQuery({request: 'maxsizeWindow', onSuccess() {}, onFailure() {}})");
  ASSERT_TRUE(until("window.innerWidth === 1280 && window.innerHeight === 800"));
  fullScreen = true;
  lookAtEveryView();
}

INSTANTIATE_TEST_SUITE_P(Languages, PageScreenshots,
                         ::testing::Values(Language{"en_US", "en", "en"}, Language{"zh_CN", "zh-CN", "zh"}),
                         [](const ::testing::TestParamInfo<Language>& info) { return std::string(info.param.folder); });

}  // namespace
