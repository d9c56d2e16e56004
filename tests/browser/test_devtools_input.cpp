// DevTools input on a bare engine view, with nothing of the program in it: which input a standard
// DevTools client can send, beside keys of the X server, each checked in what the page saw.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>
#include <memory>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include "tests/support/devtools_client.h"
#include "tests/support/page_test_helpers.h"
#include "tests/support/program_runner.h"
#include "tests/support/x_display.h"

namespace {

// A field that notes every mouse press, key and text it gets, and holds the focus.
const char kPage[] = R"(<!doctype html><html><body><input id="field"><script>
  const field = document.getElementById('field');
  window.seen = [];
  for (const type of ['mousedown', 'keydown', 'keyup', 'input'])
    field.addEventListener(type, e => seen.push(type + ':' + (e.code || e.data || '')));
  field.focus();
</script></body></html>)";

class BareView : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // A display of its own: the X key goes to whichever window holds the keyboard focus, and on the
    // display the other tests share, their windows take the focus whenever they are activated.
    static XDisplay* display = new XDisplay(false);
    ASSERT_TRUE(display->ok());
    qputenv("DISPLAY", display->name().toLocal8Bit());
    ensureQtApp("test_devtools_input");
  }

  // A new view showing the page, with the focus on its field.
  void startView() {
    stopView();
    printed.clear();
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(writeFile(dir.path() + "/page.html", kPage));
    const QString url = QUrl::fromLocalFile(dir.path() + "/page.html").toString();
    const int port = freeTcpPort();
    view = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QTWEBENGINE_REMOTE_DEBUGGING", QString::number(port));
    view->setProcessEnvironment(env);
    // The engine's own messages (its renderer's too) come back here, for the test to read.
    view->setProcessChannelMode(QProcess::MergedChannels);
    view->start(QCoreApplication::applicationDirPath() + "/devtools_input_view", {url});
    ASSERT_TRUE(view->waitForStarted(60000));
    devtools = std::make_unique<DevToolsClient>(port);
    page = devtools->waitForPage(url, 60000);
    ASSERT_FALSE(page.id.isEmpty()) << output().toStdString();
    ASSERT_TRUE(pageUntil(*devtools, page, "document.hasFocus() && document.activeElement.id === 'field'"));
  }
  void stopView() {
    if (!view) return;
    view->terminate();
    if (!view->waitForFinished(60000)) {
      view->kill();
      view->waitForFinished(60000);
    }
    view.reset();
  }
  void TearDown() override { stopView(); }

  QString output() {
    if (view) printed += QString::fromLocal8Bit(view->readAll());
    return printed;
  }
  QString seen() { return devtools->evaluate(page, "seen.join(' ')", 60000).toString(); }
  bool sawIt(const QString& entry) {
    return pageUntil(*devtools, page, QString("seen.includes(%1)").arg(jsQuoted(entry)));
  }

  QTemporaryDir dir;
  std::unique_ptr<QProcess> view;
  QString printed;
  std::unique_ptr<DevToolsClient> devtools;
  DevToolsTarget page;
};

