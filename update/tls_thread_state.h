#pragma once
// OpenSSL keeps an error queue and random generators per thread and frees them when the thread ends,
// unless the process is exiting by then: its exit handler has already let go of the means to, and that
// thread's state is lost (a leak checker reports it). A thread of ours that may use TLS therefore gives
// its state back itself, on its way out, before anyone waiting for it goes on. libcrypto is not linked
// (Qt Network loads it when TLS is first used), so it is looked up, never loaded, here.

#include <QThread>
#include <dlfcn.h>
#include <openssl/crypto.h>

inline void releaseTlsStateWhenFinished(QThread* thread) {
  // finished is emitted on the ending thread itself, before wait() returns to anyone.
  QObject::connect(
      thread, &QThread::finished, thread,
      [] {
        // Not loaded means this thread used no TLS state: nothing to give back.
        void* library = dlopen("libcrypto.so.3", RTLD_NOW | RTLD_NOLOAD);
        if (!library) return;
        if (auto stop = reinterpret_cast<decltype(&OPENSSL_thread_stop)>(dlsym(library, "OPENSSL_thread_stop"))) stop();
        dlclose(library);
      },
      Qt::DirectConnection);
}
