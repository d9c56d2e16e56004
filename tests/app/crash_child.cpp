// A program that installs the crash hook with its own folder and then crashes the way its argument
// says, so tests can look at the dump and the reporter it leaves.

#include <QCoreApplication>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <unistd.h>

#include "app/breakpad_qt.h"

namespace {

volatile int* volatile nowhere = nullptr;
volatile int zero = 0;
volatile int one = 1;
volatile bool deeper = true;

void writeNowhere() { *nowhere = 1; }
void divideByZero() { std::printf("%d\n", one / zero); }

__attribute__((noinline)) int recurse(int depth) {
  volatile char frame[1024];
  frame[0] = char(depth);
  return deeper ? recurse(depth + 1) + frame[0] : frame[0];
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc != 2) return 2;
  BreakpadQt::instance().init(QCoreApplication::applicationDirPath());
  const char* mode = argv[1];
  if (!std::strcmp(mode, "main-null")) writeNowhere();
  if (!std::strcmp(mode, "main-abort")) std::abort();
  if (!std::strcmp(mode, "main-overflow")) return recurse(0);
  if (!std::strcmp(mode, "main-kill")) kill(getpid(), SIGSEGV);
  if (!std::strcmp(mode, "worker-null")) std::thread(writeNowhere).join();
  if (!std::strcmp(mode, "worker-fpe")) std::thread(divideByZero).join();
  sleep(5);
  return 3;
}
