#pragma once
// The mouse-button filter: on a thread of its own it takes the strokes of the right, middle, fourth and
// fifth buttons, swallows those the key map assigns and starts or stops their tasks, and passes every
// other stroke on unchanged.
//
// Rules a caller relies on:
// - loadKeyMap runs on any thread and swaps the whole map in under the key-map lock.
// - A release is swallowed only when its press was; it plays the task its press found.
// - stop() ends start() from any thread, also before start() has begun.

#include <QObject>
#include <atomic>
#include <functional>
#include <mutex>

#include "input/key_map.h"
#include "platform/interception/interception.h"

class QThread;

class DEVICE_FILTER : public QObject {
  Q_OBJECT
 public:
  struct Target {
    std::function<void(const CommandTask& task, bool release)> runCommandTask;
    std::function<void()> stopCommandOutput;
    // Told once whether the filter took the mice (optional).
    std::function<void(bool running)> started;
  };

  // thread null: the caller runs start() itself.
  DEVICE_FILTER(QThread* thread, Target target, HidLookup lookup);
  ~DEVICE_FILTER() override;

  bool loadKeyMap(const QString& text);
  void setFlags(bool first, bool second);
  void stop();
  // A copy of the current map (shared, not deep).
  KeyMap keyMapCopy();

 public slots:
  void start();

 private:
  void onMouseStroke(const KeyMap& map, InterceptionDevice device, const InterceptionMouseStroke& stroke);
  void onKeyStroke(const KeyMap& map, InterceptionDevice device, const InterceptionKeyStroke& stroke);
  // True when the stroke is swallowed.
  bool handle(const KeyMap& map, const RemapKey& key, bool press);

  Target target_;
  HidLookup lookup_;
  std::mutex keyMapLock_;
  KeyMap keyMap_;
  QHash<RemapKey, CommandTask> heldKeys_;  // pressed and swallowed, with the task the press found
  std::mutex contextLock_;
  InterceptionContext context_ = nullptr;
  bool stopRequested_ = false;
  bool flags_[2] = {false, false};
};
