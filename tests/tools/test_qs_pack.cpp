// qs_pack run as the build runs it, and the page set the build makes with it.

#include "update/lzma_uncompress.h"
#include "update/packed_data_file.h"

#include <gtest/gtest.h>

#include <QDataStream>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>

using Tree = QMap<QString, QByteArray>;

namespace {

QString env(const char* name) { return QString::fromLocal8Bit(qgetenv(name)); }

// Makes the parent folders first, so nested names such as b/a/deep/file.bin can be written. An
// ASSERT here only returns from this helper.
void writeFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).path());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

// A file that can't be opened reads as empty.
QByteArray readFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Maps each file's path relative to folder to its bytes, with hidden files included and subfolders
// walked. skip holds relative paths to leave out.
Tree readTree(const QString& folder, const QStringList& skip = {}) {
  Tree tree;
  const QDir root(folder);
  QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString rel = root.relativeFilePath(it.next());
    if (!skip.contains(rel)) {
      tree.insert(rel, readFile(root.filePath(rel)));
    }
  }
  return tree;
}

// Returns the tool's exit code, or -1 when it crashed or ran past 60 s; it is then killed and
// given 5 s to end. stderr is kept only when errorText is given.
int runPack(const QStringList& args, QString* errorText = nullptr, const QString& workDir = QString()) {
  QProcess p;
  if (!workDir.isEmpty()) p.setWorkingDirectory(workDir);
  p.start(env("QS_PACK"), args);
  if (!p.waitForFinished(60000)) {
    p.kill();
    p.waitForFinished(5000);
    return -1;
  }
  if (errorText) {
    *errorText = QString::fromLocal8Bit(p.readAllStandardError());
  }
  return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

struct Listing {
  QString version;
  QStringList names;
  QList<quint32> sizes;
};

// Reads a set's entry list with Qt's own data stream, independently of the program's reader.
bool listSet(const QByteArray& set, Listing* out) {
  using namespace packed_layout;
  // The stream's unpacked size is read from the set's header, and the LZMA data from kDataOffset
  // on must unpack to exactly that size.
  if (set.size() < kMinFileSize) return false;
  const qint32 size = qFromLittleEndian<qint32>(set.constData() + kSizeOffset);
  QByteArray stream(size, '\0');
  size_t outLength = static_cast<size_t>(size);
  size_t inLength = static_cast<size_t>(set.size() - kDataOffset);
  if (LzmaUncompress(reinterpret_cast<unsigned char*>(stream.data()), &outLength,
                     reinterpret_cast<const unsigned char*>(set.constData()) + kDataOffset, &inLength,
                     reinterpret_cast<const unsigned char*>(set.constData()) + kPropsOffset, kPropsSize) != kLzmaOk ||
      outLength != static_cast<size_t>(size)) {
    return false;
  }
  QDataStream in(stream);
  // The stream holds the version string, the entry count, then for each entry its name, its size
  // and its bytes. The size must equal the bytes' length.
  in.setVersion(QDataStream::Qt_5_1);
  quint32 count = 0;
  in >> out->version >> count;
  for (quint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
    QString name;
    quint32 entrySize = 0;
    QByteArray data;
    in >> name >> entrySize >> data;
    if (static_cast<quint32>(data.size()) != entrySize) return false;
    out->names << name;
    out->sizes << entrySize;
  }
  // The stream must be used up exactly. Trailing bytes, or fewer entries than the count, fail the
  // listing.
  return in.status() == QDataStream::Ok && in.atEnd();
}

TEST(PackTool, PacksAFolderThatUnpacksByteForByte) {
  QTemporaryDir tmp;
  const QString src = tmp.filePath("src");
  // The files cover a nested path, folders that differ only in case, a hidden file, an empty file,
  // a 70,003-byte binary and non-ASCII names.
  const Tree files{{"index.html", "<html></html>"},
                   {"b/z.css", "z{}"},
                   {"b/a/deep/file.bin", QByteArray(70000, '\x7f') + QByteArray("\0\1\2", 3)},
                   {"B/upper.txt", "upper"},
                   {".hidden", "h"},
                   {"empty.txt", QByteArray()},
                   {QString::fromUtf8("文件夹/名字.txt"), "unicode"}};
  for (auto it = files.cbegin(); it != files.cend(); ++it) writeFile(src + "/" + it.key(), it.value());
  QFile::link(src + "/index.html", src + "/link.html");  // links are not packed

  QDir().mkpath(tmp.filePath("out"));
  QDir().mkpath(tmp.filePath("run"));
  // The folders as given on the command line: absolute, relative to the working folder, with dots.
  struct Case {
    QString folder, output, workDir;
  };
  const Case cases[] = {
      {src, tmp.filePath("out/set.dat"), QString()},
      {"src", "out/set.dat", tmp.path()},
      {"../src/", "../out/set.dat", tmp.filePath("run")},
      {"./src/b/..", "out/set.dat", tmp.path()},
  };
  for (const Case& c : cases) {
    QFile::remove(tmp.filePath("out/set.dat"));
    QString error;
    // Every case packs with version 2.5 into out/set.dat, however the folders are spelled.
    ASSERT_EQ(runPack({c.folder, c.output, "2.5"}, &error, c.workDir), 0) << c.folder.toStdString() << ": "
                                                                            << error.toStdString();

    Listing listing;
    ASSERT_TRUE(listSet(readFile(tmp.filePath("out/set.dat")), &listing));
    EXPECT_EQ(listing.version, QString("2.5"));
    QStringList sorted = files.keys();
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(listing.names, sorted) << c.folder.toStdString();

    QTemporaryDir target;
    // The unpacked tree must equal files exactly, so the link or any extra file would fail the
    // check.
    EXPECT_TRUE(PackedDataFile::unpackDataFile("set.dat", target.path(), tmp.filePath("out"), tmp.filePath("out")));
    EXPECT_EQ(readTree(target.path()), files) << c.folder.toStdString();
  }
}

TEST(PackTool, ExcludesTopLevelNamesAndReportsBadUse) {
  QTemporaryDir tmp;
  const QString src = tmp.filePath("src");
  writeFile(src + "/CMakeLists.txt", "x");
  writeFile(src + "/keep/CMakeLists.txt", "kept below the top");
  writeFile(src + "/skip/a.txt", "a");
  writeFile(src + "/page.html", "p");
  // An exclusion matches top-level names only, so keep/CMakeLists.txt stays while the top one and
  // the whole skip folder go. With no version argument the set says 1.0.
  ASSERT_EQ(runPack({"--exclude", "CMakeLists.txt", "--exclude", "skip", src, tmp.filePath("s.dat")}), 0);
  Listing listing;
  ASSERT_TRUE(listSet(readFile(tmp.filePath("s.dat")), &listing));
  EXPECT_EQ(listing.names, (QStringList{"keep/CMakeLists.txt", "page.html"}));
  EXPECT_EQ(listing.version, QString("1.0"));

  QString error;
  // A bad command line exits with 2 and usage text. A missing source, an empty source or an output
  // folder that doesn't exist exit with 1, and the missing source leaves no m.dat.
  EXPECT_EQ(runPack({src}, &error), 2);
  EXPECT_TRUE(error.contains("usage"));
  EXPECT_EQ(runPack({tmp.filePath("missing"), tmp.filePath("m.dat")}, &error), 1);
  EXPECT_FALSE(QFile::exists(tmp.filePath("m.dat")));
  QDir().mkpath(tmp.filePath("empty"));
  EXPECT_EQ(runPack({tmp.filePath("empty"), tmp.filePath("e.dat")}, &error), 1);
  EXPECT_EQ(runPack({src, tmp.filePath("no/such/folder/x.dat")}, &error), 1);
}

// The build's skn.dat is the pages folder, entry by entry, as the program unpacks it into its temporary
// folder: below "template".
TEST(PageSet, BuiltSknDatUnpacksToThePagesTree) {
  const QString runtime = env("QS_RUNTIME_DIR");
  const QString pages = env("QS_SOURCE_DIR") + "/pages";
  ASSERT_TRUE(QFile::exists(runtime + "/skn.dat"));
  QTemporaryDir tmp;
  PackedDataFile::Result r;
  // The result code is turned into text only for the failure message.
  ASSERT_TRUE(PackedDataFile::unpackDataFile("skn.dat", tmp.path(), runtime + "/", runtime + "/", &r))
      << PackedDataFile::resultText(r);
  // The pages folder's CMakeLists.txt is the one file not expected in the set.
  const Tree expected = readTree(pages, {"CMakeLists.txt"});
  EXPECT_EQ(readTree(tmp.filePath("template")), expected);
  // template must be the only entry unpacked at the top of the temporary folder.
  EXPECT_EQ(QDir(tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"template"});
  EXPECT_TRUE(expected.contains("Zerk/login.html"));
}

}  // namespace
