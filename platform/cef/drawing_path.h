#pragma once
// How the engine's windows are drawn. Where the desktop's OpenGL is a software rasteriser (no graphics
// card, a virtual machine, a plain X server), drawing the pages through it costs far more than drawing
// them in software directly: every frame of a page is composed again through the emulated GPU, with all
// its threads. There the engine and the windows draw in software; with a real GPU nothing changes.
// Decided once, after the application object exists and before the engine's first page.

#include <QByteArray>

namespace cef_internal {

// Whether an OpenGL renderer name (GL_RENDERER) is a software rasteriser.
bool isSoftwareRasteriser(const QByteArray& renderer);

// The OpenGL renderer of the application's shared context; empty when there is no OpenGL.
QByteArray sharedContextRenderer();

// Starts reading the shared context's renderer on a thread of its own, ahead of the choice below,
// which then waits for it. On the GUI thread, once the application object exists.
void startRendererProbe();

// Chooses software drawing when the shared context's renderer is a software rasteriser, unless the
// user chose the drawing backend (QT_QUICK_BACKEND, QMLSCENE_DEVICE). Returns whether it did.
bool chooseDrawingPath();

}  // namespace cef_internal
