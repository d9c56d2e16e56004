#pragma once
// OpenSSL keeps an error queue and random generators per thread and frees them when the thread ends,
// unless the process is exiting by then: its exit handler has already let go of the means to, and that
// thread's state is lost (a leak checker reports it). A thread of ours that may use TLS therefore gives
// its state back itself, on its way out, before anyone waiting for it goes on. Link OpenSSL::Crypto.

#include <QThread>
#include <openssl/crypto.h>

inline void releaseTlsStateWhenFinished(QThread* thread) {
  // finished is emitted on the ending thread itself, before wait() returns to anyone.
  QObject::connect(thread, &QThread::finished, thread, [] { OPENSSL_thread_stop(); }, Qt::DirectConnection);
}
