// Paths the pages give, resolved inside the application folder, the files no writer may replace, the
// bounds of the XML texts pages hand in and of the queries over them, which files are opened for
// reading, and the command file format.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <sys/stat.h>

#include "app/command_file.h"
#include "app/page_paths.h"
#include "common/app_globals.h"
#include "common/page_xml.h"
#include "common/program_files.h"
#include "common/regular_file.h"

namespace {

// Each relative path is joined to the folder as text, cleaned of repeated slashes and dot
// segments, and its links are followed. The result is kept only while it stays under the folder,
// so "/etc/passwd" lands inside the folder and "/sub/../../outside/x" is refused.
TEST(PagePaths, StayInsideTheFolderOrAreRefused) {
  QTemporaryDir tmp;
  const QString app = tmp.path() + "/app";
  ASSERT_TRUE(QDir().mkpath(app + "/sub"));
  ASSERT_TRUE(QDir().mkpath(tmp.path() + "/outside"));
  // Three links cover the link cases: "out" leads outside the folder, "in" is a relative link to a
  // folder inside it, and "dangling" points at nothing, which is refused as well.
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
  // The empty relative path gives the folder itself, and a NUL character anywhere refuses the
  // whole path.
  for (const Case& c : cases) EXPECT_EQ(resolveInsideFolder(app, c.relative), c.expected) << c.relative.toStdString();
  // Without a folder, or with a folder that does not exist, there is nothing to resolve against,
  // so every path is refused.
  EXPECT_TRUE(resolveInsideFolder(QString(), "/a").isNull());
  EXPECT_TRUE(resolveInsideFolder(tmp.path() + "/missing", "/a").isNull());
}

TEST(CommandFile, ReadsWhatItWritesAndRefusesEveryBadFile) {
  // The three texts cover nothing at all, plain ASCII, and CJK text with CRLF and LF line ends.
  // Each must survive encoding and decoding unchanged.
  for (const QString& text : {QString(), QString("Down A"), QString::fromUtf8("宏\r\n延时 50\n")}) {
    // The output is preset so a decoder that leaves it untouched cannot pass the empty-text case
    // by accident.
    QString back = "unchanged";
    EXPECT_TRUE(decodeCommandFile(encodeCommandFile(text), &back));
    EXPECT_EQ(back, text);
  }
  // This pins the exact bytes written, so the header and body layout cannot drift without the test
  // noticing.
  EXPECT_EQ(encodeCommandFile("AB"), QByteArray::fromHex("0a0b0c0d00000004") + "QUI=");

  struct Case {
    QByteArray bytes;
    bool accepted;
    QString text;
  };
  // Trailing bytes after the body are ignored and decoding stops at the first zero byte. A wrong
  // header, a cut-short header, some length fields, and empty input are refused.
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
  // A refused file's text is never compared; only whether it was accepted counts.
  for (const Case& c : cases) {
    QString text;
    EXPECT_EQ(decodeCommandFile(c.bytes, &text), c.accepted) << c.bytes.toHex().toStdString();
    if (c.accepted) {
      EXPECT_EQ(text, c.text) << c.bytes.toHex().toStdString();
    }
  }
}

TEST(ProgramFiles, WhatTheProgramRunsOrLoadsIsNeverAPageFile) {
  QTemporaryDir tmp;
  const QString app = tmp.path() + "/app";
  ASSERT_TRUE(QDir().mkpath(app + "/sub"));
  // isProgramFile judges paths against this application folder; it is cleared again at the end so
  // later tests don't inherit it.
  setAppDirPath(app + "/");
  // Returns false if any step fails (open, full write or permission change), so each ASSERT covers
  // all three.
  const auto put = [](const QString& path, const QByteArray& bytes, QFile::Permissions mode) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.setPermissions(mode);
  };
  const QFile::Permissions plain = QFile::ReadOwner | QFile::WriteOwner;
  // The owner execute bit alone must not make a file a program: profile_2.xml and empty carry it
  // yet count as page files.
  const QFile::Permissions marked = plain | QFile::ExeOwner;  // what a FAT or NTFS mount shows for every file
  ASSERT_TRUE(put(app + "/tool.sh", "#!/bin/sh\n", marked));
  ASSERT_TRUE(put(app + "/sub/run", "#!/usr/bin/env python3\n", plain));
  // The contents start like an ELF image, which makes the file a program even without any execute
  // bit.
  ASSERT_TRUE(put(app + "/sub/image", QByteArray("\x7f" "ELF\x02\x01", 6), plain));
  ASSERT_TRUE(put(app + "/profile_2.xml", "<a/>", marked));
  ASSERT_TRUE(put(app + "/empty", "", marked));
  ASSERT_TRUE(QDir().mkpath(app + "/imageformats/deep"));
  // A link with a page-like name counts as a program when its target is one.
  ASSERT_TRUE(QFile::link(app + "/tool.sh", app + "/tool.xml"));
  // A dangling link still counts by the name it points to, so set.xml is a program before skn.dat
  // exists.
  ASSERT_TRUE(QFile::link(app + "/skn.dat", app + "/set.xml"));  // dangling: the page set is not there yet
  struct Case {
    QString path;
    bool program;
  } cases[] = {
      {app + "/QuarvelSkytrel", true}, {app + "/qvtouch", true},      {app + "/Updater", true},
      {app + "/Updater-new", true},    {app + "/CrashReporter", true}, {app + "/skn.dat", true},
      {app + "/ttd.mp3", true},        {app + "/qt.conf", true},       {app + "/libUsbInterface.so", true},
      {app + "/sub/libx.so.1", true},  {app + "/tool.sh", true},       {app + "/tool.xml", true},
      {app + "/set.xml", true},        {app + "/sub/../Updater", true}, {app + "/XmlQuery", true},
      {app + "/sub/run", true},        {app + "/sub/image", true},
      // Beside them, or the same names elsewhere: page files.
      {app + "/Updater.xml", false},   {app + "/skn.dat.xml", false},  {app + "/sub/skn.dat", false},
      {app + "/sub/Updater-new", false}, {app + "/conf.ini", false},   {app + "/profile_1.xml", false},
      {app + "/updater", false},       {QString(), false},
      // Marked executable but holding no program.
      {app + "/profile_2.xml", false}, {app + "/empty", false},
      // Folders named as Qt's plugin folders hold page files like any other: Qt never looks in the
      // application folder.
      {app + "/imageformats/qsmarker", false}, {app + "/imageformats/deep/x.xml", false},
      {app + "/platforms/a.xml", false}, {app + "/ImageFormats/x", false}, {app + "/sub/../styles/x.css", false},
      {app + "/sub/imageformats/x", false}, {app + "/imageformats", false},  {app + "/stylesheet/x.css", false},
  };
  // Known names count only at the folder's top level and only with their exact case, as updater
  // and sub/skn.dat show. A ".." is resolved first, so sub/../Updater is Updater.
  for (const Case& c : cases) EXPECT_EQ(isProgramFile(c.path), c.program) << c.path.toStdString();
  // What a writer is about to write is a program by its first bytes, whatever its name.
  struct Bytes {
    QByteArray head;
    bool program;
  } heads[] = {
      {QByteArray("\x7f" "ELF\x02\x01\x01", 7), true}, {"#!/bin/sh\n", true}, {"#!", true},
      {QByteArray("\x7f" "EL", 3), false},           {"<?xml version=\"1.0\"?>", false}, {" #!/bin/sh", false},
      {"", false},                                   {QByteArray("\0ELF", 4), false},
  };
  // Only the leading bytes decide: the ELF mark needs all four of its bytes, "#!" must start at
  // byte zero, and a leading space or NUL disqualifies.
  for (const Bytes& b : heads) EXPECT_EQ(isProgramImage(b.head), b.program) << b.head.toHex().toStdString();
  EXPECT_TRUE(holdsProgramImage(app + "/sub/image"));
  EXPECT_TRUE(holdsProgramImage(app + "/tool.sh"));
  EXPECT_FALSE(holdsProgramImage(app + "/profile_2.xml"));
  EXPECT_FALSE(holdsProgramImage(app + "/empty"));
  // A file that cannot be read is taken for a program, so a writer refuses it rather than replace
  // it.
  EXPECT_TRUE(holdsProgramImage(app + "/missing")) << "what cannot be read is not taken for data";
  setAppDirPath(QString());
}

