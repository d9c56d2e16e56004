/*
 * Gives up the process's rights one step at a time. The first step that fails returns false with
 * the step's name and errno text, and the steps before it stay in effect.
 */
#include "driver/host/process_rights.h"

#include <grp.h>
#include <linux/capability.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

constexpr unsigned long kNobody = 65534;

// A positive id from the environment, or 0 when the variable is absent or not a plain number.
unsigned long idFromEnvironment(const char* name) {
  const char* text = std::getenv(name);
  if (!text || !*text) return 0;
  char* end = nullptr;
  errno = 0;
  const unsigned long v = std::strtoul(text, &end, 10);
  // strtoul accepts a leading minus and wraps it, so '-' is refused separately. 0 is refused too,
  // so "1000" gives 1000, while "0", "-1" or "1000x" give 0.
  if (errno || *end || text[0] == '-' || v == 0 || v >= 0x7FFFFFFFul) return 0;
  return v;
}

std::string failed(const char* step) { return std::string(step) + ": " + std::strerror(errno); }

}  // namespace

bool dropProcessRights(std::string* error) {
  if (::getuid() == 0 || ::geteuid() == 0) {
    unsigned long uid = idFromEnvironment("SUDO_UID");
    unsigned long gid = idFromEnvironment("SUDO_GID");
    // Both ids come from one source: if either sudo id is missing, both go to nobody, or to 65534
    // when no such account exists.
    if (!uid || !gid) {
      const passwd* nobody = ::getpwnam("nobody");
      uid = nobody ? nobody->pw_uid : kNobody;
      gid = nobody ? nobody->pw_gid : kNobody;
    }
    for (int cap = 0; cap <= 63; ++cap) {
      // EINVAL marks a capability number this kernel does not have, so the loop can run past the
      // last real one.
      if (::prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0 && errno != EINVAL) {
        *error = failed("dropping the capability bounding set");
        return false;
      }
    }
    // Groups and the group id change while the process is still root; after setresuid it could no
    // longer change them.
    if (::setgroups(0, nullptr) != 0) {
      *error = failed("dropping the supplementary groups");
      return false;
    }
    if (::setresgid(gid, gid, gid) != 0) {
      *error = failed("changing the group");
      return false;
    }
    if (::setresuid(uid, uid, uid) != 0) {
      *error = failed("changing the user");
      return false;
    }
    if (::setresuid(0, 0, 0) == 0) {
      *error = "root could be taken back";
      return false;
    }
  }
  // A start by a user with file capabilities keeps none of them either.
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (::syscall(SYS_capset, &header, data) != 0) {
    *error = failed("dropping the capabilities");
    return false;
  }
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
    *error = failed("setting no_new_privs");
    return false;
  }
  return true;
}
