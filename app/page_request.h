#pragma once
// What the main window makes of a page's request text: a window command (maximise, restore) or a
// page function with its arguments, and the readers the page functions use for those arguments.
// Request texts are outside input: anything that is not one of these is left unanswered.

#include <QString>
#include <QVariantMap>

struct PageRequest {
  enum class Kind { None, Maximise, Restore, Function };
  Kind kind = Kind::None;
  QString funcName;  // Function only
  QVariantMap args;  // Function only: every member of the request, "FuncName" included
};

PageRequest readPageRequest(const QString& text);

namespace page_request {

// An argument as text (empty when missing).
QString text(const QVariantMap& args, const char* key);
// An argument as a whole number: a JSON number (rounded), a numeric text or a boolean; 0 when
// missing, not a number, or beyond the range of int.
int number(const QVariantMap& args, const char* key);

// The function a request names when it is plainly written: one "FuncName" member with a name of
// its own (no escapes anywhere in the text), and no window command; empty otherwise. A cheap look:
// where the full reading finds a function, it is this one (a text the full reading refuses may still
// be named, and then nothing is served).
QString plainFunctionName(const QString& text);

}  // namespace page_request
