#pragma once
// What the single-instance channel writes into the log about what a client sent. Any local process
// of the user can send anything: texts are logged escaped (no control bytes or line breaks of their
// own) and cut, and each client, and all of them together, get only a few lines.

#include <QElapsedTimer>
#include <QString>

// The text as one log line may show it: control characters as \n, \r, \t or \xNN, a backslash
// doubled, and at most maxChars characters followed by how many more there were.
QString channelLogText(const QString& text, int maxChars = 80);

class ChannelLogBudget {
 public:
  static constexpr int kPerClient = 10;
  static constexpr int kPerMinute = 60;

  // Whether one more line about a client that has had clientLines lines may be written; counts it.
  bool allow(int* clientLines);
  // True the first time in a minute that the budget of all clients refused a line.
  bool firstRefusal();

 private:
  bool refused_ = false;
  QElapsedTimer window_;
  int inWindow_ = 0;
};
