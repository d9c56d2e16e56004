// Every frame of a page gets its own bridge, however many frames (each holds one connection).

#include <QWebEnginePage>
#include <gtest/gtest.h>
#include "tests/browser/view_fixture.h"
using namespace browser_test;
TEST(Frames, ManyFramesAllGetTheBridge) {
  QByteArray html = "<html><body>";
  for (int i = 0; i < 20; ++i) html += "<iframe src=\"kid.html\"></iframe>";
  html += "</body></html>";
  writeTemplateFile("many/index.html", html);
  writeTemplateFile("many/kid.html", "<html><body><script>window.ok = typeof cefQuery === 'function';</script></body></html>");
  ViewFixture f(pageUrl("many/index.html"));
  ASSERT_TRUE(f.loaded());
  EXPECT_TRUE(waitForJs(f.page(), "Array.from(frames).every(function (w) { return w.ok === true; })", 20000));
  EXPECT_EQ(runJs(f.page(), "Array.from(frames).filter(function (w) { return w.ok === true; }).length").toInt(), 20);
}
