#pragma once
// The window commands a page's query can carry that act at once on the asking page's native window
// (move/resize, minimise). Read from the request text alone: no window or browser is needed here.

#include <string>
#include <vector>

namespace window_test {

enum class QueryKind {
  MoveWindow,      // "MoveWindow" followed by its numbers
  MinimiseWindow,  // exactly {"FuncName":"MinisizeWindow"}
  Page,            // anything else goes to the current view
};

QueryKind ClassifyQuery(const std::string& request);

// Reads the numbers of a "MoveWindow" request (the text after its first 11 characters).
std::vector<int> ParseMoveNumbers(const std::string& request);

}  // namespace window_test
