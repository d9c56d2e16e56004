#include "platform/cef/drawing_path.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <memory>
#include <thread>

#include "platform/cef/cef_logging.h"

namespace cef_internal {

bool isSoftwareRasteriser(const QByteArray& renderer) {
  const QByteArray name = renderer.toLower();
  // Mesa's rasterisers on the processor (llvmpipe, softpipe, the classic "Software Rasterizer").
  for (const char* soft : {"llvmpipe", "softpipe", "software rasterizer", "swrast"})
    if (name.contains(soft)) return true;
  return false;
}

namespace {

// The renderer's name read through a context of its own in the shared group, made current on the
// given surface: the shared context itself stays unbound.
QByteArray rendererOn(QOffscreenSurface* surface, QOpenGLContext* shared) {
  QOpenGLContext probe;
  probe.setShareContext(shared);
  probe.setFormat(shared->format());
  if (!probe.create() || !probe.makeCurrent(surface)) return {};
  const auto* text = reinterpret_cast<const char*>(probe.functions()->glGetString(GL_RENDERER));
  const QByteArray renderer = text ? QByteArray(text) : QByteArray();
  probe.doneCurrent();
  return renderer;
}

// Making the probe's context takes a while where OpenGL is a software rasteriser, so it is made on a
// thread of its own while the window is set up, where the platform allows that. The surface is made and
// destroyed on the GUI thread.
struct RendererProbe {
  std::unique_ptr<QOffscreenSurface> surface;
  std::thread thread;
  QByteArray renderer;
  bool started = false;
};

RendererProbe& rendererProbe() {
  static RendererProbe probe;
  return probe;
}

bool userChoseBackend() {
  return !qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND") || !qEnvironmentVariableIsEmpty("QMLSCENE_DEVICE");
}

// Waits for the probe's thread; the surface goes with it.
void endRendererProbe() {
  RendererProbe& probe = rendererProbe();
  if (probe.thread.joinable()) probe.thread.join();
  probe.surface.reset();
}

}  // namespace

QByteArray sharedContextRenderer() {
  QOpenGLContext* shared = QOpenGLContext::globalShareContext();
  if (!shared || !shared->isValid()) return {};
  QOffscreenSurface surface;
  surface.setFormat(shared->format());
  surface.create();
  if (!surface.isValid()) return {};
  return rendererOn(&surface, shared);
}

void startRendererProbe() {
  RendererProbe& probe = rendererProbe();
  if (probe.started || userChoseBackend() || !qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
  QOpenGLContext* shared = QOpenGLContext::globalShareContext();
  if (!shared || !shared->isValid()) return;
  // Where contexts may not be made current off the GUI thread, the drawing path probes on it instead.
  if (!QOpenGLContext::supportsThreadedOpenGL()) return;
  probe.started = true;
  probe.surface = std::make_unique<QOffscreenSurface>();
  probe.surface->setFormat(shared->format());
  probe.surface->create();
  if (!probe.surface->isValid()) {
    probe.surface.reset();
    return;
  }
  // Joined when the drawing path is chosen, or when the application object goes without a page.
  qAddPostRoutine(endRendererProbe);
  QOffscreenSurface* surface = probe.surface.get();
  probe.thread = std::thread([surface, shared] { rendererProbe().renderer = rendererOn(surface, shared); });
}

bool chooseDrawingPath() {
  if (userChoseBackend()) return false;
  RendererProbe& probe = rendererProbe();
  QByteArray renderer;
  if (probe.thread.joinable()) {
    endRendererProbe();
    renderer = probe.renderer;
  } else {
    renderer = sharedContextRenderer();
  }
  if (!isSoftwareRasteriser(renderer)) return false;
  QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
  LOG(INFO) << "pages drawn in software: OpenGL here is a software rasteriser (" << renderer.toStdString() << ")";
  return true;
}

}  // namespace cef_internal
