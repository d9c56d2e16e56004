#pragma once
// What qvtouch keeps of its rights once /dev/uhid is open: nothing. The open descriptor is all it needs,
// so a root start continues as the user who ran sudo (SUDO_UID/SUDO_GID) or else as "nobody", with no
// supplementary groups; every start gives up all capabilities (bounding set included where it may) and
// can never gain rights again (no_new_privs).

#include <string>

// False, with the reason in *error, when a step failed: the caller must not go on.
bool dropProcessRights(std::string* error);
