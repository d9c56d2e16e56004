// A harmless image plugin for tests: when any process loads it, it writes the file that
// QS_MARKER_FILE names with the path it was loaded from, so a test sees which folder's code ran.

#include <dlfcn.h>

#include <QImageIOPlugin>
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

class MarkerPlugin : public QImageIOPlugin {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID QImageIOHandlerFactoryInterface_iid FILE "marker_plugin.json")

 public:
  Capabilities capabilities(QIODevice*, const QByteArray&) const override { return {}; }
  QImageIOHandler* create(QIODevice*, const QByteArray& = QByteArray()) const override { return nullptr; }
};

#include "marker_plugin.moc"
