#pragma once
// What the filter needs from this computer, looked at without starting it: write access to uinput and
// read access to the input event nodes (the mice among them). Settings pages and the start-up log say
// from this what is missing, before any button is saved.

#include <string>

namespace qs_interception {

struct Access {
  enum class Uinput { Ok, Missing, Denied };
  enum class Mice { Ok, Denied, None };
  Uinput uinput = Uinput::Ok;
  Mice mice = Mice::Ok;
  std::string uinputPath;  // where uinput was looked for
  std::string inputDir;    // where the event nodes were looked for
};

// Scripted input (tests) counts as full access: the script stands in for the mice and uinput.
Access probeAccess();

}  // namespace qs_interception
