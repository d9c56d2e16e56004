// Runs the mouse-button filter and the command player outside the program's window: the mice are
// filtered with the given key map (the page's XML) and mapped buttons play through the virtual HID
// device, as in the program. For tests on a real kernel (evdev, uinput, uhid with qvtouch).
//
//   qs_mouse_filter KEYMAP.xml
//
// Prints "filter started" once the mice are grabbed ("filter not started" when they cannot be; the log
// on standard error says why), "virtual device connected" or "virtual device missing", and a line
// "task <play type> press|release" / "stop" for each task the filter starts or stops. Ends on SIGTERM
// or SIGINT: the filter lets the mice go, the player releases what it holds.

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QMutex>
#include <QSocketNotifier>
#include <QThread>
#include <cstdio>

#include "app/edition_config.h"
#include "input/command_exec.h"
#include "input/device_filter.h"
#include "input/pvhid_client.h"
#include "resources/resources_init.h"

namespace {

int signalPipe[2] = {-1, -1};

void onSignal(int) {
  const char c = 1;
  (void)!write(signalPipe[1], &c, 1);
}

void say(const char* line) {
  std::printf("%s\n", line);
  std::fflush(stdout);
}

// The window's part: one player, made for the first task and reused.
struct Playback {
  QMutex mutex;
  pvhid_client* client = nullptr;
  QThread* thread = nullptr;
  commandExec* player = nullptr;

  void run(const CommandTask& task, bool release) {
    std::printf("task %d %s\n", task.playType, release ? "release" : "press");
    std::fflush(stdout);
    QMutexLocker lock(&mutex);
    if (player) {
      player->setTask(task.commands, &client, task.playType, task.playCount, task.playDelay, task.playAuxiliary, release);
      return;
    }
    thread = new QThread();
    player = new commandExec(thread, task.commands, &client, task.playType, task.playCount, task.playDelay,
                             task.playAuxiliary, release);
    thread->start();
  }
  void stop() {
    say("stop");
    QMutexLocker lock(&mutex);
    if (player) player->stopOutput();
  }
  void end() {
    if (player) player->quit();
    if (thread) {
      thread->quit();
      thread->wait();
    }
    delete player;
    delete thread;
  }
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: qs_mouse_filter KEYMAP.xml\n");
    return 2;
  }
  QFile file(QString::fromLocal8Bit(argv[1]));
  if (!file.open(QIODevice::ReadOnly)) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 2;
  }
  const QString keyMap = QString::fromUtf8(file.readAll());

  initResources();
  HidCodeTable table;
  table.load();

  Playback playback;
  playback.client = vmclient_create();
  const bool connected = vmclient_connect(playback.client) != 0;
  say(connected ? "virtual device connected" : "virtual device missing");

  QThread filterThread;
  DEVICE_FILTER::Target target{[&](const CommandTask& t, bool release) { playback.run(t, release); },
                               [&] { playback.stop(); },
                               [](bool running) { say(running ? "filter started" : "filter not started"); }};
  auto* filter = new DEVICE_FILTER(&filterThread, target, [&](const QString& name) { return table.getHidCode(name); });
  if (!filter->loadKeyMap(keyMap)) say("key map not loaded");

  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0) return 1;
  signal(SIGTERM, onSignal);
  signal(SIGINT, onSignal);
  QSocketNotifier notifier(signalPipe[0], QSocketNotifier::Read);
  QObject::connect(&notifier, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });

  filterThread.start();
  const int code = app.exec();

  filter->stop();
  filterThread.quit();
  filterThread.wait();
  delete filter;
  playback.end();
  if (connected) vmclient_disconnect(playback.client);
  vmclient_destroy(playback.client);
  return code;
}
