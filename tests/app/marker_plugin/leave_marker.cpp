// Linked into each marker plugin: when a process loads the plugin, it appends the path it was loaded
// from to the file that QS_MARKER_FILE names, so a test sees which folder's code ran.

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace {

__attribute__((constructor)) void leaveMarker() {
  const char* path = std::getenv("QS_MARKER_FILE");
  if (!path || !*path) return;
  Dl_info self{};
  if (!dladdr(reinterpret_cast<void*>(&leaveMarker), &self) || !self.dli_fname) self.dli_fname = "?";
  if (std::FILE* f = std::fopen(path, "a")) {
    std::fprintf(f, "%s\n", self.dli_fname);
    std::fclose(f);
  }
}

}  // namespace
