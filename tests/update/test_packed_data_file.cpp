// Packed file sets read back through the three readers: good sets round-trip, damaged or hostile ones
// fail without writing outside the target folder.

#include "tools/pack_writer.h"
#include "update/lzma_uncompress.h"
#include "update/packed_data_file.h"
#include "update/sha1.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtEndian>
#include <atomic>
#include <thread>
#include <vector>

using Result = PackedDataFile::Result;
using Tree = QMap<QString, QByteArray>;

namespace {

void writeFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).path());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  ASSERT_EQ(f.write(bytes), bytes.size());
}

QByteArray readFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every file below folder (symbolic links included as what they point at) by relative path.
Tree readTree(const QString& folder) {
  Tree tree;
  const QDir root(folder);
  QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    tree.insert(root.relativeFilePath(path), readFile(path));
  }
  return tree;
}

QByteArray randomBytes(int n, quint32 seed) {
  QRandomGenerator gen(seed);
  QByteArray out(n, Qt::Uninitialized);
  for (int i = 0; i < n; ++i) {
    out[i] = static_cast<char>(gen.bounded(256));
  }
  return out;
}

QByteArray makeSet(const QList<PackEntry>& entries) { return packStream(encodeEntryStream("1.0", entries)); }

PackEntry entry(const QString& name, const QByteArray& data) {
  PackEntry e;
  e.name = name;
  e.data = data;
  return e;
}

QList<PackEntry> sampleEntries() {
  return {entry("pkg/view/a.html", "<html>a</html>"), entry("pkg/view/css/b.css", "body{}"),
          entry("pkg/empty.txt", QByteArray()), entry("pkg/data/blob.bin", randomBytes(300 * 1024, 7)),
          entry(QString::fromUtf8("pkg/文件/ü.txt"), "unicode")};
}

Tree treeOf(const QList<PackEntry>& entries, bool dropFirst) {
  Tree tree;
  for (const PackEntry& e : entries) {
    tree.insert(dropFirst ? e.name.section('/', 1) : e.name, e.data);
  }
  return tree;
}

// A temp folder holding the data folder, a target folder and a folder that must stay untouched.
class PackedSetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp.isValid());
    base = QFileInfo(tmp.path()).canonicalFilePath();
    data = base + "/data";
    target = base + "/target";
    outside = base + "/outside";
    QDir().mkpath(data);
    QDir().mkpath(target);
    QDir().mkpath(outside);
    writeFile(outside + "/keep.txt", "keep");
  }
  // Only the outside folder's own file stays outside data and target.
  void expectOutsideUntouched() {
    EXPECT_EQ(readTree(outside), (Tree{{"keep.txt", "keep"}}));
    const QStringList top = QDir(base).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    EXPECT_EQ(top, (QStringList{"data", "outside", "target"}));
  }

  QTemporaryDir tmp;
  QString base, data, target, outside;
};

TEST(Sha1Digest, MatchesKnownVectors) {
  struct Case {
    QByteArray input;
    const char* hex;
  } cases[] = {
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {QByteArray(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
  };
  for (const Case& c : cases) {
    unsigned char out[kSha1DigestSize];
    sha1Digest(reinterpret_cast<const unsigned char*>(c.input.constData()), static_cast<size_t>(c.input.size()), out);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(out), 20).toHex(), QByteArray(c.hex)) << c.input.left(10).constData();
  }
}

