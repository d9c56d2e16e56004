#include "app/ps_application.h"

PsApplication::PsApplication(int& argc, char** argv) : QApplication(argc, argv) {}

PsApplication::~PsApplication() {
  if (eventFilter) removeNativeEventFilter(eventFilter.get());
}

void PsApplication::installNativeFilter() {
  if (eventFilter) removeNativeEventFilter(eventFilter.get());
  eventFilter = std::make_unique<_PsEventFilter>();
  installNativeEventFilter(eventFilter.get());
}

// The frame itself is Qt's (a frameless X11 window); no native message needs filtering yet.
bool _PsEventFilter::nativeEventFilter(const QByteArray&, void*, long*) { return false; }
