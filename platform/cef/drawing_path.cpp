#include "platform/cef/drawing_path.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <QSGRendererInterface>

#include "platform/cef/cef_logging.h"

namespace cef_internal {

bool isSoftwareRasteriser(const QByteArray& renderer) {
  const QByteArray name = renderer.toLower();
  // Mesa's rasterisers on the processor (llvmpipe, softpipe, the classic "Software Rasterizer").
  for (const char* soft : {"llvmpipe", "softpipe", "software rasterizer", "swrast"})
    if (name.contains(soft)) return true;
  return false;
}

QByteArray sharedContextRenderer() {
  QOpenGLContext* shared = QOpenGLContext::globalShareContext();
  if (!shared || !shared->isValid()) return {};
  QOffscreenSurface surface;
  surface.setFormat(shared->format());
  surface.create();
  // A context of its own in the shared group: the shared context itself stays unbound.
  QOpenGLContext probe;
  probe.setShareContext(shared);
  probe.setFormat(shared->format());
  if (!surface.isValid() || !probe.create() || !probe.makeCurrent(&surface)) return {};
  const auto* text = reinterpret_cast<const char*>(probe.functions()->glGetString(GL_RENDERER));
  const QByteArray renderer = text ? QByteArray(text) : QByteArray();
  probe.doneCurrent();
  return renderer;
}

bool chooseDrawingPath() {
  if (!qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND") || !qEnvironmentVariableIsEmpty("QMLSCENE_DEVICE"))
    return false;
  const QByteArray renderer = sharedContextRenderer();
  if (!isSoftwareRasteriser(renderer)) return false;
  QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
  LOG(INFO) << "pages drawn in software: OpenGL here is a software rasteriser (" << renderer.toStdString() << ")";
  return true;
}

}  // namespace cef_internal