// depth nested elements, e.g. nested(2) is "<a><a></a></a>".
QString nested(int depth) { return QString("<a>").repeated(depth) + QString("</a>").repeated(depth); }

// Loading bounds nesting depth and input size. Printing is bounded separately, because indentation
// can push a document that loads past kMaxBytes once printed; printing is tried only for documents
// that loaded.
TEST(PageXml, DepthAndSizeAreBoundedAndTheTextIsTakenAsItIs) {
  struct Case {
    const char* name;
    QString text;
    bool loads;
    bool prints;
  } cases[] = {
      {"at the depth bound", nested(page_xml::kMaxDepth), true, true},
      {"one past it", nested(page_xml::kMaxDepth + 1), false, false},
      {"text under the deepest element", QString("<a>").repeated(page_xml::kMaxDepth - 1) + "x" +
                                              QString("</a>").repeated(page_xml::kMaxDepth - 1), true, true},
      {"far past it", nested(200000), false, false},
      {"shallow but wide once indented",
       QString("<a>").repeated(100) + QString("<b/>").repeated(200000) + QString("</a>").repeated(100), true, false},
      {"larger than the bound", "<a>" + QString(page_xml::kMaxBytes, 'x') + "</a>", false, false},
      {"no document", "<a>", false, false},
  };
  for (const Case& c : cases) {
    pugi::xml_document doc;
    EXPECT_EQ(page_xml::load(doc, c.text), c.loads) << c.name;
    std::string out;
    EXPECT_EQ(c.loads && page_xml::printDocument(doc, &out), c.prints) << c.name;
    // Even a failed print leaves no more than kMaxBytes in the output.
    EXPECT_LE(out.size(), size_t(page_xml::kMaxBytes)) << c.name;
  }
  // The text arrives as a QString, so the declared encoding is not applied to it. Every
  // declaration, UTF-16LE included, yields the same element.
  for (const char* encoding : {"UTF-8", "GBK", "ISO-8859-1", "latin1", "UTF-16LE"}) {
    pugi::xml_document doc;
    ASSERT_TRUE(page_xml::load(doc, QString::fromUtf8("<?xml version=\"1.0\" encoding=\"%1\"?><m>宏一</m>").arg(encoding)))
        << encoding;
    std::string out;
    ASSERT_TRUE(page_xml::printNode(doc.child("m"), &out));
    // printNode ends the printed node with a newline.
    EXPECT_EQ(QString::fromStdString(out), QString::fromUtf8("<m>宏一</m>\n")) << encoding;
  }
}