TEST(LzmaUncompress, AcceptsEitherEndOfStreamAndRefusesTruncatedInput) {
  const QByteArray plain = randomBytes(5000, 1) + QByteArray(20000, 'z');
  const QByteArray set = packStream(plain);
  const auto* props = reinterpret_cast<const unsigned char*>(set.constData()) + packed_layout::kPropsOffset;
  const QByteArray lzma = set.mid(packed_layout::kDataOffset);

  struct Case {
    const char* what;
    size_t room;
    int inputLength;
    int status;
    size_t produced;
  } cases[] = {
      {"exact size: stops when full", size_t(plain.size()), lzma.size(), kLzmaOk, size_t(plain.size())},
      {"more room: the end marker ends it", size_t(plain.size()) + 100, lzma.size(), kLzmaOk, size_t(plain.size())},
      {"less room: the rest is not needed", 1000, lzma.size(), kLzmaOk, 1000},
      {"input cut short", size_t(plain.size()), lzma.size() / 2, kLzmaErrorInputEof, 0},
  };
  for (const Case& c : cases) {
    QByteArray out(static_cast<int>(c.room), '\0');
    size_t outLength = c.room;
    size_t inLength = static_cast<size_t>(c.inputLength);
    const int status = LzmaUncompress(reinterpret_cast<unsigned char*>(out.data()), &outLength,
                                      reinterpret_cast<const unsigned char*>(lzma.constData()), &inLength, props, 5);
    EXPECT_EQ(status, c.status) << c.what;
    if (c.status == kLzmaOk) {
      EXPECT_EQ(outLength, c.produced) << c.what;
      EXPECT_EQ(out.left(static_cast<int>(outLength)), plain.left(static_cast<int>(outLength))) << c.what;
    }
  }

  // A forged 4 GiB dictionary decodes within the output's size instead of allocating it.
  unsigned char forged[5];
  std::copy(props, props + 5, forged);
  qToLittleEndian<quint32>(0xFFFFFFFFu, forged + 1);
  QByteArray out(plain.size(), '\0');
  size_t outLength = static_cast<size_t>(plain.size());
  size_t inLength = static_cast<size_t>(lzma.size());
  EXPECT_EQ(LzmaUncompress(reinterpret_cast<unsigned char*>(out.data()), &outLength,
                           reinterpret_cast<const unsigned char*>(lzma.constData()), &inLength, forged, 5),
            kLzmaOk);
  EXPECT_EQ(out, plain);

  // Properties outside what LZMA allows are refused.
  unsigned char bad[5] = {0xFF, 0, 0, 1, 0};
  outLength = 10;
  inLength = static_cast<size_t>(lzma.size());
  EXPECT_EQ(LzmaUncompress(reinterpret_cast<unsigned char*>(out.data()), &outLength,
                           reinterpret_cast<const unsigned char*>(lzma.constData()), &inLength, bad, 5),
            kLzmaErrorUnsupported);
}

// Each reader's target rule and what it does with the set file.
TEST_F(PackedSetTest, GoodSetsRoundTripByteForByteThroughEachReader) {
  const QList<PackEntry> entries = sampleEntries();
  const QByteArray set = makeSet(entries);

  {  // the page set: data folder + name, into the target folder under full names; the set stays
    writeFile(data + "/skn.dat", set);
    Result r;
    EXPECT_TRUE(PackedDataFile::unpackDataFile("skn.dat", target + "/template", data + "/", data + "/", &r));
    EXPECT_EQ(r, Result::Ok);
    EXPECT_EQ(readTree(target + "/template"), treeOf(entries, false));
    EXPECT_TRUE(QFile::exists(data + "/skn.dat"));
  }
  {  // the page set with an empty target: beside the program
    const QString app = base + "/target/app/";
    QDir().mkpath(app);
    EXPECT_TRUE(PackedDataFile::unpackDataFile("skn.dat", "", data + "/", app));
    EXPECT_EQ(readTree(app), treeOf(entries, false));
    QFile::remove(data + "/skn.dat");
  }
  {  // a download: into the data folder without the first component; the set is gone
    writeFile(data + "/update/pkg.zip", set);
    EXPECT_TRUE(PackedDataFile::unpackDownloaded(data + "/update/pkg.zip", data + "/"));
    EXPECT_FALSE(QFile::exists(data + "/update/pkg.zip"));
    const Tree expected = treeOf(entries, true);
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
      EXPECT_EQ(readFile(data + "/" + it.key()), it.value()) << it.key().toStdString();
    }
  }
  {  // the page's request: data folder + UnPath, either separator; the set is gone
    QDir().mkpath(data + "/skin");
    writeFile(data + "/tupdates.dat", set);
    EXPECT_TRUE(PackedDataFile::unPackFile(data + "/tupdates.dat", "skin\\tupdates", data + "/"));
    EXPECT_FALSE(QFile::exists(data + "/tupdates.dat"));
    EXPECT_EQ(readTree(data + "/skin/tupdates"), treeOf(entries, true));

    writeFile(data + "/again.dat", set);
    EXPECT_TRUE(PackedDataFile::unPackFile("again.dat", "two", data + "/"));  // relative to the data folder
    EXPECT_EQ(readTree(data + "/two"), treeOf(entries, true));
  }
  expectOutsideUntouched();
}

