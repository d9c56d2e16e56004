#pragma once
// The command player: plays a CommandTask on a thread of its own, turning its (command, parameter)
// pairs into keyboard and relative-mouse reports through the virtual HID client, program starts and
// pointer moves. The thread is made for the first task and reused; between tasks it sleeps.
//
// Rules a caller relies on:
// - Reports are cumulative: the player keeps the held modifiers (E0-E7), up to six keys and the mouse
//   buttons, and every report carries that state whole.
// - At the end of every run the player releases whatever it holds, on its own thread, before it takes
//   the next task; a new task only stops the run in progress.
// - A stop (a button's release) before the run's first command has begun lets one pass play and ends the
//   run there; a later stop ends it at the next command.
// - Every wait goes through the clock and ends at once on stop or quit.

#include <QList>
#include <QObject>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "input/command_clock.h"
#include "input/key_map.h"

class QThread;
struct pvhid_client;

class commandExec : public QObject {
  Q_OBJECT
 public:
  commandExec(QThread* thread, const QList<Command>& commands, pvhid_client** client, int playType, int playCount,
              int playDelay, int playAuxiliary, bool release, std::shared_ptr<CommandClock> clock = nullptr);
  ~commandExec() override;

  // Called from the filter's thread: replaces the pending task and ends the run in progress. A release
  // of a hold task whose list does not start with "keyboard" or "mouse" changes nothing.
  void setTask(const QList<Command>& commands, pvhid_client** client, int playType, int playCount, int playDelay,
               int playAuxiliary, bool release);
  // Ends the run in progress (any thread). A task not yet taken, or taken but not yet at its first
  // command, plays one pass first and ends there.
  void stopOutput();
  // Ends the thread loop at its next wake (any thread).
  void quit();
  // True while a task waits or plays.
  bool busy();

  // v below 3 unchanged; otherwise v - 2 .. v + 2, drawn from the time of day.
  static int jitterDelay(int v, int msecsSinceStartOfDay);

 signals:
  void taskFinished(pvhid_client* m_vhida);

 public slots:
  void start();
  void executeCommand();
  void onStopOutput(bool);

 private:
  struct Task {
    QList<Command> commands;
    pvhid_client** client = nullptr;
    int playType = 0;
    int playCount = 0;
    int playDelay = 0;
    int playAuxiliary = 0;
    bool release = false;
  };

  void runTask();
  // Before each command: false when the run is to end. The first test of a run marks it as playing.
  bool mayRunCommand();
  void runCommand(const QString& command, const QString& parameter);
  void stopOutputNow();
  void releaseAll();
  void sleep(int ms);
  bool stopped() const { return stop_.load() || quit_.load(); }

  // Held state and its reports.
  void pressKey(uint8_t usage);
  void releaseKey(uint8_t usage);
  void sendKeyboard();
  void sendMouse(int8_t x, int8_t y, int8_t wheel);
  void writeFailed();
  void keyboardCommand(const QString& parameter);
  void typeText(const QString& text);
  void moveBy(int dx, int dy);
  void shortcut(const QString& parameter);

  std::shared_ptr<CommandClock> clock_;
  std::mutex mutex_;
  std::condition_variable cond_;
  Task pendingTask_;
  Task task_;  // the running task; the player's thread alone
  bool pending_ = false;
  bool pendingStopped_ = false;  // stopped before the player took the pending task
  // The running task ends after its pass: set on the take, or by a stop before the first command.
  std::atomic<bool> stopAfterPass_{false};
  bool running_ = false;
  bool playing_ = false;  // the running task has begun its first command; written under the mutex
  std::atomic<bool> stop_{true};
  std::atomic<bool> quit_{false};

  // The player's thread alone.
  bool outputEnabled_ = true;
  bool stopWritten_ = false;
  uint8_t modifiers_ = 0;
  std::array<uint8_t, 6> keys_{};
  uint8_t buttons_ = 0;
};
