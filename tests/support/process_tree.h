#pragma once
// CPU time and wake-ups of a process and of every process below it (the engine's processes of a
// program), read from /proc, for the benchmarks that measure a whole program.

#include <QString>
#include <QtGlobal>

struct TreeUsage {
  long long ticks = 0;    // user and system clock ticks (sysconf(_SC_CLK_TCK) a second)
  long long wakeups = 0;  // context switches of every thread: each is a wake-up or a preemption
};

// Usage of the process and, with tree, of every process below it.
TreeUsage treeUsage(qint64 root, bool tree = true);
inline long long treeTicks(qint64 root, bool tree = true) { return treeUsage(root, tree).ticks; }

// The machine's load averages over 1, 5 and 15 minutes and a line end, as figures are read against them.
QString loadAverage();