TEST_F(PackedSetTest, ReplacesExistingFilesWhole) {
  writeFile(target + "/view/a.html", QByteArray(10000, 'x'));
  writeFile(data + "/skn.dat", makeSet({entry("view/a.html", "short")}));
  EXPECT_TRUE(PackedDataFile::unpackDataFile("skn.dat", target, data, data));
  EXPECT_EQ(readFile(target + "/view/a.html"), QByteArray("short"));
}

// The smallest accepted file is 158 bytes: 157 is refused before the digest is looked at, 158 with a
// matching digest gets decoded (an empty stream then has no entry list).
TEST_F(PackedSetTest, FilesOf157BytesAreRefusedAnd158AreDecoded) {
  QByteArray tiny(158, '\0');
  const char props[5] = {0x5D, 0x00, 0x00, 0x01, 0x00};  // lc 3, lp 0, pb 2, 64 KiB dictionary
  tiny.replace(packed_layout::kPropsOffset, 5, props, 5);
  resealDigest(&tiny);
  Result r;
  EXPECT_EQ(PackedDataFile::unpack(tiny, target, {}, PackedDataFile::NameRule::FullName), Result::BadStream);
  EXPECT_EQ(PackedDataFile::unpack(tiny.left(157), target, {}, PackedDataFile::NameRule::FullName), Result::TooShort);

  // The page's request deletes a set of at least 158 bytes even when it then fails, and keeps a shorter one.
  writeFile(data + "/short.dat", tiny.left(157));
  writeFile(data + "/tiny.dat", tiny);
  EXPECT_FALSE(PackedDataFile::unPackFile(data + "/short.dat", "u", data, &r));
  EXPECT_EQ(r, Result::TooShort);
  EXPECT_TRUE(QFile::exists(data + "/short.dat"));
  EXPECT_FALSE(PackedDataFile::unPackFile(data + "/tiny.dat", "u", data, &r));
  EXPECT_EQ(r, Result::BadStream);
  EXPECT_FALSE(QFile::exists(data + "/tiny.dat"));
}