// Ordinary queries answer as ever; one whose working memory grows with the square of the nodes, or
// one told to stop, fails, and the next query on the same document answers again.
TEST(PageXml, QueriesSelectWithinAMemoryBoundAndStopWhenTold) {
  pugi::xml_document doc;
  ASSERT_TRUE(page_xml::load(doc, QString("<r><a n=\"1\"/><b><a n=\"2\">x</a></b><c/></r>")));
  struct Case {
    const char* xpath;
    bool ok;
    const char* text;
  } cases[] = {
      {"//a", true, "<a n=\"1\" />\n<a n=\"2\">x</a>\n"},
      {"//a | /r/c", true, "<a n=\"1\" />\n<a n=\"2\">x</a>\n<c />\n"},
      {"/r/b", true, "<b>\n\t<a n=\"2\">x</a>\n</b>\n"},
      {"/none", true, ""},
      {"count(//a)", false, ""},
      {"//a[", false, ""},
  };
  // Each selected node is printed on its own line, with children indented by a tab. Expressions
  // that yield no node set, such as count(), fail just like a syntax error does.
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(page_xml::selectNodes(doc, c.xpath, nullptr, &out), c.ok) << c.xpath;
    if (c.ok) EXPECT_EQ(out, c.text) << c.xpath;
  }

  pugi::xml_document many;
  // With 8000 siblings, //a/following::a would pair every a with each later one, about 8000 × 7999
  // / 2 ≈ 32 million steps, so it must fail under the memory bound.
  ASSERT_TRUE(page_xml::load(many, "<r>" + QString("<a/>").repeated(8000) + "</r>"));
  std::string out;
  EXPECT_FALSE(page_xml::selectNodes(many, "//a/following::a", nullptr, &out));
  out.clear();
  // The same document still answers a cheap positional query right after that refusal.
  ASSERT_TRUE(page_xml::selectNodes(many, "/r/a[8000]", nullptr, &out));
  EXPECT_EQ(out, "<a />\n");

  // The stop flag is read through a pointer, and nullptr means never stop. Set up front, it makes
  // a query that would otherwise succeed fail.
  std::atomic<bool> stop{true};
  out.clear();
  EXPECT_FALSE(page_xml::selectNodes(many, "//a[count(//a) > 0]", &stop, &out));
  stop = false;
  out.clear();
  // Once cleared, the same flag lets the next query run to its end.
  ASSERT_TRUE(page_xml::selectNodes(doc, "//c", &stop, &out));
  EXPECT_EQ(out, "<c />\n");
}

