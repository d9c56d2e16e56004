// The device data handler object: its thread, its lighting block header and its queued write entry.

#include "device/device_data_handler.h"

#include <QCoreApplication>
#include <QThread>
#include <gtest/gtest.h>

#include <future>

namespace {

// One application per process, made on the first call; each test calls it first, because the
// handler's thread and queued calls need a QCoreApplication.
QCoreApplication& app() {
  static int argc = 1;
  static char name[] = "test_device_data_handler";
  static char* argv[] = {name, nullptr};
  static QCoreApplication instance(argc, argv);
  return instance;
}

// quit() only asks the event loop to end; wait() blocks until the thread has finished, so the
// QThread is never destroyed while it is still running.
void stop(QThread& thread) {
  thread.quit();
  thread.wait();
}

TEST(DeviceDataHandler, StartsOnTheGivenThreadWithTheLightingHeader) {
  app();
  QThread thread;
  // Given the thread, the constructor starts it and moves the handler onto it, as the next two
  // checks show.
  auto* handler = new device_data_handler(&thread);
  EXPECT_TRUE(thread.isRunning());
  EXPECT_EQ(handler->thread(), &thread);
  // The lighting block begins with these eight bytes, and every byte after them is zero.
  const quint8 header[] = {0x05, 0x02, 0xBB, 0xAA, 0x07, 0x00, 0xF8, 0x01};
  EXPECT_TRUE(std::equal(std::begin(header), std::end(header), handler->rgbBlock.begin()));
  EXPECT_TRUE(std::all_of(handler->rgbBlock.begin() + 8, handler->rgbBlock.end(), [](quint8 b) { return b == 0; }));
  EXPECT_EQ(handler->macroContext, 0);
  EXPECT_EQ(handler->singleKeyHotKey, 0);
  EXPECT_FALSE(handler->propertySlotFamily);
  // The firmware image buffer already has its full 67200 bytes when the handler is built.
  EXPECT_EQ(handler->firmwareImage.size(), 67200);
  EXPECT_NE(handler->deviceFunctions(), nullptr);

  // Destroyed on its own thread: the thread keeps running; it is its creator's to stop.
  QMetaObject::invokeMethod(handler, [handler] { delete handler; }, Qt::BlockingQueuedConnection);
  EXPECT_TRUE(thread.isRunning());
  stop(thread);
}

TEST(DeviceDataHandler, AQueuedWriteRunsOnTheHandlersThreadAndReportsItsResult) {
  app();
  QThread thread;
  auto* handler = new device_data_handler(&thread);
  // The slot is connected directly, so it runs on the emitting thread, and the pair records which
  // thread that was.
  std::promise<std::pair<bool, QThread*>> outcome;
  QObject::connect(handler, &device_data_handler::SigcallbackReasult, handler,
                   [&](bool ok) { outcome.set_value({ok, QThread::currentThread()}); }, Qt::DirectConnection);
  // Queued by name, so the slot runs from the handler thread's event loop; the eight QString
  // arguments must match the slot's signature, or the call is not made.
  QMetaObject::invokeMethod(handler, "slot_writeDevice", Qt::QueuedConnection, Q_ARG(QString, "25A7FA60"),
                            Q_ARG(QString, "M1.0"), Q_ARG(QString, "0"), Q_ARG(QString, ""), Q_ARG(QString, ""),
                            Q_ARG(QString, ""), Q_ARG(QString, ""), Q_ARG(QString, ""));
  // A bounded wait: a result that never comes fails the test after five seconds instead of hanging
  // it.
  auto future = outcome.get_future();
  ASSERT_EQ(future.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  const auto result = future.get();
  EXPECT_FALSE(result.first) << "no definition is loaded";
  EXPECT_EQ(result.second, &thread);
  // Deleted on its own thread, blocking until done, before that thread is stopped.
  QMetaObject::invokeMethod(handler, [handler] { delete handler; }, Qt::BlockingQueuedConnection);
  stop(thread);
}

}  // namespace