// Damaged sets fail at the check that catches them and write nothing.
TEST_F(PackedSetTest, DamagedSetsFailAndWriteNothing) {
  const QList<PackEntry> entries = sampleEntries();
  const QByteArray stream = encodeEntryStream("1.0", entries);
  const QByteArray good = packStream(stream);
  auto flipped = [&](int offset) {
    QByteArray s = good;
    s[offset] = static_cast<char>(s[offset] ^ 0x01);
    return s;
  };
  auto withSize = [&](qint32 size) { return packStream(stream, size); };
  // The stored size may reach 16384 times the LZMA data plus 64 KiB, no further.
  const QByteArray small = encodeEntryStream("1.0", {entry("a.txt", "b")});
  const qint64 smallLimit = (packStream(small).size() - packed_layout::kDataOffset) * packed_layout::kMaxExpansion +
                            packed_layout::kExpansionSlack;
  auto resealed = [](QByteArray s) {
    resealDigest(&s);
    return s;
  };
  PackEntry wrongLength = entry("pkg/x.txt", "four");
  wrongLength.sizeField = 5;

  struct Case {
    const char* what;
    QByteArray set;
    Result expected;
  } cases[] = {
      {"truncated", good.left(good.size() - 10), Result::DigestMismatch},
      {"truncated, digest recomputed", resealed(good.left(good.size() / 2)), Result::DecodeFailed},
      {"changed properties byte", flipped(packed_layout::kPropsOffset), Result::DigestMismatch},
      {"changed size byte", flipped(packed_layout::kSizeOffset), Result::DigestMismatch},
      {"changed last byte", flipped(good.size() - 1), Result::DigestMismatch},
      {"changed digest", flipped(packed_layout::kDigestOffset + 19), Result::DigestMismatch},
      {"negative size", withSize(-1), Result::BadSize},
      {"largest size", withSize(0x7FFFFFFF), Result::BadSize},
      {"size beyond what the data can expand to", packStream(small, qint32(smallLimit + 1)), Result::BadSize},
      {"size at the limit", packStream(small, qint32(smallLimit)), Result::Ok},
      // Zeros expand far beyond what pages do: refused before anything is decoded.
      {"a bomb of zeros", makeSet({entry("z.bin", QByteArray(24 << 20, '\0'))}), Result::BadSize},
      {"size beyond what a page set holds", [] {
         QByteArray noise(400 * 1024, Qt::Uninitialized);
         quint32 x = 12345;
         for (char& c : noise) c = char((x = x * 1103515245u + 12345u) >> 24);
         return packStream(encodeEntryStream("1.0", {entry("n.bin", noise)}), qint32(packed_layout::kMaxUnpackedSize + 1));
       }(), Result::BadSize},
      {"size cut into the entries", withSize(stream.size() - 100), Result::BadEntry},
      {"properties out of range", [&] { QByteArray s = good; s[packed_layout::kPropsOffset] = char(0xFF); return resealed(s); }(),
       Result::DecodeFailed},
      {"count of 0", packStream(encodeEntryStream("1.0", {}, 0)), Result::BadStream},
      {"no entry list at all", packStream(QByteArray("\0\0", 2)), Result::BadStream},
      {"count larger than the entries", packStream(encodeEntryStream("1.0", entries, entries.size() + 1)),
       Result::BadEntry},
      {"data length other than size", makeSet({wrongLength}), Result::BadEntry},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QString dir = target + "/case";
    QDir().mkpath(dir);
    EXPECT_EQ(PackedDataFile::unpack(c.set, dir, {}, PackedDataFile::NameRule::FullName), c.expected);
    if (c.expected != Result::BadEntry && c.expected != Result::Ok) {
      EXPECT_TRUE(readTree(dir).isEmpty());
    }
    QDir(dir).removeRecursively();
  }
  // The first 128 bytes are not covered by the digest.
  QByteArray header = good;
  header[0] = 'X';
  header[127] = 'Y';
  EXPECT_EQ(PackedDataFile::unpack(header, target, {}, PackedDataFile::NameRule::FullName), Result::Ok);
  expectOutsideUntouched();
}

// Entry names that could leave the target fail the reading before anything is written.
TEST_F(PackedSetTest, NamesThatLeaveTheTargetFail) {
  const QStringList hostile = {"../outside/evil.txt", "pkg/../../outside/evil.txt", "/tmp/evil.txt",
                               base + "/outside/evil.txt", "C:/evil.txt", "c:evil.txt", "pkg\\..\\..\\evil.txt",
                               "pkg\\evil.txt", "pkg/./evil.txt", "pkg//evil.txt", "pkg/", "", "..",
                               QString("pkg/a") + QChar(0) + "b"};
  for (const QString& name : hostile) {
    SCOPED_TRACE(name.toStdString());
    for (auto rule : {PackedDataFile::NameRule::FullName, PackedDataFile::NameRule::DropFirstComponent}) {
      const QString dir = target + "/case";
      QDir().mkpath(dir);
      const QByteArray set = makeSet({entry("pkg/first.txt", "first"), entry(name, "evil"), entry("pkg/last.txt", "x")});
      EXPECT_EQ(PackedDataFile::unpack(set, dir, {}, rule), Result::UnsafeName);
      EXPECT_TRUE(readTree(dir).isEmpty());
      QDir(dir).removeRecursively();
    }
  }
  PackEntry nullName = entry(QString(), "x");
  EXPECT_EQ(PackedDataFile::unpack(makeSet({nullName}), target, {}, PackedDataFile::NameRule::FullName),
            Result::UnsafeName);
  expectOutsideUntouched();
}

