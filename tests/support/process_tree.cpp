/*
 * Sums CPU ticks and context switches for a process, and optionally for every process below it, by
 * reading /proc. treeUsage first maps each readable pid to its parent and to its user plus system
 * ticks taken from its stat file. It then walks each pid's parent chain looking for the root. Only
 * for the pids that reach it does switchesOf add up the context switch counts from the status file
 * of each of their threads. loadAverage reads the first three fields of /proc/loadavg.
 */
#include "tests/support/process_tree.h"

#include <QDir>
#include <QFile>
#include <QMap>

namespace {

long long switchesOf(const QString& pid) {
  long long sum = 0;
  for (const QString& task : QDir("/proc/" + pid + "/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QFile status("/proc/" + pid + "/task/" + task + "/status");
    if (!status.open(QIODevice::ReadOnly)) continue;
    for (const QByteArray& line : status.readAll().split('\n'))
      if (line.startsWith("voluntary_ctxt_switches:") || line.startsWith("nonvoluntary_ctxt_switches:"))
        sum += line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
  }
  return sum;
}

}  // namespace

TreeUsage treeUsage(qint64 root, bool tree) {
  QMap<qint64, qint64> parent;
  QMap<qint64, long long> ticks;
  for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
    bool ok = false;
    const qint64 pid = entry.toLongLong(&ok);
    if (!ok) continue;
    QFile stat("/proc/" + entry + "/stat");
    if (!stat.open(QIODevice::ReadOnly)) continue;
    const QByteArray text = stat.readAll();
    // Fields after the command name (which may hold blanks) start after the last ')'.
    const QList<QByteArray> f = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (f.size() < 13) continue;
    parent[pid] = f[1].toLongLong();
    // f[0] is the state field, so f[1] is the parent pid and f[11], f[12] are utime and stime; for
    // "1234 (a b) S 1 ..." f[1] is 1.
    ticks[pid] = f[11].toLongLong() + f[12].toLongLong();
  }
  TreeUsage sum;
  for (auto it = ticks.cbegin(); it != ticks.cend(); ++it) {
    // Climbs the parent links until it meets the root or reaches pid 1; without tree, p becomes 0
    // after the first step, so only the root itself counts, and a pid missing from parent also
    // ends the walk with 0.
    for (qint64 p = it.key(); p > 1; p = tree ? parent.value(p, 0) : 0) {
      if (p == root) {
        sum.ticks += it.value();
        sum.wakeups += switchesOf(QString::number(it.key()));
        break;
      }
    }
  }
  return sum;
}

QString loadAverage() {
  QFile f(QStringLiteral("/proc/loadavg"));
  return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).section(' ', 0, 2) + '\n' : QStringLiteral("?\n");
}
