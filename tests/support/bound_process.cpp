#include "tests/support/bound_process.h"

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

void bindToParent() {
  const pid_t parent = getppid();
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  // The parent may have ended between fork and prctl: then nobody would send the signal.
  if (getppid() != parent) _exit(1);
}

void BoundProcess::setupChildProcess() { bindToParent(); }