TEST_F(PackedSetTest, SymbolicLinksOutOfTheTargetAreNotFollowed) {
  ASSERT_TRUE(QFile::link(outside, target + "/out"));
  ASSERT_TRUE(QFile::link(outside + "/keep.txt", target + "/keep-link.txt"));
  ASSERT_TRUE(QFile::link(base + "/nowhere", target + "/dangling"));
  QDir().mkpath(target + "/inner");
  ASSERT_TRUE(QFile::link(target + "/inner", target + "/in"));

  struct Case {
    QString name;
    Result expected;
  } cases[] = {
      {"out/evil.txt", Result::WriteFailed},
      {"out/sub/evil.txt", Result::WriteFailed},
      {"keep-link.txt", Result::WriteFailed},
      {"dangling", Result::WriteFailed},
      {"in/fine.txt", Result::Ok},  // a link that stays inside is followed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.toStdString());
    EXPECT_EQ(PackedDataFile::unpack(makeSet({entry(c.name, "evil")}), target, {}, PackedDataFile::NameRule::FullName),
              c.expected);
  }
  EXPECT_EQ(readFile(target + "/inner/fine.txt"), QByteArray("evil"));
  EXPECT_FALSE(QFileInfo::exists(base + "/nowhere"));
  expectOutsideUntouched();
}

// Downloads and the page's request drop the first component; a name without one cannot be written.
TEST_F(PackedSetTest, NamesWithoutAFolderFailWhenTheFirstComponentIsDropped) {
  writeFile(data + "/pkg.zip", makeSet({entry("pkg/view/a.html", "a"), entry("a.html", "b"), entry("pkg/c.html", "c")}));
  Result r;
  EXPECT_FALSE(PackedDataFile::unpackDownloaded(data + "/pkg.zip", data, &r));
  EXPECT_EQ(r, Result::WriteFailed);
  EXPECT_FALSE(QFile::exists(data + "/pkg.zip"));
  EXPECT_FALSE(QFile::exists(data + "/view/a.html"));  // the set was refused before anything was written
  EXPECT_FALSE(QFile::exists(data + "/c.html"));
  EXPECT_FALSE(QFile::exists(data + "/a.html"));
}

TEST_F(PackedSetTest, FailedDownloadsDeleteTheSetAllTheSame) {
  QByteArray set = makeSet({entry("pkg/a.html", "a")});
  set[set.size() - 1] = static_cast<char>(set[set.size() - 1] ^ 0x10);
  writeFile(data + "/pkg.zip", set);
  Result r;
  EXPECT_FALSE(PackedDataFile::unpackDownloaded(data + "/pkg.zip", data, &r));
  EXPECT_EQ(r, Result::DigestMismatch);
  EXPECT_FALSE(QFile::exists(data + "/pkg.zip"));
  EXPECT_FALSE(PackedDataFile::unpackDownloaded(data + "/missing.zip", data, &r));
  EXPECT_EQ(r, Result::OpenFailed);
}

// The page names the set file and the unpack folder: both stay inside the data folder, and a refused
// set file is neither read nor deleted.
TEST_F(PackedSetTest, PagePathsStayInsideTheDataFolder) {
  const QByteArray set = makeSet({entry("pkg/a.html", "a")});
  writeFile(outside + "/set.dat", set);
  writeFile(data + "/set.dat", set);
  QDir().mkpath(data + "/real");
  ASSERT_TRUE(QFile::link(outside + "/set.dat", data + "/link.dat"));
  ASSERT_TRUE(QFile::link(outside, data + "/outlink"));

  struct Case {
    QString file;
    QString unPath;
    Result expected;
  } cases[] = {
      {outside + "/set.dat", "u", Result::UnsafeName},
      {"../outside/set.dat", "u", Result::UnsafeName},
      {"..\\outside\\set.dat", "u", Result::UnsafeName},
      {"link.dat", "u", Result::UnsafeName},
      {data, "u", Result::UnsafeName},
      {"set.dat", "..", Result::UnsafeName},
      {"set.dat", "real/../../outside", Result::UnsafeName},
      {"set.dat", "C:\\update", Result::UnsafeName},
      {"set.dat", "outlink", Result::WriteFailed},
      {"set.dat", "outlink/sub", Result::WriteFailed},
      {"set.dat", "missing/sub", Result::WriteFailed},  // one level only: the parent must exist
  };
  for (const Case& c : cases) {
    SCOPED_TRACE((c.file + " " + c.unPath).toStdString());
    writeFile(data + "/set.dat", set);
    Result r;
    EXPECT_FALSE(PackedDataFile::unPackFile(c.file, c.unPath, data + "/", &r));
    EXPECT_EQ(r, c.expected);
  }
  EXPECT_EQ(readFile(outside + "/set.dat"), set);
  EXPECT_FALSE(QFileInfo::exists(data + "/missing"));
  EXPECT_FALSE(QFileInfo::exists(outside + "/sub"));
  EXPECT_FALSE(QFileInfo::exists(outside + "/a.html"));

  // An empty UnPath is the data folder itself.
  writeFile(data + "/set.dat", set);
  EXPECT_TRUE(PackedDataFile::unPackFile("set.dat", "", data + "/"));
  EXPECT_EQ(readFile(data + "/a.html"), QByteArray("a"));
  QFile::remove(outside + "/set.dat");
  QFile::remove(data + "/link.dat");
  QFile::remove(data + "/outlink");
  expectOutsideUntouched();
}