// A key pressed and released on the X server, as the keyboard would.
void tapKey(xcb_keycode_t key) {
  xcb_connection_t* x = xcb_connect(nullptr, nullptr);
  ASSERT_EQ(xcb_connection_has_error(x), 0);
  xcb_test_fake_input(x, XCB_KEY_PRESS, key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  xcb_test_fake_input(x, XCB_KEY_RELEASE, key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  xcb_flush(x);
  // A round trip, so the server has taken both before the connection goes.
  free(xcb_get_input_focus_reply(x, xcb_get_input_focus(x), nullptr));
  xcb_disconnect(x);
}

// What the bare view takes: the mouse and text through DevTools, and keys of the X server.
TEST_F(BareView, TakesDevToolsMouseAndTextAndKeysOfTheXServer) {
  ASSERT_NO_FATAL_FAILURE(startView());
  const QJsonObject box = devtools->evaluate(page, "(() => { const r = field.getBoundingClientRect();"
                                                   " return {x: r.x + r.width / 2, y: r.y + r.height / 2}; })()",
                                             60000).toObject();
  ASSERT_TRUE(box.contains("x"));
  const struct {
    const char* what;
    const char* method;  // nullptr: a key of the X server
    QJsonObject params;
    const char* pageSaw;
  } rows[] = {
      {"mouse press", "Input.dispatchMouseEvent",
       {{"type", "mousePressed"}, {"x", box.value("x")}, {"y", box.value("y")}, {"button", "left"}, {"clickCount", 1}},
       "mousedown:"},
      {"mouse release", "Input.dispatchMouseEvent",
       {{"type", "mouseReleased"}, {"x", box.value("x")}, {"y", box.value("y")}, {"button", "left"}, {"clickCount", 1}},
       "mousedown:"},
      {"text", "Input.insertText", {{"text", "xy"}}, "input:xy"},
      {"X key", nullptr, {}, "keydown:KeyA"},
  };
  DevToolsSession session(page, 60000);
  ASSERT_TRUE(session.ok());
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    if (r.method) {
      const QJsonObject answer = session.answer(r.method, r.params, 60000);
      EXPECT_TRUE(answer.contains("id") && !answer.contains("error")) << r.method;
    } else {
      tapKey(38);  // the A key's scan code 0x1E
    }
    EXPECT_TRUE(sawIt(r.pageSaw)) << seen().toStdString();
  }
  EXPECT_EQ(devtools->evaluate(page, "field.value", 60000).toString(), "xya");
  EXPECT_FALSE(output().contains("Invalid message")) << output().toStdString();
}

// Keys sent the way any DevTools client sends them (Input.dispatchKeyEvent), each in a new view.
// Disabled: an open fault of the engine (Qt WebEngine 5.15.13 of Debian 12). Its renderer refuses every
// key event its DevTools input handler builds ("Invalid message: VALIDATION_ERROR_DESERIALIZATION_FAILED",
// logged by the renderer's compositor thread) and closes the view's input channel: the command is never
// answered and the view takes no input after it, not even the keyboard's, focused or not, shown or
// hidden, with or without a window manager or an input method; before it, mouse, text and keys of the
// X server work (the test above).
TEST_F(BareView, DISABLED_AnswersDevToolsKeys) {
  const struct {
    const char* what;
    QJsonObject params;
    const char* pageSaw;
  } rows[] = {
      {"rawKeyDown", {{"type", "rawKeyDown"}, {"code", "KeyB"}, {"key", "b"}, {"windowsVirtualKeyCode", 66}},
       "keydown:KeyB"},
      {"keyDown with text",
       {{"type", "keyDown"}, {"code", "KeyB"}, {"key", "b"}, {"text", "b"}, {"windowsVirtualKeyCode", 66}},
       "input:b"},
      {"keyUp", {{"type", "keyUp"}, {"code", "KeyB"}, {"key", "b"}, {"windowsVirtualKeyCode", 66}}, "keyup:KeyB"},
      {"char", {{"type", "char"}, {"text", "b"}}, "input:b"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    ASSERT_NO_FATAL_FAILURE(startView());
    DevToolsSession session(page, 60000);
    ASSERT_TRUE(session.ok());
    const QJsonObject answer = session.answer("Input.dispatchKeyEvent", r.params, 60000);
    EXPECT_TRUE(answer.contains("id") && !answer.contains("error"));
    EXPECT_TRUE(sawIt(r.pageSaw)) << seen().toStdString();
    // The keyboard still types into the view afterwards.
    tapKey(38);
    EXPECT_TRUE(sawIt("keydown:KeyA")) << seen().toStdString();
    EXPECT_FALSE(output().contains("Invalid message")) << output().toStdString();
  }
}

}  // namespace
