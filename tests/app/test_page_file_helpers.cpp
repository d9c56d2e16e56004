// Paths the pages give, resolved inside the application folder, and the command file format.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "app/command_file.h"
#include "app/page_paths.h"

namespace {

TEST(PagePaths, StayInsideTheFolderOrAreRefused) {
  QTemporaryDir tmp;
  const QString app = tmp.path() + "/app";
  ASSERT_TRUE(QDir().mkpath(app + "/sub"));
  ASSERT_TRUE(QDir().mkpath(tmp.path() + "/outside"));
  ASSERT_TRUE(QFile::link(tmp.path() + "/outside", app + "/out"));
  ASSERT_TRUE(QFile::link("sub", app + "/in"));
  ASSERT_TRUE(QFile::link(tmp.path() + "/nowhere", app + "/dangling"));
  struct Case {
    QString relative;
    QString expected;  // null: refused
  };
  const Case cases[] = {
      {"/a.xml", app + "/a.xml"},
      {"a.xml", app + "/a.xml"},
      {"//sub///b.xml", app + "/sub/b.xml"},
      {"/sub/../a.xml", app + "/a.xml"},
      {"/etc/passwd", app + "/etc/passwd"},  // joined as text: inside the folder
      {"/in/c.xml", app + "/in/c.xml"},      // a link that stays inside
      {"", app},
      {"/..", QString()},
      {"../app2/x", QString()},
      {"/sub/../../outside/x", QString()},
      {"/out/x.xml", QString()},
      {"/out", QString()},
      {"/dangling", QString()},
      {QString("/a") + QChar(0) + "b", QString()},
  };
  for (const Case& c : cases) EXPECT_EQ(resolveInsideFolder(app, c.relative), c.expected) << c.relative.toStdString();
  EXPECT_TRUE(resolveInsideFolder(QString(), "/a").isNull());
  EXPECT_TRUE(resolveInsideFolder(tmp.path() + "/missing", "/a").isNull());
}

TEST(CommandFile, ReadsWhatItWritesAndRefusesEveryBadFile) {
  for (const QString& text : {QString(), QString("Down A"), QString::fromUtf8("宏\r\n延时 50\n")}) {
    QString back = "unchanged";
    EXPECT_TRUE(decodeCommandFile(encodeCommandFile(text), &back));
    EXPECT_EQ(back, text);
  }
  EXPECT_EQ(encodeCommandFile("AB"), QByteArray::fromHex("0a0b0c0d00000004") + "QUI=");

  struct Case {
    QByteArray bytes;
    bool accepted;
    QString text;
  };
  const Case cases[] = {
      {QByteArray::fromHex("0a0b0c0d00000004") + "QUI=", true, "AB"},
      {QByteArray::fromHex("0a0b0c0d00000004") + "QUI=rest", true, "AB"},
      {QByteArray::fromHex("0a0b0c0dffffffff"), true, ""},
      {QByteArray::fromHex("0a0b0c0d00000000"), true, ""},
      {QByteArray::fromHex("0a0b0c0d00000004") + "QQBC", true, "A"},  // up to the first zero byte
      // A text that starts with a byte-order mark keeps it, so it saves back the same.
      {QByteArray::fromHex("0a0b0c0d00000008") + "77u/QUI=", true, QString(QChar(0xFEFF)) + "AB"},
      {QByteArray::fromHex("0d0c0b0a00000004") + "QUI=", false, ""},
      {QByteArray::fromHex("0a0b0c0d000000"), false, ""},
      {QByteArray::fromHex("0a0b0c0d00000005") + "QUI=", false, ""},
      {QByteArray::fromHex("0a0b0c0dfffffffe") + "QUI=", false, ""},
      {QByteArray::fromHex("0a0b0c0d80000000") + "QUI=", false, ""},
      {QByteArray(), false, ""},
  };
  for (const Case& c : cases) {
    QString text;
    EXPECT_EQ(decodeCommandFile(c.bytes, &text), c.accepted) << c.bytes.toHex().toStdString();
    if (c.accepted) {
      EXPECT_EQ(text, c.text) << c.bytes.toHex().toStdString();
    }
  }
}

}  // namespace