// Only a regular file (or a link to one) is opened, and never with a wait: a FIFO nobody writes to is
// refused at once.
TEST(RegularFile, OnlyARegularFileIsOpenedAndNothingWaits) {
  QTemporaryDir tmp;
  const QString dir = tmp.path();
  QFile page(dir + "/page.xml");
  // The CRLF line end lets the Text-mode case show that line ends get translated.
  ASSERT_TRUE(page.open(QIODevice::WriteOnly) && page.write("<a/>\r\n") == 6);
  page.close();
  ASSERT_TRUE(QFile::link(dir + "/page.xml", dir + "/link.xml"));
  // Opening a FIFO with no writer for reading would normally block, so this case checks that
  // openRegularFile refuses it without waiting.
  ASSERT_EQ(::mkfifo(QFile::encodeName(dir + "/pipe.xml").constData(), 0600), 0);
  // A folder with a page-like name must be refused as well.
  ASSERT_TRUE(QDir().mkpath(dir + "/folder.xml"));
  struct Case {
    const char* name;
    QIODevice::OpenMode mode;
    const char* text;  // null: refused
  } cases[] = {
      {"/page.xml", QIODevice::ReadOnly, "<a/>\r\n"},
      {"/page.xml", QIODevice::Text, "<a/>\n"},
      {"/link.xml", QIODevice::ReadOnly, "<a/>\r\n"},
      {"/pipe.xml", QIODevice::ReadOnly, nullptr},
      {"/folder.xml", QIODevice::ReadOnly, nullptr},
      {"/missing.xml", QIODevice::ReadOnly, nullptr},
      {"", QIODevice::ReadOnly, nullptr},
  };
  for (const Case& c : cases) {
    QFile file;
    // The empty name stands for a null path, not for the temporary folder itself.
    const bool opened = openRegularFile(file, QString(c.name).isEmpty() ? QString() : dir + c.name, c.mode);
    EXPECT_EQ(opened, c.text != nullptr) << c.name;
    if (c.text) EXPECT_EQ(file.readAll(), QByteArray(c.text)) << c.name;
    // A refused open leaves the QFile closed, so callers can rely on isOpen matching the result.
    EXPECT_EQ(file.isOpen(), opened) << c.name;
  }
}

}  // namespace
