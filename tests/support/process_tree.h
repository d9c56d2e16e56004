#pragma once
// CPU time of a process and of every process below it (the engine's processes of a program), read
// from /proc, for the benchmarks that measure a whole program.

#include <QtGlobal>

// Clock ticks (sysconf(_SC_CLK_TCK) a second) of user and system time of the process and, with tree,
// of every process below it.
long long treeTicks(qint64 root, bool tree = true);