// The page set goes into a folder of its own first: a set that fails leaves the earlier pages as
// they were, one that succeeds replaces them whole (nothing of the earlier run lingers), and no
// working folder is left behind either way.
TEST_F(PackedSetTest, PageSetReplacesTheEarlierPagesOnlyWhenWhole) {
  writeFile(target + "/template/view/a.html", "earlier");
  writeFile(target + "/template/view/stale.html", "stale");
  writeFile(target + "/unrelated.txt", "kept");
  PackEntry bad = entry("template/view/b.html", "bb");
  bad.sizeField = 1;
  const Tree earlier = readTree(target);
  struct Case {
    const char* what;
    QByteArray set;
    Result expected;
    Tree after;
  } cases[] = {
      {"entry of wrong length", makeSet({entry("template/view/a.html", "a"), bad}), Result::BadEntry, earlier},
      {"damaged set", makeSet({entry("template/view/a.html", "a")}).left(200), Result::DigestMismatch, earlier},
      {"good set", makeSet({entry("template/view/a.html", "new"), entry("template/index.html", "i")}), Result::Ok,
       Tree{{"template/view/a.html", "new"}, {"template/index.html", "i"}, {"unrelated.txt", "kept"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeFile(data + "/skn.dat", c.set);
    Result r;
    EXPECT_EQ(PackedDataFile::unpackDataFile("skn.dat", target, data, data, &r), c.expected == Result::Ok);
    EXPECT_EQ(r, c.expected);
    EXPECT_EQ(readTree(target), c.after);
    EXPECT_EQ(QDir(target).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).size(), 2);
    EXPECT_TRUE(QFile::exists(data + "/skn.dat"));
  }
  Result r;
  EXPECT_FALSE(PackedDataFile::unpackDataFile("missing.dat", target, data, data, &r));
  EXPECT_EQ(r, Result::OpenFailed);
}

// A set may hold only so many entries and take only so much disk, each entry charged a block for its
// own record and its data in whole blocks: a tiny set of many tiny entries is refused as a large one
// is, before anything lands in the target.
TEST_F(PackedSetTest, EntryCountAndDiskAreBounded) {
  auto tinyEntries = [](int n, int size) {
    QList<PackEntry> entries;
    entries.reserve(n);
    for (int i = 0; i < n; ++i) entries.append(entry(QString("p/%1/%2.txt").arg(i % 97).arg(i), QByteArray(size, 'x')));
    return entries;
  };
  PackedDataFile::Limits small;
  small.maxDiskUse = 64 * 1024;
  const PackedDataFile::Limits standard;
  struct Case {
    const char* what;
    QList<PackEntry> entries;
    PackedDataFile::Limits limits;
    Result expected;
  } cases[] = {
      {"200,000 one-byte entries", tinyEntries(200000, 1), standard, Result::OverLimit},
      {"as many entries as a set may hold", tinyEntries(int(packed_layout::kMaxEntries), 1), standard, Result::Ok},
      {"one entry more", tinyEntries(int(packed_layout::kMaxEntries) + 1, 1), standard, Result::OverLimit},
      {"8 one-byte entries fill 64 KiB of blocks", tinyEntries(8, 1), small, Result::Ok},
      {"9 one-byte entries take more than 64 KiB", tinyEntries(9, 1), small, Result::OverLimit},
      {"one entry of 60 KiB fills 64 KiB", tinyEntries(1, 60 * 1024), small, Result::Ok},
      {"one byte more takes another block", tinyEntries(1, 60 * 1024 + 1), small, Result::OverLimit},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QString dir = target + "/case";
    QDir().mkpath(dir);
    const QByteArray set = packStreamFast(encodeEntryStream("1.0", c.entries));
    EXPECT_LT(set.size(), 2 * 1024 * 1024);
    EXPECT_EQ(PackedDataFile::unpack(set, dir, {}, PackedDataFile::NameRule::FullName, nullptr, c.limits), c.expected);
    const Tree tree = readTree(dir);
    EXPECT_EQ(tree.size(), c.expected == Result::Ok ? c.entries.size() : 0);
    EXPECT_EQ(QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty(),
              c.expected != Result::Ok)
        << "nothing, not even a staging folder, stays after a refusal";
    QDir(dir).removeRecursively();
  }

  // Each reader holds sets to the bounds: the bomb as a download and as the page's request.
  const QByteArray bomb = packStreamFast(encodeEntryStream("1.0", tinyEntries(200000, 1)));
  writeFile(data + "/bomb.zip", bomb);
  Result r;
  EXPECT_FALSE(PackedDataFile::unpackDownloaded(data + "/bomb.zip", data, &r));
  EXPECT_EQ(r, Result::OverLimit);
  writeFile(data + "/bomb.dat", bomb);
  EXPECT_FALSE(PackedDataFile::unPackFile("bomb.dat", "u", data, &r));
  EXPECT_EQ(r, Result::OverLimit);
  writeFile(data + "/skn.dat", bomb);
  EXPECT_FALSE(PackedDataFile::unpackDataFile("skn.dat", target, data, data, &r));
  EXPECT_EQ(r, Result::OverLimit);
  EXPECT_EQ(QDir(data).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{"skn.dat"});
  EXPECT_TRUE(QDir(target).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
  expectOutsideUntouched();
}

TEST_F(PackedSetTest, NullDataCountsAsEmpty) {
  PackEntry nullData = entry("n.txt", QByteArray());
  nullData.nullData = true;
  EXPECT_EQ(PackedDataFile::unpack(makeSet({nullData}), target, {}, PackedDataFile::NameRule::FullName), Result::Ok);
  EXPECT_TRUE(QFileInfo(target + "/n.txt").exists());
  EXPECT_EQ(QFileInfo(target + "/n.txt").size(), 0);
}

TEST_F(PackedSetTest, AFolderInTheWayFailsTheWrite) {
  QDir().mkpath(target + "/view/a.html");
  writeFile(target + "/file", "f");
  for (const QString& name : {QString("view/a.html"), QString("file/b.html")}) {
    EXPECT_EQ(PackedDataFile::unpack(makeSet({entry(name, "x")}), target, {}, PackedDataFile::NameRule::FullName),
              Result::WriteFailed)
        << name.toStdString();
  }
}

// Downloads unpack on threads of their own, into one data folder: folders that they share must not
// make one of them fail.
TEST_F(PackedSetTest, ParallelDownloadsShareFolders) {
  constexpr int kDownloads = 4;
  for (int d = 0; d < kDownloads; ++d) {
    QList<PackEntry> entries;
    for (int i = 0; i < 40; ++i) {
      entries << entry(QString("pkg/shared/f%1/deep/%2-%3.txt").arg(i).arg(d).arg(i), QByteArray::number(d * 100 + i));
    }
    writeFile(data + QString("/dl%1.zip").arg(d), makeSet(entries));
  }
  std::atomic<int> succeeded{0};
  std::vector<std::thread> threads;
  for (int d = 0; d < kDownloads; ++d) {
    threads.emplace_back([&, d] {
      if (PackedDataFile::unpackDownloaded(data + QString("/dl%1.zip").arg(d), data)) {
        ++succeeded;
      }
    });
  }
  for (std::thread& t : threads) {
    t.join();
  }
  EXPECT_EQ(succeeded, kDownloads);
  EXPECT_EQ(readTree(data + "/shared").size(), kDownloads * 40);
}

}  // namespace
