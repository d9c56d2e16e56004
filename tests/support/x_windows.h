#pragma once
// The top-level windows of one program on the test's display, found by their name as any client of
// the display sees it (_NET_WM_NAME), counted, closed or destroyed.

#include <QString>

// What is done to a top-level window: counted only, asked to close as a window manager's close button
// does, or destroyed as any client of the display may.
enum class WindowAction { Count, Close, Destroy };

// Does the action to the top-level windows of the process (its _NET_WM_PID) whose name is title, or,
// with an empty title, to its shown ones; returns how many there were. Only the process's own windows
// count: other tests' programs may show windows of the same name on the display.
int actOnWindows(qint64 pid, const QString& title, WindowAction action);
