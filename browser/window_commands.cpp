/*
 * Sorts query text into window commands and page requests, and reads the numbers of a move
 * command.
 */
#include "browser/window_commands.h"

#include <sstream>

namespace window_test {

QueryKind ClassifyQuery(const std::string& request) {
  if (request.rfind("MoveWindow", 0) == 0) return QueryKind::MoveWindow;
  if (request == "{\"FuncName\":\"MinisizeWindow\"}") return QueryKind::MinimiseWindow;
  return QueryKind::Page;
}

std::vector<int> ParseMoveNumbers(const std::string& request) {
  std::vector<int> numbers;
  if (request.size() < 11) return numbers;
  // Example: "MoveWindow:10,20,300,400" leaves "10,20,300,400", read as 10, 20, 300 and 400; the
  // one character after the command name is skipped. Reading stops at the first item that is not a
  // number.
  std::istringstream in(request.substr(11));
  int value = 0;
  // Five are enough to know the count is wrong.
  while (numbers.size() < 5 && in >> value) {
    numbers.push_back(value);
    if (in.peek() == ',') in.get();
  }
  return numbers;
}

}  // namespace window_test
