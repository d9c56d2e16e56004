/*
 * Checks, without opening anything, whether this process may write the uinput node and read the
 * input event nodes under devRoot(), and returns both verdicts with the paths it looked at. With
 * scripted input active the checks are skipped and both verdicts stay Ok.
 */
#include "platform/interception/interception_access.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/interception/context.h"

namespace qs_interception {

Access probeAccess() {
  Access access;
  const std::string root = devRoot();
  access.uinputPath = root + "/uinput";
  access.inputDir = root + "/input";
  if (scriptedInput()) return access;

  if (::access(access.uinputPath.c_str(), F_OK) != 0)
    access.uinput = Access::Uinput::Missing;
  else if (::access(access.uinputPath.c_str(), W_OK) != 0)
    access.uinput = Access::Uinput::Denied;

  // As the filter counts: no node open to us at all is no access; some closed ones may be other devices.
  size_t nodes = 0, refused = 0;
  if (DIR* dir = opendir(access.inputDir.c_str())) {
    while (dirent* entry = readdir(dir)) {
      if (std::strncmp(entry->d_name, "event", 5) != 0) continue;
      ++nodes;
      if (::access((access.inputDir + "/" + entry->d_name).c_str(), R_OK) != 0) ++refused;
    }
    closedir(dir);
  } else if (errno == EACCES) {
    access.mice = Access::Mice::Denied;
    return access;
  }
  if (!nodes)
    access.mice = Access::Mice::None;
  else if (refused == nodes)
    access.mice = Access::Mice::Denied;
  return access;
}

}  // namespace qs_interception
